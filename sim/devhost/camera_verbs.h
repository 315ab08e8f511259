// The host's camera verbs, answered for cameras while they are plugged in:
//   "usb.descriptor"   target: the camera (name or device path); payload: type, index, language
//                      (compat::devhost::usb_descriptor_request); reply: the descriptor's bytes
//                      as the camera's hub returns them. A descriptor the camera does not have
//                      answers ERROR_GEN_FAILURE, as a stalled request does.
//   "camera.controls"  target: the camera's device path; payload and reply as
//                      compat/camera_controls.h encodes them; the status is the request's
//                      HRESULT.
// An unknown camera answers ERROR_FILE_NOT_FOUND, an unplugged one ERROR_DEVICE_NOT_CONNECTED
// ("camera.controls" gives both as HRESULTs).
#pragma once

#include "devhost/device_host.h"

namespace devhost {

// device_host registers them when it is made.
void register_camera_verbs(device_host &host);

}  // namespace devhost
