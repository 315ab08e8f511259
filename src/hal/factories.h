// The two factory slots through which the platform-neutral layer obtains the platform's UVC
// control and extension-unit client, and the creation of the session's extension.
//
// The platform layer fills the slots once, from main(), before the QApplication and any other
// thread exist; afterwards they are only read, so they take no lock.
#pragma once

#include <functional>
#include <memory>

#include "hal/device_model.h"
#include "hal/uvc_control_i.h"
#include "hal/uvc_extension_i.h"
#include "hal/xu_client_i.h"

namespace hal {

using uvc_factory = std::function<std::unique_ptr<uvc_control_i>()>;
using xu_client_factory = std::function<std::unique_ptr<xu_client_i>(uvc_control_i *control, device_model_e model)>;

// Moves both callables into the slots, replacing what was there.
void register_factories(uvc_factory uvc, xu_client_factory xu_client);

// Null when the slot is empty.
std::unique_ptr<uvc_control_i> create_uvc_control();
// Null when the slot is empty or the factory fails.
std::unique_ptr<xu_client_i> create_xu_client(uvc_control_i *control, device_model_e model);
// Kinds 0, 1 and 2 (the known models) give a new extension; any other value gives null.
std::unique_ptr<uvc_extension_i> create_uvc_extension(int kind);

}  // namespace hal
