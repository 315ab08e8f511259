// Where a simulated camera sits in the device tree: its video interface node under its USB
// device node on a port of a simulated root hub, and the hub's device path that answers the
// descriptor request (IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION) for each port.
#pragma once

#include <compat/devhost.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim_camera {

inline constexpr const char *hub_instance_id = "USB\\ROOT_HUB30\\4&1A2B3C4D&0&0";
inline constexpr const char *hub_device_path =
    "\\\\?\\usb#root_hub30#4&1a2b3c4d&0&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";

// The instance id of the camera's USB device node ("USB\VID_7A51&PID_C614\<serial>").
std::string usb_device_instance_id(const compat::devhost::camera_s &camera);

// Writes the hub, the camera's USB device node (address = port) and its interface node (the
// instance id behind the camera's device path). `levels_between` adds that many plain nodes
// between the interface node and the USB device node.
bool install_device_nodes(const compat::devhost::camera_s &camera, std::uint32_t port, int levels_between = 0);
void remove_device_nodes(const compat::devhost::camera_s &camera, int levels_between = 0);
// Removes the hub's node, once no camera is left on it.
void remove_hub_node();

// The hub's device path in this process: answers descriptor requests for the ports it knows.
class simulated_hub {
 public:
  using descriptor_source = std::function<std::optional<std::vector<std::uint8_t>>(
      std::uint8_t type, std::uint8_t index, std::uint16_t language)>;

  static simulated_hub &instance();

  void attach(std::uint32_t port, descriptor_source source);
  void detach(std::uint32_t port);
  std::optional<std::vector<std::uint8_t>> descriptor(std::uint32_t port, std::uint8_t type, std::uint8_t index,
                                                      std::uint16_t language);

 private:
  simulated_hub();
  std::mutex lock_;
  std::map<std::uint32_t, descriptor_source> ports_;
};

}  // namespace sim_camera
