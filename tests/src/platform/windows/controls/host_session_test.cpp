// Device sessions of two processes on one camera of a running device host: what one sets through
// the camera's UVC controls and its extension unit, the other reads back, because the controls
// live in the host; this process enumerates the camera with its USB serial number; and a session
// does not outlive an unplug of its camera.
#include <gtest/gtest.h>

#include <child_process.h>
#include <compat/devhost.h>

#include <memory>
#include <string>

#include "devhost/host_process.h"
#include "hal/device_description.h"
#include "hal/device_session.h"
#include "hal/factories.h"
#include "platform/windows/devices/dshow_device_enumerator.h"
#include "platform/windows/controls/win_hal_registration.h"

namespace {

const std::string c614_name = "VelkCam C614";
const std::string c614_path =
    "\\\\?\\usb#vid_7a51&pid_c614&mi_00#7&2f6a1c0d&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";

// A session as the device worker opens it; null when it does not open.
std::unique_ptr<hal::device_session> open_session(const std::string &name, const std::string &path) {
  hal::device_description_s description;
  description.device_path = QString::fromStdString(path);
  description.friendly_name = QString::fromStdString(name);
  description.open_path = description.device_path;
  const hal::device_model_e model = description.resolve_model();
  auto control = hal::create_uvc_control();
  if (!control) return nullptr;
  auto session = std::make_unique<hal::device_session>(
      std::move(control), hal::create_uvc_extension(static_cast<int>(model)), std::move(description), nullptr);
  if (!session->open()) return nullptr;
  return session;
}

// Reads back what the test set (zoom args[2], face-ID tracking on), then sets HDR and the
// brightness args[3] for the test to read. Each failure has its own exit code.
CHILD_ROLE(second_session_reads_back) {
  platform::register_hal_platform_creators();
  auto session = open_session(args.at(0), args.at(1));
  if (!session) return 10;
  if (!session->is_xu_ready() || !session->xu_client() || !session->uvc_control()) return 11;
  if (session->uvc_control()->get_value(hal::uvc_control_code_e::zoom) != std::stoi(args.at(2))) return 12;
  bool tracking = false;
  if (!session->xu_client()->get_feature(hal::xu_feature_id_e::face_id_tracking, &tracking)) return 13;
  if (!tracking) return 14;
  if (!session->xu_client()->set_hdr(true)) return 15;
  if (!session->uvc_control()->set_value(hal::uvc_control_code_e::brightness, std::stoi(args.at(3)), false)) return 16;
  return 0;
}

class host_session_test : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(host_.start(test_support::program_folder(), DEVHOST_SAMPLE_SCENARIO, error)) << error;
    platform::register_hal_platform_creators();
  }
  void TearDown() override { hal::register_factories({}, {}); }

  devhost::host_process host_;
};

TEST_F(host_session_test, a_second_process_sees_what_this_process_set_on_the_hosts_camera) {
  auto session = open_session(c614_name, c614_path);
  ASSERT_TRUE(session);
  ASSERT_TRUE(session->is_xu_ready());
  hal::xu_client_i *client = session->xu_client();
  ASSERT_TRUE(client);

  ASSERT_TRUE(session->uvc_control()->set_value(hal::uvc_control_code_e::zoom, 275, false));
  ASSERT_TRUE(client->set_feature(hal::xu_feature_id_e::face_id_tracking, true));
  bool hdr = true;
  ASSERT_TRUE(client->get_hdr(&hdr));
  ASSERT_FALSE(hdr);

  ASSERT_EQ(test_support::run_child("second_session_reads_back", {c614_name, c614_path, "275", "-12"}), 0);

  // And the other way round: this session reads what the other process set.
  EXPECT_EQ(session->uvc_control()->get_value(hal::uvc_control_code_e::brightness), -12);
  ASSERT_TRUE(client->get_hdr(&hdr));
  EXPECT_TRUE(hdr);
  // A value the camera refuses changes nothing, for either process.
  EXPECT_FALSE(session->uvc_control()->set_value(hal::uvc_control_code_e::zoom, 900, false));
  EXPECT_EQ(test_support::run_child("second_session_reads_back", {c614_name, c614_path, "275", "0"}), 0);
}

TEST_F(host_session_test, this_process_enumerates_the_hosts_cameras_with_their_serial_numbers) {
  const auto cameras = platform::list_cameras();
  ASSERT_FALSE(cameras.isEmpty());
  EXPECT_EQ(cameras[0].name.toStdString(), c614_name);
  EXPECT_EQ(cameras[0].device_path.toStdString(), c614_path);
  EXPECT_EQ(cameras[0].usb_serial_number, QStringLiteral("C614A2410000173"));
  EXPECT_EQ(cameras[0].xu_guids.size(), 3);
}

// A binding is never repaired: a session opened before the camera was unplugged fails its calls
// after the camera is plugged back, as a handle to the removed device does on the platform; a new
// session reaches the camera again.
TEST_F(host_session_test, a_session_from_before_an_unplug_fails_after_the_camera_is_back_and_a_new_one_works) {
  auto old_session = open_session(c614_name, c614_path);
  ASSERT_TRUE(old_session);
  ASSERT_TRUE(old_session->uvc_control()->set_value(hal::uvc_control_code_e::zoom, 250, false));
  for (const char *verb : {"unplug", "plug"}) {
    compat::devhost::reply_s reply;
    ASSERT_TRUE(compat::devhost::request(verb, c614_path, "", reply)) << verb;
    ASSERT_EQ(reply.status, 0u) << verb;
  }
  EXPECT_FALSE(old_session->uvc_control()->set_value(hal::uvc_control_code_e::zoom, 300, false));
  EXPECT_FALSE(old_session->uvc_control()->get_value(hal::uvc_control_code_e::zoom).has_value());
  bool hdr = false;
  EXPECT_FALSE(old_session->xu_client()->get_hdr(&hdr)) << "the extension unit is bound to the old plug too";

  auto new_session = open_session(c614_name, c614_path);
  ASSERT_TRUE(new_session);
  EXPECT_TRUE(new_session->is_xu_ready());
  ASSERT_TRUE(new_session->uvc_control()->set_value(hal::uvc_control_code_e::zoom, 300, false));
  EXPECT_EQ(new_session->uvc_control()->get_value(hal::uvc_control_code_e::zoom), 300);
  EXPECT_TRUE(new_session->xu_client()->get_hdr(&hdr));
}

}  // namespace
