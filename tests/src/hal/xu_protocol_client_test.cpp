// The extension-unit client's commands as the camera receives them, and the commands it must
// refuse without touching the camera.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "fake_xu_camera.h"
#include "hal/xu/xu_protocol_client.h"
#include "qt_message_capture.h"

namespace {

using hal::client_settings_mode_e;
using hal::follow_mode_e;
using hal::portrait_screen_mode_e;
using hal::xu_client_i;
using hal::xu_feature_id_e;
using hal_test::xu_camera_state_s;

struct client_on_camera {
  std::shared_ptr<xu_camera_state_s> camera = std::make_shared<xu_camera_state_s>();
  std::unique_ptr<hal::xu_protocol_client> client;

  explicit client_on_camera(const hal::xu_capabilities_s &caps = {}) {
    client = std::make_unique<hal::xu_protocol_client>(
        std::make_unique<hal_test::fake_xu_camera>(camera), caps);
  }
};

// Test names allow no minus sign.
std::string num(int v) { return v < 0 ? "m" + std::to_string(-v) : std::to_string(v); }

QByteArray zero_filled(const QByteArray &text, int length) {
  QByteArray bytes = text;
  bytes.append(length - text.size(), '\0');
  return bytes;
}

struct command_case {
  std::string name;
  std::function<bool(xu_client_i &)> command;
  int selector;
  QByteArray wire;
};

void PrintTo(const command_case &c, std::ostream *os) { *os << c.name; }

class xu_command_wire : public testing::TestWithParam<command_case> {};

TEST_P(xu_command_wire, camera_receives_the_text_zero_filled_to_the_control_length) {
  const command_case &c = GetParam();
  client_on_camera rig;
  hal_test::qt_message_capture log;

  ASSERT_TRUE(c.command(*rig.client));

  ASSERT_EQ(rig.camera->transfers.size(), 1u);
  const auto &transfer = rig.camera->transfers.front();
  EXPECT_TRUE(transfer.is_write);
  EXPECT_EQ(transfer.selector, c.selector);
  EXPECT_EQ(transfer.sent, c.wire);
  EXPECT_EQ(transfer.received, zero_filled(c.wire, 60));
  EXPECT_TRUE(log.warnings().isEmpty()) << log.warnings().join('\n').toStdString();
}

command_case feature(xu_feature_id_e f, bool on, int selector, const char *wire) {
  return {"set_feature_" + std::to_string(int(f)) + (on ? "_on" : "_off"),
          [=](xu_client_i &c) { return c.set_feature(f, on); }, selector, wire};
}

command_case named(const char *name, bool (xu_client_i::*setter)(bool), bool on, int selector,
                   const char *wire) {
  return {std::string(name) + (on ? "_on" : "_off"),
          [=](xu_client_i &c) { return (c.*setter)(on); }, selector, wire};
}

command_case portrait(int mode, const char *wire) {
  return {"portrait_" + num(mode),
          [=](xu_client_i &c) { return c.set_portrait_screen(portrait_screen_mode_e(mode)); }, 8,
          wire};
}

command_case follow(int mode) {
  return {"follow_" + num(mode),
          [=](xu_client_i &c) { return c.set_follow_mode(follow_mode_e(mode)); }, 10,
          QByteArray(1, char(mode))};
}

command_case settings(int mode, int param, const char *wire) {
  return {"client_settings_" + num(mode) + "_" + num(param),
          [=](xu_client_i &c) { return c.set_client_settings(client_settings_mode_e(mode), param); },
          9, wire};
}

INSTANTIATE_TEST_SUITE_P(
    every_command, xu_command_wire,
    testing::Values(
        feature(xu_feature_id_e::ai, true, 1, "AI_ON"),
        feature(xu_feature_id_e::ai, false, 1, "AI_OFF"),
        feature(xu_feature_id_e::auto_framing, true, 2, "Auto_Framin_ON"),
        feature(xu_feature_id_e::auto_framing, false, 2, "Auto_Framin_OFF"),
        feature(xu_feature_id_e::face_id_tracking, true, 3, "Face_ID_tracking_ON"),
        feature(xu_feature_id_e::face_id_tracking, false, 3, "Face_ID_tracking_OFF"),
        feature(xu_feature_id_e::white_board, true, 4, "White_Board_ON"),
        feature(xu_feature_id_e::white_board, false, 4, "White_Board_OFF"),
        feature(xu_feature_id_e::face_ae, true, 5, "Face_AE_ON"),
        feature(xu_feature_id_e::face_ae, false, 5, "Face_AE_OFF"),
        feature(xu_feature_id_e::beauty, true, 6, "Beauty_ON"),
        feature(xu_feature_id_e::beauty, false, 6, "Beauty_OFF"),
        feature(xu_feature_id_e::hdr, true, 7, "HDR_ON"),
        feature(xu_feature_id_e::hdr, false, 7, "HDR_OFF"),
        named("set_ai", &xu_client_i::set_ai, true, 1, "AI_ON"),
        named("set_ai", &xu_client_i::set_ai, false, 1, "AI_OFF"),
        named("set_auto_framing", &xu_client_i::set_auto_framing, true, 2, "Auto_Framin_ON"),
        named("set_auto_framing", &xu_client_i::set_auto_framing, false, 2, "Auto_Framin_OFF"),
        named("set_face_tracking", &xu_client_i::set_face_tracking, true, 3,
              "Face_ID_tracking_ON"),
        named("set_face_tracking", &xu_client_i::set_face_tracking, false, 3,
              "Face_ID_tracking_OFF"),
        named("set_white_board", &xu_client_i::set_white_board, true, 4, "White_Board_ON"),
        named("set_white_board", &xu_client_i::set_white_board, false, 4, "White_Board_OFF"),
        named("set_face_ae", &xu_client_i::set_face_ae, true, 5, "Face_AE_ON"),
        named("set_face_ae", &xu_client_i::set_face_ae, false, 5, "Face_AE_OFF"),
        named("set_beauty", &xu_client_i::set_beauty, true, 6, "Beauty_ON"),
        named("set_beauty", &xu_client_i::set_beauty, false, 6, "Beauty_OFF"),
        named("set_hdr", &xu_client_i::set_hdr, true, 7, "HDR_ON"),
        named("set_hdr", &xu_client_i::set_hdr, false, 7, "HDR_OFF"),
        portrait(0, "Portrait_Screen_0"), portrait(1, "Portrait_Screen_1"),
        portrait(2, "Portrait_Screen_2"), portrait(3, "Portrait_Screen_0"),
        portrait(-1, "Portrait_Screen_0"),
        follow(0), follow(1), follow(2), follow(4), follow(8), follow(16),
        settings(0, 0, "flip 0"), settings(0, 1, "flip 1"),
        settings(1, 0, "mirror 0"), settings(1, 1, "mirror 1"),
        settings(2, 0, "mute 0"), settings(2, 1, "mute 1"),
        settings(3, 0, "default"), settings(3, -7, "default"), settings(3, 5000, "default"),
        settings(4, 0, "sleep 0"), settings(4, 1, "sleep 1"),
        settings(5, 1, "up start 1"), settings(5, 300, "up start 300"),
        settings(5, 1000, "up start 1000"),
        settings(6, 42, "down start 42"), settings(7, 1000, "left start 1000"),
        settings(8, 1, "right start 1"),
        settings(9, 0, "stop"), settings(9, 123, "stop"),
        settings(10, 0, "desktop 0"), settings(10, 1, "desktop 1")),
    [](const testing::TestParamInfo<command_case> &info) { return info.param.name; });

TEST(xu_command_length, longer_command_is_cut_to_the_control_length_with_a_warning) {
  client_on_camera rig;
  rig.camera->control_length[3] = 8;
  hal_test::qt_message_capture log;

  ASSERT_TRUE(rig.client->set_face_tracking(true));

  ASSERT_EQ(rig.camera->transfers.size(), 1u);
  EXPECT_EQ(rig.camera->transfers[0].sent, QByteArray("Face_ID_tracking_ON"));
  EXPECT_EQ(rig.camera->transfers[0].received, QByteArray("Face_ID_"));
  ASSERT_EQ(log.warnings().size(), 1);
  EXPECT_EQ(log.warnings()[0],
            "uvc_xu_controller: SetXUProperty truncating payload for ID 3 from 19 to 8 bytes");
}

TEST(xu_command_length, payload_fitting_by_control_length) {
  hal_test::qt_message_capture log;
  const QByteArray mute = "mute 1";

  EXPECT_EQ(hal::xu::fit_payload(9, mute, 60u), zero_filled(mute, 60));
  EXPECT_EQ(hal::xu::fit_payload(9, mute, 6u), mute);
  // When the camera cannot tell the length the payload goes as it is.
  EXPECT_EQ(hal::xu::fit_payload(9, mute, std::nullopt), mute);
  EXPECT_TRUE(log.warnings().isEmpty());

  const QByteArray seventy(70, 'x');
  EXPECT_EQ(hal::xu::fit_payload(9, seventy, 60u), QByteArray(60, 'x'));
  ASSERT_EQ(log.warnings().size(), 1);
  EXPECT_EQ(log.warnings()[0],
            "uvc_xu_controller: SetXUProperty truncating payload for ID 9 from 70 to 60 bytes");
}

struct refused_case {
  std::string name;
  std::function<bool(xu_client_i &)> command;
};

void PrintTo(const refused_case &c, std::ostream *os) { *os << c.name; }

class xu_refused_command : public testing::TestWithParam<refused_case> {};

TEST_P(xu_refused_command, fails_without_touching_the_camera) {
  client_on_camera rig;
  EXPECT_FALSE(GetParam().command(*rig.client));
  EXPECT_TRUE(rig.camera->transfers.empty());
}

refused_case refuse_settings(int mode, int param) {
  return {"client_settings_" + num(mode) + "_" + num(param),
          [=](xu_client_i &c) { return c.set_client_settings(client_settings_mode_e(mode), param); }};
}

refused_case refuse_follow(int mode) {
  return {"follow_" + num(mode),
          [=](xu_client_i &c) { return c.set_follow_mode(follow_mode_e(mode)); }};
}

refused_case refuse_feature(int feature, const char *name) {
  return {name, [=](xu_client_i &c) {
            bool on = false;
            return c.set_feature(xu_feature_id_e(feature), true) ||
                   c.get_feature(xu_feature_id_e(feature), &on);
          }};
}

INSTANTIATE_TEST_SUITE_P(
    out_of_range, xu_refused_command,
    testing::Values(refuse_feature(7, "feature_7"), refuse_feature(-1, "feature_minus_1"),
                    refuse_follow(3), refuse_follow(5), refuse_follow(32), refuse_follow(-1),
                    refuse_settings(0, 2), refuse_settings(0, -1), refuse_settings(1, 2),
                    refuse_settings(2, 2), refuse_settings(4, 2), refuse_settings(10, 2),
                    refuse_settings(5, 0), refuse_settings(5, 1001), refuse_settings(6, 0),
                    refuse_settings(7, 1001), refuse_settings(8, -1), refuse_settings(11, 1),
                    refuse_settings(-1, 0)),
    [](const testing::TestParamInfo<refused_case> &info) { return info.param.name; });

// Every operation, each with a fresh out-argument.
std::vector<std::function<bool(xu_client_i &)>> every_operation() {
  return {
      [](xu_client_i &c) { return c.set_feature(xu_feature_id_e::hdr, true); },
      [](xu_client_i &c) { bool v; return c.get_feature(xu_feature_id_e::ai, &v); },
      [](xu_client_i &c) { return c.set_portrait_screen(portrait_screen_mode_e::portrait_1); },
      [](xu_client_i &c) { portrait_screen_mode_e v; return c.get_portrait_screen(&v); },
      [](xu_client_i &c) { return c.set_follow_mode(follow_mode_e::hand); },
      [](xu_client_i &c) { follow_mode_e v; return c.get_follow_mode(&v); },
      [](xu_client_i &c) { return c.set_client_settings(client_settings_mode_e::stop, 0); },
      [](xu_client_i &c) { hal::client_settings_status_s v; return c.get_client_settings_status(&v); },
      [](xu_client_i &c) { return c.set_ai(true); },
      [](xu_client_i &c) { bool v; return c.get_ai(&v); },
      [](xu_client_i &c) { return c.set_hdr(true); },
      [](xu_client_i &c) { bool v; return c.get_hdr(&v); },
      [](xu_client_i &c) { return c.set_auto_framing(true); },
      [](xu_client_i &c) { bool v; return c.get_auto_framing(&v); },
      [](xu_client_i &c) { return c.set_face_tracking(true); },
      [](xu_client_i &c) { bool v; return c.get_face_tracking(&v); },
      [](xu_client_i &c) { return c.set_white_board(true); },
      [](xu_client_i &c) { bool v; return c.get_white_board(&v); },
      [](xu_client_i &c) { return c.set_face_ae(true); },
      [](xu_client_i &c) { bool v; return c.get_face_ae(&v); },
      [](xu_client_i &c) { return c.set_beauty(true); },
      [](xu_client_i &c) { bool v; return c.get_beauty(&v); },
  };
}

TEST(xu_client_binding, every_operation_fails_without_transfer_once_the_binding_is_lost) {
  client_on_camera rig;
  // The camera would answer anything, so only the lost binding can make the calls fail.
  for (int selector = 1; selector <= 10; ++selector) rig.camera->answer(selector, "1");
  ASSERT_TRUE(rig.client->is_ready());
  ASSERT_TRUE(rig.client->set_ai(true));
  rig.camera->transfers.clear();

  rig.camera->bound = false;

  EXPECT_FALSE(rig.client->is_ready());
  for (const auto &operation : every_operation()) EXPECT_FALSE(operation(*rig.client));
  EXPECT_TRUE(rig.camera->transfers.empty());
}

TEST(xu_client_binding, reads_with_a_null_out_argument_fail_without_transfer) {
  client_on_camera rig;
  for (int selector = 1; selector <= 10; ++selector) rig.camera->answer(selector, "1");

  EXPECT_FALSE(rig.client->get_feature(xu_feature_id_e::beauty, nullptr));
  EXPECT_FALSE(rig.client->get_ai(nullptr));
  EXPECT_FALSE(rig.client->get_hdr(nullptr));
  EXPECT_FALSE(rig.client->get_portrait_screen(nullptr));
  EXPECT_FALSE(rig.client->get_follow_mode(nullptr));
  EXPECT_FALSE(rig.client->get_client_settings_status(nullptr));
  EXPECT_TRUE(rig.camera->transfers.empty());
}

TEST(xu_client_binding, capabilities_are_the_record_given_at_construction_whatever_is_sent) {
  hal::xu_capabilities_s caps;
  caps.bytes[16] = 1;  // selector 9 readable, not writable
  client_on_camera rig(caps);

  EXPECT_EQ(rig.client->capabilities(), caps);
  // The record informs callers only; the command still goes out.
  EXPECT_TRUE(rig.client->set_client_settings(client_settings_mode_e::mute, 1));
  EXPECT_EQ(rig.camera->writes(), 1u);
  EXPECT_EQ(rig.client->capabilities(), caps);
}

TEST(xu_client_binding, destroying_the_client_destroys_its_transport) {
  client_on_camera rig;
  auto camera = rig.camera;
  rig.client.reset();
  EXPECT_TRUE(camera->destroyed);
}

}  // namespace
