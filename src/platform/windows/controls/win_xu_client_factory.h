// Creation of the extension-unit client on Windows: chooses the camera's vendor unit among the
// units of its USB descriptor, binds a transport to it on the capture filter and works out the
// capabilities. Null (with a warning on Qt's log) when the camera offers no usable unit.
#pragma once

#include <memory>

#include "hal/device_model.h"
#include "hal/uvc_control_i.h"
#include "hal/xu_client_i.h"

namespace win_dshow {

std::unique_ptr<hal::xu_client_i> create_win_xu_client(hal::uvc_control_i *control, hal::device_model_e model);

}  // namespace win_dshow
