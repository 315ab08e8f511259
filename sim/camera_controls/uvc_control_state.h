// The standard UVC controls of one simulated camera: per DirectShow property its range, default,
// capabilities and current value and mode. Requests are checked the way a UVC device checks
// them: a value outside the range or off the step, or a mode the control lacks, is refused.
#pragma once

#include <compat/camera_controls.h>

#include <map>
#include <utility>

namespace sim_camera {

struct uvc_control_s {
  compat::camera::control_range_s range;
  LONG value = 0;
  LONG flags = 0;  // 1 automatic, 2 manual
};

class uvc_control_state {
 public:
  using key = std::pair<compat::camera::control_set_e, LONG>;

  // Image controls of every camera; with `ptz` also pan, tilt and zoom; exposure and focus.
  static uvc_control_state standard(bool ptz);

  void define(compat::camera::control_set_e set, LONG property, const compat::camera::control_range_s &range,
              LONG flags);
  void remove(compat::camera::control_set_e set, LONG property);

  HRESULT range(compat::camera::control_set_e set, LONG property, compat::camera::control_range_s &range) const;
  HRESULT get(compat::camera::control_set_e set, LONG property, LONG &value, LONG &flags) const;
  HRESULT set(compat::camera::control_set_e set, LONG property, LONG value, LONG flags);

  const uvc_control_s *find(compat::camera::control_set_e set, LONG property) const;

 private:
  std::map<key, uvc_control_s> controls_;
};

}  // namespace sim_camera
