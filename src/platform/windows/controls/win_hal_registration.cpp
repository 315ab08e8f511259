/*
 * Hands the control layer one creator for camera controls and one for extension-unit clients, so
 * that it can make both without naming a Windows class.
 */
#include "platform/windows/controls/win_hal_registration.h"

#include "hal/factories.h"
#include "platform/windows/controls/win_uvc_control.h"
#include "platform/windows/controls/win_xu_client_factory.h"

namespace platform {

void register_hal_platform_creators() {
  hal::register_factories(
      []() -> std::unique_ptr<hal::uvc_control_i> { return std::make_unique<win_dshow::win_uvc_control>(); },
      [](hal::uvc_control_i *control, hal::device_model_e model) {
        // The client is built on a control the caller passes in.
        return win_dshow::create_win_xu_client(control, model);
      });
}

}  // namespace platform

namespace win_dshow {

void register_windows_hal() { platform::register_hal_platform_creators(); }

}  // namespace win_dshow
