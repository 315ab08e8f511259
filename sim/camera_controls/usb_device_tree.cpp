#include "usb_device_tree.h"

#include <compat/device_files.h>
#include <compat/device_nodes.h>
#include <compat/usb_hub.h>
#include <usbioctl.h>

#include <cctype>
#include <cstdio>

namespace sim_camera {

namespace {

std::string upper(std::string text) {
  for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The instance id behind a device interface path: "\\?\usb#vid..#..#{class}\global" names
// "USB\VID..\..".
std::string interface_instance_id(const std::string &path) {
  std::string id = path;
  if (id.rfind("\\\\?\\", 0) == 0) id.erase(0, 4);
  size_t cut = id.find("#{");
  if (cut != std::string::npos) id.erase(cut);
  for (char &c : id)
    if (c == '#') c = '\\';
  return upper(id);
}

std::string hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

std::string between_id(const compat::devhost::camera_s &camera, int level) {
  return "USB\\VID_" + hex4(camera.vid) + "&PID_" + hex4(camera.pid) + "&LEVEL_" + std::to_string(level) + "\\0";
}

class hub_file final : public compat::usb_hub_file {
 protected:
  std::optional<std::string> descriptor(std::uint32_t port, std::uint8_t type, std::uint8_t index,
                                        std::uint16_t language) override {
    auto bytes = simulated_hub::instance().descriptor(port, type, index, language);
    if (!bytes) return std::nullopt;  // the device stalled the request, or nothing is on that port
    return std::string(bytes->begin(), bytes->end());
  }
};

}  // namespace

std::string usb_device_instance_id(const compat::devhost::camera_s &camera) {
  const std::string serial = camera.serial.empty() ? "5&1F00&0&1" : upper(camera.serial);
  return "USB\\VID_" + hex4(camera.vid) + "&PID_" + hex4(camera.pid) + "\\" + serial;
}

bool install_device_nodes(const compat::devhost::camera_s &camera, std::uint32_t port, int levels_between) {
  compat::device_node_s hub;
  hub.instance_id = hub_instance_id;
  hub.class_name = "USB";
  hub.description = "USB Root Hub (USB 3.0)";
  hub.interfaces.push_back({GUID_DEVINTERFACE_USB_HUB, hub_device_path});
  if (!compat::save_device_node(hub)) return false;

  compat::device_node_s device;
  device.instance_id = usb_device_instance_id(camera);
  device.parent = hub_instance_id;
  device.hardware_ids = {"USB\\VID_" + hex4(camera.vid) + "&PID_" + hex4(camera.pid)};
  device.class_name = "USB";
  device.description = "USB Composite Device";
  device.address = port;
  if (!compat::save_device_node(device)) return false;

  std::string parent = device.instance_id;
  for (int level = levels_between; level >= 1; --level) {
    compat::device_node_s between;
    between.instance_id = between_id(camera, level);
    between.parent = parent;
    between.class_name = "System";
    if (!compat::save_device_node(between)) return false;
    parent = between.instance_id;
  }

  compat::device_node_s video;
  video.instance_id = interface_instance_id(camera.path);
  video.parent = parent;
  video.class_name = "Camera";
  video.friendly_name = camera.name;
  if (auto interface_class = compat::devhost::interface_class_of_path(camera.path))
    video.interfaces.push_back({*interface_class, camera.path});
  return compat::save_device_node(video);
}

void remove_device_nodes(const compat::devhost::camera_s &camera, int levels_between) {
  compat::remove_device_node(interface_instance_id(camera.path));
  for (int level = 1; level <= levels_between; ++level) compat::remove_device_node(between_id(camera, level));
  compat::remove_device_node(usb_device_instance_id(camera));
}

void remove_hub_node() { compat::remove_device_node(hub_instance_id); }

simulated_hub &simulated_hub::instance() {
  static simulated_hub *hub = new simulated_hub;  // its namespace serves for the process's life
  return *hub;
}

simulated_hub::simulated_hub() {
  compat::register_device_namespace(
      hub_device_path, [](const std::string &, DWORD, DWORD, DWORD &) -> std::unique_ptr<compat::device_file> {
        return std::make_unique<hub_file>();
      });
}

void simulated_hub::attach(std::uint32_t port, descriptor_source source) {
  std::lock_guard<std::mutex> guard(lock_);
  ports_[port] = std::move(source);
}

void simulated_hub::detach(std::uint32_t port) {
  std::lock_guard<std::mutex> guard(lock_);
  ports_.erase(port);
}

std::optional<std::vector<std::uint8_t>> simulated_hub::descriptor(std::uint32_t port, std::uint8_t type,
                                                                   std::uint8_t index, std::uint16_t language) {
  descriptor_source source;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = ports_.find(port);
    if (found == ports_.end()) return std::nullopt;
    source = found->second;
  }
  return source(type, index, language);
}

}  // namespace sim_camera
