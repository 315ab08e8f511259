#include "simulated_camera.h"

#include "usb_descriptors.h"
#include "usb_device_tree.h"

#include <compat/camera_controls.h>

namespace sim_camera {

simulated_camera::simulated_camera(compat::devhost::camera_s camera, const GUID &vendor_guid, bool ptz,
                                   std::uint32_t port, int levels_between)
    : camera_(std::move(camera)),
      model_(std::make_shared<camera_model>(camera_, vendor_guid, ptz)),
      port_(port),
      levels_between_(levels_between) {}

simulated_camera::~simulated_camera() { unplug(); }

void simulated_camera::plug() {
  if (plugged_) return;
  model_->set_connected(true);
  install_device_nodes(camera_, port_, levels_between_);
  compat::devhost::camera_s record = camera_;
  simulated_hub::instance().attach(port_, [record](std::uint8_t type, std::uint8_t index, std::uint16_t language) {
    return usb_descriptor(record, type, index, language);
  });
  compat::camera::attach_camera_controls(camera_.path, model_);
  compat::camera::plug_camera(camera_);
  plugged_ = true;
}

void simulated_camera::unplug() {
  if (!plugged_) return;
  // A request already on its way sees the device gone, as on the bus.
  model_->set_connected(false);
  compat::camera::unplug_camera(camera_.path);
  compat::camera::detach_camera_controls(camera_.path);
  simulated_hub::instance().detach(port_);
  remove_device_nodes(camera_, levels_between_);
  plugged_ = false;
}

}  // namespace sim_camera
