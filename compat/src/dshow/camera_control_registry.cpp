// Which controls answer for a device path: those attached in this process first, else a proxy
// that carries each request to the device host while the host serves the camera.
#include "dshow/camera_control_wire.h"
#include "internal.h"

#include <compat/devhost.h>
#include <winerror.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

namespace compat::camera {

namespace {

std::string key_of(const std::string &path) { return compat::lower(path); }

// The number tells successive attachments on one path apart; a filter compares it with the one it
// noted at creation.
struct attachment_s {
  std::shared_ptr<controls_i> controls;
  uint64_t number = 0;
};

// The lock guards both the map and the counter. Numbers start at 1 and are not reused after a
// detach, which leaves 0 free to mean that nothing is attached.
struct attached_s {
  std::mutex lock;
  std::map<std::string, attachment_s> by_path;
  uint64_t last_number = 0;
};

// A function-local static is built on first use, so attaching also works from another file's
// static initializer.
attached_s &attached() {
  static attached_s instance;
  return instance;
}

HRESULT status_of(const compat::devhost::reply_s &reply) {
  // The host answers verbs it does not serve with a plain platform error code.
  if (reply.status != 0 && reply.status < 0x10000u) return HRESULT_FROM_WIN32(reply.status);
  return static_cast<HRESULT>(reply.status);
}

class host_controls final : public controls_i {
 public:
  explicit host_controls(std::string path) : path_(std::move(path)) {}

  HRESULT range(control_set_e set, LONG property, control_range_s &range) override {
    std::string reply;
    HRESULT hr = ask(control_request(wire::op_range, set, property), reply);
    if (FAILED(hr)) return hr;
    // Five values in the order serve_controls_request writes them: minimum, maximum, step,
    // default, caps. A reply that is too short gives E_FAIL and leaves the caller's range
    // untouched.
    uint32_t v[5];
    size_t at = 0;
    for (uint32_t &value : v)
      if (!wire::get_u32(reply, at, value)) return E_FAIL;
    range = {static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[2]), static_cast<LONG>(v[3]),
             static_cast<LONG>(v[4])};
    return hr;
  }
  HRESULT get(control_set_e set, LONG property, LONG &value, LONG &flags) override {
    std::string reply;
    HRESULT hr = ask(control_request(wire::op_get, set, property), reply);
    if (FAILED(hr)) return hr;
    uint32_t v = 0, f = 0;
    size_t at = 0;
    // Both values are decoded before either output is assigned, so a truncated reply changes
    // neither.
    if (!wire::get_u32(reply, at, v) || !wire::get_u32(reply, at, f)) return E_FAIL;
    value = static_cast<LONG>(v);
    flags = static_cast<LONG>(f);
    return hr;
  }
  HRESULT set(control_set_e set, LONG property, LONG value, LONG flags) override {
    std::string request = control_request(wire::op_set, set, property);
    // Value and flags follow the common prefix of operation, set and property, which makes 1 + 1 +
    // 4 + 4 + 4 = 14 bytes.
    wire::put_u32(request, static_cast<uint32_t>(value));
    wire::put_u32(request, static_cast<uint32_t>(flags));
    std::string reply;
    return ask(request, reply);
  }
  HRESULT ks_property(const KSP_NODE &node, void *data, ULONG data_size, ULONG &returned) override {
    std::string request(1, static_cast<char>(wire::op_ks));
    // The node goes over as its raw bytes, so both sides must agree on the layout of KSP_NODE.
    request.append(reinterpret_cast<const char *>(&node), sizeof node);
    wire::put_u32(request, data_size);
    // A set request sends its data along. Any other sends only the buffer size, which tells the
    // host how large a buffer to offer the controls.
    const bool sends = (node.Property.Flags & KSPROPERTY_TYPE_SET) != 0;
    if (sends && data && data_size) request.append(static_cast<const char *>(data), data_size);
    std::string reply;
    HRESULT hr = ask(request, reply);
    size_t at = 0;
    uint32_t count = 0;
    // The count is read even after a failure, because the host also reports it with a failing
    // result. If it is absent, the failure already known is returned, or E_FAIL when the status
    // claimed success.
    if (!wire::get_u32(reply, at, count)) return FAILED(hr) ? hr : E_FAIL;
    returned = count;
    if (!sends && SUCCEEDED(hr) && data) {
      // The copy is bounded by the reply and the caller's buffer, not by count, since a driver may
      // fill more than it reports: with a 64-byte buffer and a count of 8, all 64 returned bytes
      // are copied.
      size_t filled = std::min<size_t>(reply.size() - at, data_size);
      memcpy(data, reply.data() + at, filled);
    }
    return hr;
  }

 private:
  static std::string control_request(wire::op_e op, control_set_e set, LONG property) {
    std::string request;
    request += static_cast<char>(op);
    request += static_cast<char>(static_cast<uint8_t>(set));
    wire::put_u32(request, static_cast<uint32_t>(property));
    return request;
  }
  HRESULT ask(const std::string &request, std::string &reply) {
    compat::devhost::reply_s answer;
    // False here means the exchange itself failed, and reply stays as it was. Otherwise the
    // payload is handed over even when the status is an error, which ks_property depends on for
    // its count.
    if (!compat::devhost::request(controls_verb, path_, request, answer))
      return HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
    reply = std::move(answer.payload);
    return status_of(answer);
  }

  std::string path_;
};

// The plug of the host's camera with this path; nullopt when the host does not serve it.
std::optional<uint64_t> host_plug(const std::string &path) {
  // The state is read anew on each call, so a host camera that was unplugged or plugged again is
  // noticed at the next request.
  auto state = compat::devhost::read_state();
  if (!state) return std::nullopt;
  const std::string key = key_of(path);
  for (const auto &camera : state->cameras)
    if (key_of(camera.path) == key) return camera.plug;
  return std::nullopt;
}

// A host camera's plug as an attachment number: the top bit keeps it apart from the numbers of
// this process's attachments.
constexpr uint64_t host_attachment_bit = uint64_t{1} << 63;

}  // namespace

void attach_camera_controls(const std::string &device_path, std::shared_ptr<controls_i> controls) {
  auto &a = attached();
  std::lock_guard<std::mutex> guard(a.lock);
  // Attaching to a path already in use replaces its controls under a new number, which cuts off
  // filters made for the earlier ones.
  a.by_path[key_of(device_path)] = {std::move(controls), ++a.last_number};
}

void detach_camera_controls(const std::string &device_path) {
  auto &a = attached();
  std::lock_guard<std::mutex> guard(a.lock);
  a.by_path.erase(key_of(device_path));
}

std::shared_ptr<controls_i> camera_controls_of(const std::string &device_path, uint64_t *attachment) {
  if (attachment) *attachment = 0;
  {
    // The inner scope releases the lock before the host's state is read, so that read does not
    // hold up attaching and detaching.
    auto &a = attached();
    std::lock_guard<std::mutex> guard(a.lock);
    auto found = a.by_path.find(key_of(device_path));
    if (found != a.by_path.end()) {
      if (attachment) *attachment = found->second.number;
      // The caller receives a shared reference, so a detach during its request does not destroy
      // the controls under it.
      return found->second.controls;
    }
  }
  const auto plug = host_plug(device_path);
  if (!plug) return nullptr;
  // Plug 3 becomes 0x8000000000000003, which cannot equal a local number counted up from 1.
  if (attachment) *attachment = host_attachment_bit | *plug;
  // A fresh proxy per lookup is enough, as it keeps only the path.
  return std::make_shared<host_controls>(device_path);
}

}  // namespace compat::camera
