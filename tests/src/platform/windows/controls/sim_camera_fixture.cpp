/*
 * Loads the sample scenario and turns its camera records into simulated cameras that the fixture
 * owns for the length of one test. SetUp sends the records through plug, which derives the vendor
 * GUID and pan/tilt support from the model in the device path; camera then finds them again by
 * name or model key. TearDown destroys them, so a reference handed out by plug or camera must not
 * outlive the test.
 */
#include "sim_camera_fixture.h"

#include "devhost/scenario.h"
#include "hal/device_profile.h"

namespace platform_hal_test {

std::vector<compat::devhost::camera_s> sample_cameras() {
  devhost::scenario_s scenario;
  std::string error;
  EXPECT_TRUE(devhost::load_scenario(DEVHOST_SAMPLE_SCENARIO, scenario, error)) << error;
  std::vector<compat::devhost::camera_s> cameras;
  for (const auto &served : scenario.cameras) cameras.push_back(served.device);
  return cameras;
}

GUID vendor_guid_of(const compat::devhost::camera_s &camera) {
  const hal::device_profile_s *profile =
      hal::device_profile_for_model(hal::device_model_of(QString::fromStdString(camera.path)));
  return profile ? profile->xu_guid : GUID{};
}

void sim_cameras_fixture::SetUp() {
  for (const auto &record : sample_cameras()) plug(record);
  ASSERT_EQ(cameras_.size(), 4u);
}

void sim_cameras_fixture::TearDown() { cameras_.clear(); }

sim_camera::simulated_camera &sim_cameras_fixture::plug(const compat::devhost::camera_s &record, int levels_between) {
  const hal::device_profile_s *profile =
      hal::device_profile_for_model(hal::device_model_of(QString::fromStdString(record.path)));
  const bool ptz = profile && profile->ptz_mode > 0;
  // Ports count from 1 in plug order: the four sample cameras take 1 to 4 and the next one gets 5.
  const auto port = static_cast<std::uint32_t>(cameras_.size() + 1);
  // The cameras sit behind pointers, so references returned earlier stay valid when the vector
  // grows.
  cameras_.push_back(
      std::make_unique<sim_camera::simulated_camera>(record, vendor_guid_of(record), ptz, port, levels_between));
  cameras_.back()->plug();
  return *cameras_.back();
}

sim_camera::simulated_camera &sim_cameras_fixture::camera(const std::string &model_or_name) {
  for (auto &c : cameras_) {
    const QString path = QString::fromStdString(c->record().path);
    if (c->record().name == model_or_name ||
        hal::device_model_key(hal::device_model_of(path)).toStdString() == model_or_name)
      return *c;
  }
  ADD_FAILURE() << "no simulated camera " << model_or_name;
  return *cameras_.front();
}

}  // namespace platform_hal_test
