#include "devhost/usb_verbs.h"

#include "devhost/usb_descriptors.h"

#include <winerror.h>

namespace devhost {

void register_usb_verbs(device_host &host) {
  host.register_verb("usb.descriptor", [&host](const std::string &target, const std::string &payload,
                                               std::string &reply) -> uint32_t {
    uint8_t type = 0, index = 0;
    uint16_t language = 0;
    if (!parse_usb_descriptor_request(payload, type, index, language)) return ERROR_INVALID_PARAMETER;
    compat::devhost::camera_s camera;
    uint32_t status = host.find_camera(target, camera);
    if (status != ERROR_SUCCESS) return status;
    auto descriptor = usb_descriptor(camera, type, index, language);
    if (!descriptor) return ERROR_GEN_FAILURE;
    reply = *descriptor;
    return ERROR_SUCCESS;
  });
}

}  // namespace devhost
