// The cameras of the shipped sample scenario, plugged into the test's own process as simulated
// cameras (device list, controls, device nodes, hub port), and helpers to reach them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "camera_controls/simulated_camera.h"
#include "hal/device_model.h"

namespace platform_hal_test {

// The sample scenario's cameras in file order.
std::vector<compat::devhost::camera_s> sample_cameras();

// The vendor unit GUID of the camera's model; zero for a camera of no known model.
GUID vendor_guid_of(const compat::devhost::camera_s &camera);

class sim_cameras_fixture : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The plugged camera of that model ("C614", "B717", "D473") or that name.
  sim_camera::simulated_camera &camera(const std::string &model_or_name);
  QString path_of(const std::string &model_or_name) {
    return QString::fromStdString(camera(model_or_name).record().path);
  }

  // Plugs one more camera built by the test (port after the sample's).
  sim_camera::simulated_camera &plug(const compat::devhost::camera_s &record, int levels_between = 0);

  std::vector<std::unique_ptr<sim_camera::simulated_camera>> cameras_;
};

}  // namespace platform_hal_test
