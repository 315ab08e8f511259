// USB hubs: the descriptor request on a hub's device path, answered for the hubs of the device
// tree by the device host, and the payload of the host's "usb.descriptor" verb.
#include <compat/devhost.h>
#include <compat/device_nodes.h>
#include <compat/usb_hub.h>
#include <errhandlingapi.h>
#include <usbioctl.h>
#include <winerror.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace compat {

bool usb_hub_file::ioctl(DWORD code, const void *in, DWORD in_size, void *out, DWORD out_size, DWORD *returned) {
  if (returned) *returned = 0;
  if (code != IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return false;
  }
  constexpr DWORD header = offsetof(USB_DESCRIPTOR_REQUEST, Data);
  if (!in || !out || in_size < header || out_size < header) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  USB_DESCRIPTOR_REQUEST request;
  std::memcpy(&request, in, header);
  auto answer = descriptor(request.ConnectionIndex, static_cast<std::uint8_t>(request.SetupPacket.wValue >> 8),
                           static_cast<std::uint8_t>(request.SetupPacket.wValue & 0xFF), request.SetupPacket.wIndex);
  if (!answer) {
    SetLastError(ERROR_GEN_FAILURE);
    return false;
  }
  const size_t count = std::min<size_t>({answer->size(), request.SetupPacket.wLength, out_size - header});
  std::memmove(out, in, header);  // input and output are often the same buffer
  std::memcpy(static_cast<char *>(out) + header, answer->data(), count);
  if (returned) *returned = static_cast<DWORD>(header + count);
  return true;
}

namespace devhost {

std::string usb_descriptor_request(std::uint8_t type, std::uint8_t index, std::uint16_t language) {
  std::string payload;
  payload += static_cast<char>(type);
  payload += static_cast<char>(index);
  payload += static_cast<char>(language & 0xFF);
  payload += static_cast<char>(language >> 8);
  return payload;
}

bool parse_usb_descriptor_request(const std::string &payload, std::uint8_t &type, std::uint8_t &index,
                                  std::uint16_t &language) {
  if (payload.size() != 4) return false;
  type = static_cast<std::uint8_t>(payload[0]);
  index = static_cast<std::uint8_t>(payload[1]);
  language =
      static_cast<std::uint16_t>(static_cast<std::uint8_t>(payload[2]) | static_cast<std::uint8_t>(payload[3]) << 8);
  return true;
}

}  // namespace devhost

namespace {

// Instance ids and device paths compare without regard to case, "/" and "\" alike.
std::string key_of(const std::string &text) {
  std::string key;
  for (char c : text) key += c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

// A hub of the device tree, whose ports the device host answers for.
class host_hub final : public usb_hub_file {
 public:
  explicit host_hub(std::string instance_id) : hub_(key_of(instance_id)) {}

 protected:
  std::optional<std::string> descriptor(std::uint32_t port, std::uint8_t type, std::uint8_t index,
                                        std::uint16_t language) override {
    const std::string payload = devhost::usb_descriptor_request(type, index, language);
    for (const std::string &path : interfaces_on_port(port)) {
      devhost::reply_s reply;
      if (!devhost::request(devhost::usb_descriptor_verb, path, payload, reply)) return std::nullopt;
      if (reply.status == ERROR_FILE_NOT_FOUND) continue;  // an interface the host does not serve
      if (reply.status != ERROR_SUCCESS) return std::nullopt;
      return std::move(reply.payload);
    }
    return std::nullopt;
  }

 private:
  // The device interfaces of the device on the port and of the nodes below it, nearest first.
  std::vector<std::string> interfaces_on_port(std::uint32_t port) const {
    std::map<std::string, std::vector<const device_node_s *>> children;
    const std::vector<device_node_s> nodes = load_device_nodes();
    for (const auto &node : nodes)
      if (node.present) children[key_of(node.parent)].push_back(&node);
    std::vector<std::string> paths;
    std::deque<std::pair<const device_node_s *, int>> pending;
    for (const device_node_s *node : children[hub_])
      if (node->address == port) pending.emplace_back(node, 0);
    constexpr int deepest = 32;
    while (!pending.empty()) {
      auto [node, depth] = pending.front();
      pending.pop_front();
      for (const auto &interface : node->interfaces) paths.push_back(interface.path);
      if (depth + 1 >= deepest) continue;
      for (const device_node_s *child : children[key_of(node->instance_id)]) pending.emplace_back(child, depth + 1);
    }
    return paths;
  }

  std::string hub_;
};

std::unique_ptr<device_file> open_tree_hub(const std::string &path, DWORD, DWORD, DWORD &error) {
  error = ERROR_FILE_NOT_FOUND;
  auto interface_class = devhost::interface_class_of_path(path);
  if (!interface_class || !(*interface_class == GUID_DEVINTERFACE_USB_HUB)) return nullptr;
  const std::string wanted = key_of(path);
  for (const auto &node : load_device_nodes()) {
    if (!node.present) continue;
    for (const auto &interface : node.interfaces)
      if (interface.interface_class == GUID_DEVINTERFACE_USB_HUB && key_of(interface.path) == wanted) {
        error = ERROR_SUCCESS;
        return std::make_unique<host_hub>(node.instance_id);
      }
  }
  return nullptr;
}

// Every hub publishes its interface as "\\?\usb#..."; a namespace registered for a longer
// prefix (a hub simulated in this process, a device's own path) takes precedence.
const int tree_hubs = register_device_namespace("\\\\?\\usb#", open_tree_hub);

}  // namespace

}  // namespace compat
