// A device session as the device worker builds it, with the Windows factories registered: the
// camera's UVC controls and extension-unit features end to end, and a camera unplugged in the
// middle of the session.
#include <gtest/gtest.h>

#include "hal/device_description.h"
#include "hal/device_session.h"
#include "hal/factories.h"
#include "platform/windows/controls/win_hal_registration.h"
#include "sim_camera_fixture.h"

namespace {

using compat::camera::control_set_e;

class device_session_test : public platform_hal_test::sim_cameras_fixture {
 protected:
  void SetUp() override {
    sim_cameras_fixture::SetUp();
    platform::register_hal_platform_creators();
  }
  void TearDown() override {
    hal::register_factories({}, {});
    sim_cameras_fixture::TearDown();
  }

  std::unique_ptr<hal::device_session> open_session(const std::string &camera_name) {
    const QString path = path_of(camera_name);
    const hal::device_model_e model = hal::device_model_of(path);
    auto control = hal::create_uvc_control();
    EXPECT_TRUE(control);
    hal::device_description_s description;
    description.device_path = path;
    description.friendly_name = QString::fromStdString(camera(camera_name).record().name);
    description.open_path = path;
    description.resolve_model();
    auto session = std::make_unique<hal::device_session>(
        std::move(control), hal::create_uvc_extension(static_cast<int>(model)), std::move(description), nullptr);
    EXPECT_TRUE(session->open());
    return session;
  }
};

TEST_F(device_session_test, reads_and_sets_uvc_controls_and_extension_features) {
  auto session = open_session("C614");
  ASSERT_TRUE(session->uvc_control());
  ASSERT_TRUE(session->is_xu_ready());
  hal::xu_client_i *client = session->xu_client();
  ASSERT_TRUE(client);
  auto &model = camera("C614").model();

  ASSERT_TRUE(session->uvc_control()->set_value(hal::uvc_control_code_e::zoom, 250, false));
  EXPECT_EQ(model.uvc(control_set_e::camera_control, 3)->value, 250);
  EXPECT_EQ(session->uvc_control()->get_value(hal::uvc_control_code_e::zoom), 250);

  ASSERT_TRUE(client->set_feature(hal::xu_feature_id_e::face_id_tracking, true));
  ASSERT_TRUE(client->set_client_settings(hal::client_settings_mode_e::left_start, 500));
  EXPECT_TRUE(model.vendor_state().features[2]);
  EXPECT_EQ(model.vendor_state().moving, "left");
  EXPECT_EQ(model.vendor_state().move_speed, 500);
  bool tracking = false;
  ASSERT_TRUE(client->get_feature(hal::xu_feature_id_e::face_id_tracking, &tracking));
  EXPECT_TRUE(tracking);
}

TEST_F(device_session_test, a_camera_of_no_known_model_runs_with_uvc_controls_only) {
  auto session = open_session("USB2.0 HD UVC WebCam");
  EXPECT_TRUE(session->uvc_control());
  EXPECT_FALSE(session->is_xu_ready());
  EXPECT_EQ(session->xu_client(), nullptr);
  EXPECT_FALSE(session->uvc_control()->list_controls().isEmpty());
}

TEST_F(device_session_test, a_camera_unplugged_mid_session_fails_instead_of_crashing) {
  auto session = open_session("D473");
  hal::xu_client_i *client = session->xu_client();
  ASSERT_TRUE(client);
  camera("D473").unplug();

  EXPECT_FALSE(session->uvc_control()->set_value(hal::uvc_control_code_e::brightness, 5, false));
  EXPECT_TRUE(session->uvc_control()->list_controls().isEmpty());
  EXPECT_FALSE(client->set_beauty(true));
  hal::follow_mode_e mode{};
  EXPECT_FALSE(client->get_follow_mode(&mode));
  EXPECT_FALSE(session->reattach_xu_client());
  session->close();
  EXPECT_EQ(session->uvc_control(), nullptr);
}

}  // namespace
