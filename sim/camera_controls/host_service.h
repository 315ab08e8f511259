// The device host's side of camera controls: one model per camera of the scenario, answering
// the "camera.controls" requests that other processes' capture filters send (see
// compat/camera_controls.h). The host registers handle() as that verb's handler.
#pragma once

#include "camera_model.h"

#include <compat/devhost.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sim_camera {

// The GUID of the unit that speaks the vendor protocol in the firmware of this camera model;
// zero for cameras without it.
GUID vendor_unit_guid(std::uint16_t vid, std::uint16_t pid);
// The firmware of these models drives pan, tilt and zoom.
bool has_ptz(std::uint16_t vid, std::uint16_t pid);

class camera_controls_service {
 public:
  explicit camera_controls_service(const std::vector<compat::devhost::camera_s> &cameras);

  // A request for the camera with device path `target`; the status is the request's HRESULT.
  uint32_t handle(const std::string &target, const std::string &payload, std::string &reply);

  // The model of a camera (any letter case of its path); null when the scenario has none.
  std::shared_ptr<camera_model> model(const std::string &path) const;

 private:
  std::map<std::string, std::shared_ptr<camera_model>> models_;  // by lower-case path
};

}  // namespace sim_camera
