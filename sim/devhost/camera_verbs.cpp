#include "devhost/camera_verbs.h"

#include "camera_controls/usb_descriptors.h"

#include <compat/camera_controls.h>
#include <winerror.h>

namespace devhost {

void register_camera_verbs(device_host &host) {
  host.register_verb(compat::devhost::usb_descriptor_verb,
                     [&host](const std::string &target, const std::string &payload, std::string &reply) -> uint32_t {
                       uint8_t type = 0, index = 0;
                       uint16_t language = 0;
                       if (!compat::devhost::parse_usb_descriptor_request(payload, type, index, language))
                         return ERROR_INVALID_PARAMETER;
                       compat::devhost::camera_s camera;
                       uint32_t status = host.find_camera(target, camera);
                       if (status != ERROR_SUCCESS) return status;
                       auto descriptor = sim_camera::usb_descriptor(camera, type, index, language);
                       if (!descriptor) return ERROR_GEN_FAILURE;
                       reply.assign(descriptor->begin(), descriptor->end());
                       return ERROR_SUCCESS;
                     });

  host.register_verb(compat::camera::controls_verb,
                     [&host](const std::string &target, const std::string &payload, std::string &reply) -> uint32_t {
                       compat::devhost::camera_s camera;
                       uint32_t status = host.find_camera(target, camera);
                       if (status != ERROR_SUCCESS) return static_cast<uint32_t>(HRESULT_FROM_WIN32(status));
                       return host.controls().handle(camera.path, payload, reply);
                     });
}

}  // namespace devhost
