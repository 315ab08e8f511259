// Camera control vocabulary shared by the panels, the view model, the device manager and the
// control back-end: the 16-bit UVC control codes and the record that describes one control.
#pragma once

#include <cstdint>

#include <QString>

namespace hal {

// Image (processing-unit) controls use the low numbers; camera-terminal controls have 0x1000
// set. The panels send these numbers unchanged, so the values are part of the contract.
enum class uvc_control_code_e : std::int16_t {
  backlight_compensation = 0x0001,
  brightness = 0x0002,
  contrast = 0x0003,
  gain = 0x0004,
  power_line_frequency = 0x0005,
  hue = 0x0006,
  saturation = 0x0007,
  sharpness = 0x0008,
  gamma = 0x0009,
  white_balance = 0x000A,
  colour_enable = 0x000C,
  exposure = 0x1004,
  focus = 0x1006,
  iris = 0x1008,
  zoom = 0x100A,
  pan = 0x100C,
  tilt = 0x100D,
  roll = 0x100E,
};

// One control as the camera reports it. Range, default and capabilities come from the range
// query, `current` and `auto_on` from the value query; a new record is all zero and false.
struct uvc_control_info_s {
  uvc_control_code_e code{};
  QString name;
  bool supported = false;
  std::int32_t min = 0;
  std::int32_t max = 0;
  std::int32_t step = 0;
  std::int32_t default_value = 0;
  std::int32_t current = 0;
  bool auto_capable = false;
  bool manual_capable = false;
  bool auto_on = false;
};

}  // namespace hal
