// The one table that maps each control code onto the DirectShow interface and property that
// carries it. It lives with the vocabulary so that there is exactly one copy of it; the
// DirectShow control back-end walks it for every lookup.
#pragma once

#include <array>
#include <cstdint>

#include "hal/control_codes.h"

namespace win_dshow {

// Which DirectShow interface of the capture filter carries a control.
enum class uvc_control_interface_e : int {
  video_proc_amp = 0,  // IAMVideoProcAmp
  camera_control = 1,  // IAMCameraControl
};

struct uvc_control_entry_s {
  hal::uvc_control_code_e code;
  uvc_control_interface_e interface_kind;
  std::int32_t property_id;  // VideoProcAmpProperty or CameraControlProperty number
  const char *display_name;  // UTF-8; null for controls that are never listed
};

extern const std::array<uvc_control_entry_s, 18> uvc_control_table;

// The first entry of the table with this code, or null for a code that is no control.
const uvc_control_entry_s *find_uvc_control(hal::uvc_control_code_e code);

}  // namespace win_dshow
