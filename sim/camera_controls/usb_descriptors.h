// The USB descriptors of a simulated camera as its hub returns them: the device descriptor,
// configuration 0 (video-control interface with camera terminal, processing unit, the camera's
// extension units and output terminal; then a video-streaming interface) and the string
// descriptors (0 languages, 1 manufacturer, 2 product, 3 serial number when there is one).
#pragma once

#include <compat/devhost.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace sim_camera {

std::optional<std::vector<std::uint8_t>> usb_descriptor(const compat::devhost::camera_s &camera, std::uint8_t type,
                                                        std::uint8_t index, std::uint16_t language);

}  // namespace sim_camera
