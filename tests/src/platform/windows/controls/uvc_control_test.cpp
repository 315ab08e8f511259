// UVC controls of simulated cameras through the Windows control: the capture filter found by
// path or name, the listed controls, and values that reach (or do not reach) the camera.
#include <gtest/gtest.h>

#include "platform/windows/controls/win_uvc_control.h"
#include "sim_camera_fixture.h"

namespace {

using compat::camera::control_set_e;
using hal::uvc_control_code_e;

class win_uvc_control_test : public platform_hal_test::sim_cameras_fixture {};

TEST_F(win_uvc_control_test, opens_by_path_or_by_name_and_reports_the_device) {
  win_dshow::win_uvc_control control;
  const QString b717 = path_of("B717");

  // The path is matched without regard to case, since Windows may hand out the same device path in
  // another spelling.
  ASSERT_TRUE(control.open(b717.toUpper()));
  EXPECT_TRUE(control.is_open());
  EXPECT_EQ(control.device_path(), b717);  // the path as the device reports it
  EXPECT_EQ(control.friendly_name(), "VelkCam B717");
  EXPECT_NE(control.native_filter(), nullptr);

  // Opening again without closing first is allowed and moves the control from the B717 to the
  // D473.
  ASSERT_TRUE(control.open("VelkCam D473"));
  EXPECT_EQ(control.friendly_name(), "VelkCam D473");
  EXPECT_EQ(control.device_path(), path_of("D473"));

  // A failed open does not fall back to the camera that was open before: the D473 is let go and
  // its path is cleared.
  EXPECT_FALSE(control.open(""));
  EXPECT_FALSE(control.is_open());
  EXPECT_TRUE(control.device_path().isEmpty());
}

TEST_F(win_uvc_control_test, open_by_path_or_name_falls_back_to_the_name) {
  win_dshow::win_uvc_control control;
  // The path matches no device, so the name decides, and the control then reports the path of the
  // camera it really opened.
  ASSERT_TRUE(control.open_by_path_or_name("VelkCam C614", "\\\\?\\usb#vid_dead&pid_beef#none#{x}"));
  EXPECT_EQ(control.device_path(), path_of("C614"));
  EXPECT_EQ(control.friendly_name(), "VelkCam C614");

  // When path and name both fail, the control ends up closed although it had the C614 open.
  EXPECT_FALSE(control.open_by_path_or_name("No Such Camera", "\\\\?\\usb#none"));
  EXPECT_FALSE(control.is_open());
}

TEST_F(win_uvc_control_test, lists_the_named_supported_controls_in_table_order) {
  win_dshow::win_uvc_control control;
  ASSERT_TRUE(control.open(path_of("C614")));
  const auto controls = control.list_controls();

  std::vector<int> codes;
  for (const auto &info : controls) codes.push_back(static_cast<int>(info.code));
  // No backlight compensation, power-line frequency or other unnamed control, though the camera
  // has them.
  EXPECT_EQ(codes, (std::vector<int>{0x2, 0x3, 0x6, 0x7, 0x8, 0x9, 0xA, 0x4, 0x100C, 0x100D, 0x100A, 0x1004, 0x1006}));
  // Index 6 is the seventh code of the list above, 0xA, which is white balance.
  const auto &white_balance = controls[6];
  EXPECT_EQ(white_balance.name, QString::fromUtf8("白平衡"));
  EXPECT_TRUE(white_balance.supported);
  EXPECT_EQ(white_balance.min, 2800);
  EXPECT_EQ(white_balance.max, 6500);
  EXPECT_EQ(white_balance.step, 10);
  EXPECT_EQ(white_balance.default_value, 4600);
  EXPECT_TRUE(white_balance.auto_capable);
  EXPECT_TRUE(white_balance.manual_capable);
  EXPECT_TRUE(white_balance.auto_on);

  win_dshow::win_uvc_control webcam;
  ASSERT_TRUE(webcam.open(path_of("USB2.0 HD UVC WebCam")));
  // Pan and zoom are missing on this camera, and such controls are left out of the list instead of
  // being listed as unsupported.
  for (const auto &info : webcam.list_controls()) {
    EXPECT_NE(info.code, uvc_control_code_e::pan);
    EXPECT_NE(info.code, uvc_control_code_e::zoom);
  }
}

TEST_F(win_uvc_control_test, set_value_sends_the_value_with_the_mode_flag) {
  win_dshow::win_uvc_control control;
  ASSERT_TRUE(control.open(path_of("B717")));
  auto &model = camera("B717").model();

  ASSERT_TRUE(control.set_value(uvc_control_code_e::brightness, -20, false));
  // The model is addressed by DirectShow interface and property number, not by control code;
  // property 0 of the video amplifier is brightness.
  EXPECT_EQ(model.uvc(control_set_e::video_proc_amp, 0)->value, -20);
  // Flag 2 means manual and 1 automatic, on both interfaces. The last argument of set_value picks
  // between them.
  EXPECT_EQ(model.uvc(control_set_e::video_proc_amp, 0)->flags, 2);
  EXPECT_EQ(control.get_value(uvc_control_code_e::brightness), -20);

  ASSERT_TRUE(control.set_value(uvc_control_code_e::exposure, -6, true));
  EXPECT_EQ(model.uvc(control_set_e::camera_control, 4)->flags, 1);

  // Unnamed controls still work by code.
  ASSERT_TRUE(control.set_value(uvc_control_code_e::power_line_frequency, 2, false));
  EXPECT_EQ(control.get_value(uvc_control_code_e::power_line_frequency), 2);

  // The value goes unchanged; the camera refuses one outside its range or off its step.
  EXPECT_FALSE(control.set_value(uvc_control_code_e::pan, 171, false));
  // A refused set must leave the old value in place, so the camera is checked as well as the
  // return value.
  EXPECT_EQ(model.uvc(control_set_e::camera_control, 0)->value, 0);
  // Steps are counted from the minimum: 4605 - 2800 = 1805 is no multiple of 10, so the value is
  // refused although it lies within 2800 to 6500.
  EXPECT_FALSE(control.set_value(uvc_control_code_e::white_balance, 4605, false));
  EXPECT_EQ(model.uvc(control_set_e::video_proc_amp, 7)->value, 4600);
}

TEST_F(win_uvc_control_test, controls_the_camera_lacks_or_codes_outside_the_table_fail_without_a_set) {
  win_dshow::win_uvc_control control;
  ASSERT_TRUE(control.open(path_of("USB2.0 HD UVC WebCam")));
  auto &model = camera("USB2.0 HD UVC WebCam").model();

  EXPECT_FALSE(control.set_value(uvc_control_code_e::pan, 0, false));
  EXPECT_FALSE(control.set_value(static_cast<uvc_control_code_e>(0x10), 0, false));
  EXPECT_FALSE(control.get_value(uvc_control_code_e::tilt));
  EXPECT_FALSE(control.get_value(static_cast<uvc_control_code_e>(0x10)));
  // The calls above were turned down before anything was sent; had the camera done the refusing,
  // this count would not be zero.
  EXPECT_EQ(model.uvc_set_calls(), 0);

  // A record with nothing but its code filled in is refused; query_control wants one that
  // list_controls has returned.
  hal::uvc_control_info_s never_queried;
  never_queried.code = uvc_control_code_e::brightness;
  EXPECT_FALSE(control.query_control(never_queried));
}

TEST_F(win_uvc_control_test, query_control_refreshes_a_listed_record) {
  win_dshow::win_uvc_control control;
  ASSERT_TRUE(control.open(path_of("D473")));
  auto listed = control.list_controls();
  ASSERT_FALSE(listed.isEmpty());
  hal::uvc_control_info_s brightness = listed.front();
  ASSERT_EQ(brightness.code, uvc_control_code_e::brightness);
  // Written straight to the model, behind the control's back, so the record listed before is out
  // of date until query_control reads it again.
  ASSERT_TRUE(camera("D473").model().set(control_set_e::video_proc_amp, 0, 33, 2) == S_OK);

  ASSERT_TRUE(control.query_control(brightness));
  EXPECT_EQ(brightness.current, 33);
  EXPECT_FALSE(brightness.auto_on);
}

TEST_F(win_uvc_control_test, reset_to_defaults_tries_every_control_and_reports_a_refusal) {
  win_dshow::win_uvc_control control;
  ASSERT_TRUE(control.open(path_of("C614")));
  auto &model = camera("C614").model();
  // A camera whose contrast default lies off its own step refuses it.
  model.define_uvc(control_set_e::video_proc_amp, 1, {0, 100, 3, 50, 2}, 2);
  ASSERT_TRUE(control.set_value(uvc_control_code_e::brightness, 10, false));
  ASSERT_TRUE(control.set_value(uvc_control_code_e::zoom, 300, false));
  // Setting these by hand moves them off their defaults, and puts white balance in manual mode so
  // that the reset has a mode to restore too.
  ASSERT_TRUE(control.set_value(uvc_control_code_e::white_balance, 3000, false));

  // The result is false because of contrast alone. White balance and zoom come after contrast in
  // the table, so their restored values show that the loop went on past the refusal.
  EXPECT_FALSE(control.reset_to_defaults());
  EXPECT_EQ(model.uvc(control_set_e::video_proc_amp, 0)->value, 0);
  EXPECT_EQ(model.uvc(control_set_e::camera_control, 3)->value, 100);
  EXPECT_EQ(model.uvc(control_set_e::video_proc_amp, 7)->flags, 1);  // back to automatic

  // With a step of 1 the default of 50 is valid, and the same reset now succeeds as a whole.
  model.define_uvc(control_set_e::video_proc_amp, 1, {0, 100, 1, 50, 2}, 2);
  EXPECT_TRUE(control.reset_to_defaults());
}

TEST_F(win_uvc_control_test, an_unplugged_camera_fails_its_requests) {
  win_dshow::win_uvc_control control;
  ASSERT_TRUE(control.open(path_of("B717")));
  camera("B717").unplug();

  // The control still holds its filter, so being open says nothing about whether the camera is
  // there; callers learn that from a failing request.
  EXPECT_TRUE(control.is_open());  // the control does not notice on its own
  EXPECT_TRUE(control.list_controls().isEmpty());
  EXPECT_FALSE(control.set_value(uvc_control_code_e::brightness, 1, false));
  EXPECT_FALSE(control.get_value(uvc_control_code_e::brightness));
  // The path comes from the simulated camera's record, which outlives the unplugging, so this
  // fails because the device is gone and not for want of a path.
  EXPECT_FALSE(control.open(path_of("B717")));
}

}  // namespace
