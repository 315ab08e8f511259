/*
 * Holds the fixed table from control codes to DirectShow properties and the linear search over it.
 * The property number has meaning only together with the interface beside it: 0 is brightness on
 * one interface and pan on the other.
 */
#include "platform/windows/controls/uvc_control_table.h"

namespace win_dshow {

namespace {
using code = hal::uvc_control_code_e;
constexpr auto proc_amp = uvc_control_interface_e::video_proc_amp;
constexpr auto camera = uvc_control_interface_e::camera_control;
}  // namespace

// Order matters: controls are listed to the user in this order.
const std::array<uvc_control_entry_s, 18> uvc_control_table = {{
    {code::brightness, proc_amp, 0, "亮度"},
    {code::contrast, proc_amp, 1, "对比度"},
    {code::hue, proc_amp, 2, "色调"},
    {code::saturation, proc_amp, 3, "饱和度"},
    {code::sharpness, proc_amp, 4, "清晰度"},
    {code::gamma, proc_amp, 5, "伽马"},
    {code::white_balance, proc_amp, 7, "白平衡"},
    {code::backlight_compensation, proc_amp, 8, nullptr},
    {code::gain, proc_amp, 9, "增益"},
    {code::power_line_frequency, proc_amp, 13, nullptr},
    {code::colour_enable, proc_amp, 6, nullptr},
    {code::pan, camera, 0, "平移"},
    {code::tilt, camera, 1, "倾斜"},
    {code::roll, camera, 2, nullptr},
    {code::zoom, camera, 3, "缩放"},
    {code::exposure, camera, 4, "曝光"},
    {code::iris, camera, 5, nullptr},
    {code::focus, camera, 6, "聚焦"},
}};

// Rows without a display name are found too, so such a control can be read and set by code
// although it is not listed. The pointer refers to the static table and must not be freed.
const uvc_control_entry_s *find_uvc_control(hal::uvc_control_code_e code) {
  for (const auto &entry : uvc_control_table) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

}  // namespace win_dshow
