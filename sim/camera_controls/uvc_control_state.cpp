#include "uvc_control_state.h"

#include <winerror.h>

namespace sim_camera {

namespace {

using compat::camera::control_set_e;

// A property the device does not have: what the kernel-streaming proxy answers for it.
const HRESULT property_unsupported = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

constexpr LONG automatic = 1;
constexpr LONG manual = 2;

}  // namespace

uvc_control_state uvc_control_state::standard(bool ptz) {
  uvc_control_state state;
  const auto amp = control_set_e::video_proc_amp;
  const auto cam = control_set_e::camera_control;
  state.define(amp, 0, {-64, 64, 1, 0, manual}, manual);                        // brightness
  state.define(amp, 1, {0, 100, 1, 50, manual}, manual);                        // contrast
  state.define(amp, 2, {-180, 180, 1, 0, manual}, manual);                      // hue
  state.define(amp, 3, {0, 100, 1, 64, manual}, manual);                        // saturation
  state.define(amp, 4, {0, 7, 1, 3, manual}, manual);                           // sharpness
  state.define(amp, 5, {100, 500, 1, 300, manual}, manual);                     // gamma
  state.define(amp, 7, {2800, 6500, 10, 4600, automatic | manual}, automatic);  // white balance
  state.define(amp, 8, {0, 2, 1, 1, manual}, manual);                           // backlight compensation
  state.define(amp, 9, {0, 100, 1, 0, manual}, manual);                         // gain
  state.define(amp, 13, {0, 2, 1, 1, manual}, manual);                          // power-line frequency
  if (ptz) {
    state.define(cam, 0, {-170, 170, 1, 0, manual}, manual);   // pan, in degrees
    state.define(cam, 1, {-90, 90, 1, 0, manual}, manual);     // tilt, in degrees
    state.define(cam, 3, {100, 500, 1, 100, manual}, manual);  // zoom
  }
  state.define(cam, 4, {-13, -1, 1, -6, automatic | manual}, automatic);  // exposure
  state.define(cam, 6, {0, 1023, 1, 0, automatic | manual}, automatic);   // focus
  return state;
}

void uvc_control_state::define(control_set_e set, LONG property, const compat::camera::control_range_s &range,
                               LONG flags) {
  controls_[{set, property}] = {range, range.default_value, flags};
}

void uvc_control_state::remove(control_set_e set, LONG property) { controls_.erase({set, property}); }

const uvc_control_s *uvc_control_state::find(control_set_e set, LONG property) const {
  auto found = controls_.find({set, property});
  return found == controls_.end() ? nullptr : &found->second;
}

HRESULT uvc_control_state::range(control_set_e set, LONG property, compat::camera::control_range_s &range) const {
  const uvc_control_s *control = find(set, property);
  if (!control) return property_unsupported;
  range = control->range;
  return S_OK;
}

HRESULT uvc_control_state::get(control_set_e set, LONG property, LONG &value, LONG &flags) const {
  const uvc_control_s *control = find(set, property);
  if (!control) return property_unsupported;
  value = control->value;
  flags = control->flags;
  return S_OK;
}

HRESULT uvc_control_state::set(control_set_e set, LONG property, LONG value, LONG flags) {
  auto found = controls_.find({set, property});
  if (found == controls_.end()) return property_unsupported;
  uvc_control_s &control = found->second;
  if ((flags != automatic && flags != manual) || !(control.range.caps & flags)) return E_INVALIDARG;
  if (flags == manual) {
    const auto &r = control.range;
    if (value < r.min || value > r.max) return E_INVALIDARG;
    if (r.step > 0 && (value - r.min) % r.step != 0) return E_INVALIDARG;
    control.value = value;
  }
  control.flags = flags;
  return S_OK;
}

}  // namespace sim_camera
