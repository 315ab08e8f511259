#include "xu_command_table.h"

namespace test_support {

namespace {

using hal::client_settings_mode_e;
using hal::follow_mode_e;
using hal::portrait_screen_mode_e;
using hal::xu_client_i;
using hal::xu_feature_id_e;

constexpr std::size_t text_control_length = 60;
constexpr std::size_t follow_control_length = 4;

// Test names allow no minus sign.
std::string num(int v) { return v < 0 ? "m" + std::to_string(-v) : std::to_string(v); }

xu_wire_command_s feature(xu_feature_id_e f, bool on, int selector, const char *wire) {
  return {"set_feature_" + std::to_string(int(f)) + (on ? "_on" : "_off"),
          [=](xu_client_i &c) { return c.set_feature(f, on); }, selector, wire, text_control_length};
}

xu_wire_command_s named(const char *name, bool (xu_client_i::*setter)(bool), bool on, int selector, const char *wire) {
  return {std::string(name) + (on ? "_on" : "_off"), [=](xu_client_i &c) { return (c.*setter)(on); }, selector, wire,
          text_control_length};
}

xu_wire_command_s portrait(int mode, const char *wire) {
  return {"portrait_" + num(mode), [=](xu_client_i &c) { return c.set_portrait_screen(portrait_screen_mode_e(mode)); },
          8, wire, text_control_length};
}

xu_wire_command_s follow(int mode) {
  return {"follow_" + num(mode), [=](xu_client_i &c) { return c.set_follow_mode(follow_mode_e(mode)); }, 10,
          std::string(1, char(mode)), follow_control_length};
}

xu_wire_command_s settings(int mode, int param, const char *wire) {
  return {"client_settings_" + num(mode) + "_" + num(param),
          [=](xu_client_i &c) { return c.set_client_settings(client_settings_mode_e(mode), param); }, 9, wire,
          text_control_length};
}

}  // namespace

const std::vector<xu_wire_command_s> &xu_wire_commands() {
  static const std::vector<xu_wire_command_s> commands = {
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
      named("set_face_tracking", &xu_client_i::set_face_tracking, true, 3, "Face_ID_tracking_ON"),
      named("set_face_tracking", &xu_client_i::set_face_tracking, false, 3, "Face_ID_tracking_OFF"),
      named("set_white_board", &xu_client_i::set_white_board, true, 4, "White_Board_ON"),
      named("set_white_board", &xu_client_i::set_white_board, false, 4, "White_Board_OFF"),
      named("set_face_ae", &xu_client_i::set_face_ae, true, 5, "Face_AE_ON"),
      named("set_face_ae", &xu_client_i::set_face_ae, false, 5, "Face_AE_OFF"),
      named("set_beauty", &xu_client_i::set_beauty, true, 6, "Beauty_ON"),
      named("set_beauty", &xu_client_i::set_beauty, false, 6, "Beauty_OFF"),
      named("set_hdr", &xu_client_i::set_hdr, true, 7, "HDR_ON"),
      named("set_hdr", &xu_client_i::set_hdr, false, 7, "HDR_OFF"),
      portrait(0, "Portrait_Screen_0"),
      portrait(1, "Portrait_Screen_1"),
      portrait(2, "Portrait_Screen_2"),
      portrait(3, "Portrait_Screen_0"),
      portrait(-1, "Portrait_Screen_0"),
      follow(0),
      follow(1),
      follow(2),
      follow(4),
      follow(8),
      follow(16),
      settings(0, 0, "flip 0"),
      settings(0, 1, "flip 1"),
      settings(1, 0, "mirror 0"),
      settings(1, 1, "mirror 1"),
      settings(2, 0, "mute 0"),
      settings(2, 1, "mute 1"),
      settings(3, 0, "default"),
      settings(3, -7, "default"),
      settings(3, 5000, "default"),
      settings(3, 77, "default"),
      settings(4, 0, "sleep 0"),
      settings(4, 1, "sleep 1"),
      settings(5, 1, "up start 1"),
      settings(5, 300, "up start 300"),
      settings(5, 1000, "up start 1000"),
      settings(6, 42, "down start 42"),
      settings(6, 1000, "down start 1000"),
      settings(7, 1, "left start 1"),
      settings(7, 1000, "left start 1000"),
      settings(8, 1, "right start 1"),
      settings(8, 42, "right start 42"),
      settings(9, 0, "stop"),
      settings(9, 123, "stop"),
      settings(10, 0, "desktop 0"),
      settings(10, 1, "desktop 1"),
  };
  return commands;
}

void PrintTo(const xu_wire_command_s &command, std::ostream *out) { *out << command.name; }

std::vector<std::uint8_t> zero_filled(const std::string &payload, std::size_t length) {
  std::vector<std::uint8_t> bytes(payload.begin(), payload.end());
  if (bytes.size() < length) bytes.resize(length, 0);
  return bytes;
}

}  // namespace test_support
