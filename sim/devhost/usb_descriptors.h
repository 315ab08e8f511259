// The USB descriptors of a simulated camera, as its hub returns them to a descriptor request:
// the device descriptor, configuration 0 with the video-control interface (camera terminal,
// processing unit, the scenario's extension units, output terminal) and the string
// descriptors (0: languages, 1: manufacturer, 2: product = the camera's name, 3: serial).
#pragma once

#include <compat/devhost.h>

#include <cstdint>
#include <optional>
#include <string>

namespace devhost {

inline constexpr uint8_t usb_device_descriptor = 1;
inline constexpr uint8_t usb_configuration_descriptor = 2;
inline constexpr uint8_t usb_string_descriptor = 3;

// The descriptor of that type and index (language for strings), or nothing when the camera has
// no such descriptor (the device would stall the request).
std::optional<std::string> usb_descriptor(const compat::devhost::camera_s &camera, uint8_t type, uint8_t index,
                                          uint16_t language);

// Request payload of the host's "usb.descriptor" verb: type, index, language (little-endian).
std::string usb_descriptor_request(uint8_t type, uint8_t index, uint16_t language);
bool parse_usb_descriptor_request(const std::string &payload, uint8_t &type, uint8_t &index, uint16_t &language);

}  // namespace devhost
