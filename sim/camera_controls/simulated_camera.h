// A simulated camera plugged into this process: listed among the video input devices, its
// capture filter answering the camera controls from its model, its device nodes under a hub port
// that returns its USB descriptors. Unplugging (or destruction) takes all of it away again.
#pragma once

#include "camera_model.h"

#include <compat/devhost.h>

#include <memory>

namespace sim_camera {

class simulated_camera {
 public:
  // The camera's vendor unit is the one whose GUID the model's profile names; `ptz` gives it pan,
  // tilt and zoom.
  simulated_camera(compat::devhost::camera_s camera, const GUID &vendor_guid, bool ptz, std::uint32_t port,
                   int levels_between = 0);
  ~simulated_camera();
  simulated_camera(const simulated_camera &) = delete;
  simulated_camera &operator=(const simulated_camera &) = delete;

  void plug();
  void unplug();
  bool plugged() const { return plugged_; }

  camera_model &model() { return *model_; }
  const compat::devhost::camera_s &record() const { return camera_; }

 private:
  compat::devhost::camera_s camera_;
  std::shared_ptr<camera_model> model_;
  std::uint32_t port_;
  int levels_between_;
  bool plugged_ = false;
};

}  // namespace sim_camera
