// The host's USB verbs: what a camera's hub answers about it.
//   "usb.descriptor"  target: the camera (name or device path); payload: type, index, language
//                     (usb_descriptor_request); reply: the descriptor's bytes. A descriptor the
//                     camera does not have answers ERROR_GEN_FAILURE, as a stalled request does.
#pragma once

#include "devhost/device_host.h"

namespace devhost {

void register_usb_verbs(device_host &host);

}  // namespace devhost
