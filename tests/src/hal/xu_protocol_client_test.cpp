// The extension-unit client's commands as the camera receives them, and the commands it must
// refuse without touching the camera.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "fake_xu_camera.h"
#include "hal/xu/xu_protocol_client.h"
#include "qt_message_capture.h"
#include "xu_command_table.h"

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
    client = std::make_unique<hal::xu_protocol_client>(std::make_unique<hal_test::fake_xu_camera>(camera), caps);
  }
};

// Test names allow no minus sign.
std::string num(int v) { return v < 0 ? "m" + std::to_string(-v) : std::to_string(v); }

QByteArray zero_filled(const QByteArray &text, int length) {
  QByteArray bytes = text;
  bytes.append(length - text.size(), '\0');
  return bytes;
}

using test_support::xu_wire_command_s;

class xu_command_wire : public testing::TestWithParam<xu_wire_command_s> {};

TEST_P(xu_command_wire, camera_receives_the_text_zero_filled_to_the_control_length) {
  const xu_wire_command_s &c = GetParam();
  const QByteArray wire = QByteArray::fromStdString(c.payload);
  client_on_camera rig;
  hal_test::qt_message_capture log;

  ASSERT_TRUE(c.command(*rig.client));

  ASSERT_EQ(rig.camera->transfers.size(), 1u);
  const auto &transfer = rig.camera->transfers.front();
  EXPECT_TRUE(transfer.is_write);
  EXPECT_EQ(transfer.selector, c.selector);
  EXPECT_EQ(transfer.sent, wire);
  EXPECT_EQ(transfer.received, zero_filled(wire, 60));
  EXPECT_TRUE(log.warnings().isEmpty()) << log.warnings().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(every_command, xu_command_wire, testing::ValuesIn(test_support::xu_wire_commands()),
                         [](const testing::TestParamInfo<xu_wire_command_s> &info) { return info.param.name; });

TEST(xu_command_length, longer_command_is_cut_to_the_control_length_with_a_warning) {
  client_on_camera rig;
  rig.camera->control_length[3] = 8;
  hal_test::qt_message_capture log;

  ASSERT_TRUE(rig.client->set_face_tracking(true));

  ASSERT_EQ(rig.camera->transfers.size(), 1u);
  EXPECT_EQ(rig.camera->transfers[0].sent, QByteArray("Face_ID_tracking_ON"));
  EXPECT_EQ(rig.camera->transfers[0].received, QByteArray("Face_ID_"));
  ASSERT_EQ(log.warnings().size(), 1);
  EXPECT_EQ(log.warnings()[0], "uvc_xu_controller: SetXUProperty truncating payload for ID 3 from 19 to 8 bytes");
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
  EXPECT_EQ(log.warnings()[0], "uvc_xu_controller: SetXUProperty truncating payload for ID 9 from 70 to 60 bytes");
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
  return {"follow_" + num(mode), [=](xu_client_i &c) { return c.set_follow_mode(follow_mode_e(mode)); }};
}

refused_case refuse_feature(int feature, const char *name) {
  return {name, [=](xu_client_i &c) {
            bool on = false;
            return c.set_feature(xu_feature_id_e(feature), true) || c.get_feature(xu_feature_id_e(feature), &on);
          }};
}

INSTANTIATE_TEST_SUITE_P(out_of_range, xu_refused_command,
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
      [](xu_client_i &c) {
        bool v;
        return c.get_feature(xu_feature_id_e::ai, &v);
      },
      [](xu_client_i &c) { return c.set_portrait_screen(portrait_screen_mode_e::portrait_1); },
      [](xu_client_i &c) {
        portrait_screen_mode_e v;
        return c.get_portrait_screen(&v);
      },
      [](xu_client_i &c) { return c.set_follow_mode(follow_mode_e::hand); },
      [](xu_client_i &c) {
        follow_mode_e v;
        return c.get_follow_mode(&v);
      },
      [](xu_client_i &c) { return c.set_client_settings(client_settings_mode_e::stop, 0); },
      [](xu_client_i &c) {
        hal::client_settings_status_s v;
        return c.get_client_settings_status(&v);
      },
      [](xu_client_i &c) { return c.set_ai(true); },
      [](xu_client_i &c) {
        bool v;
        return c.get_ai(&v);
      },
      [](xu_client_i &c) { return c.set_hdr(true); },
      [](xu_client_i &c) {
        bool v;
        return c.get_hdr(&v);
      },
      [](xu_client_i &c) { return c.set_auto_framing(true); },
      [](xu_client_i &c) {
        bool v;
        return c.get_auto_framing(&v);
      },
      [](xu_client_i &c) { return c.set_face_tracking(true); },
      [](xu_client_i &c) {
        bool v;
        return c.get_face_tracking(&v);
      },
      [](xu_client_i &c) { return c.set_white_board(true); },
      [](xu_client_i &c) {
        bool v;
        return c.get_white_board(&v);
      },
      [](xu_client_i &c) { return c.set_face_ae(true); },
      [](xu_client_i &c) {
        bool v;
        return c.get_face_ae(&v);
      },
      [](xu_client_i &c) { return c.set_beauty(true); },
      [](xu_client_i &c) {
        bool v;
        return c.get_beauty(&v);
      },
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
