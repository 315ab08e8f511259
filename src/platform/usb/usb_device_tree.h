// Finding a camera's USB device in the device tree: the instance id behind a device interface
// path, and the walk from the camera's node up to the node of the USB device itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QString>

namespace platform {

// "\\?\usb#vid_7a51&pid_b717&mi_00#6&2a1&0&0000#{...}\global" gives
// "usb\vid_7a51&pid_b717&mi_00\6&2a1&0&0000", the id to locate the device node by.
QString instance_id_of_path(const QString &device_path);

inline constexpr int usb_device_search_depth = 32;

// The setup class name of a node; nullopt when it cannot be read.
using device_class_reader = std::function<std::optional<QString>(std::uint32_t node)>;
// The parent of a node; nullopt when there is none or it cannot be read.
using device_parent_reader = std::function<std::optional<std::uint32_t>(std::uint32_t node)>;

// The first node of class "USB" (any case) among `start` and its ancestors, looking at no more
// than 32 nodes in all; 0 when there is none.
std::uint32_t find_usb_device_node(std::uint32_t start, const device_class_reader &class_of,
                                   const device_parent_reader &parent_of);

}  // namespace platform
