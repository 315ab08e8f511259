// The camera firmware's side of the vendor extension-unit protocol: the state behind selectors
// 1 to 10, the commands it understands and the replies it gives. A command is the control's
// whole payload: ASCII text padded with zero bytes (selectors 1 to 9) or the mode byte
// (selector 10); anything else stalls the request.
#pragma once

#include <guiddef.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim_camera {

inline constexpr int vendor_selector_count = 10;

// The update unit of the firmware: a SET of its selector 1 with 0F 0F 0F 0F restarts the camera
// into burn mode; any other payload stalls.
inline constexpr GUID update_unit_guid = {0x6C1D2018, 0x6311, 0x4A2E, {0xBA, 0x2C, 0x68, 0x90, 0xEB, 0x33, 0x40, 0x16}};
inline constexpr int update_selector = 1;
inline constexpr std::uint32_t update_control_length = 4;
bool is_update_command(int selector, const std::vector<std::uint8_t> &payload);

// How the firmware writes state bytes into its replies.
enum class reply_style_e { raw_bytes, ascii_digits };

struct vendor_state_s {
  std::array<bool, 7> features{};  // AI, auto framing, face-ID tracking, white board, face AE, beauty, HDR
  int portrait_screen = 0;         // 0 to 2
  bool flip = false;
  bool mirror = false;
  bool mute = false;
  bool sleep = false;
  bool desktop = false;
  std::string moving;  // "up", "down", "left", "right" or empty
  int move_speed = 0;
  int follow_mode = 0;  // 0, 1, 2, 4, 8 or 16
  int factory_resets = 0;
};

class vendor_protocol {
 public:
  // The payload length the firmware declares for a selector (0 for a selector it lacks).
  static std::uint32_t control_length(int selector);

  // Executes a command; false when the firmware does not understand it (the request stalls).
  bool command(int selector, const std::vector<std::uint8_t> &payload);
  // The reply to a read, exactly control_length bytes; nothing for a selector it lacks.
  std::optional<std::vector<std::uint8_t>> reply(int selector) const;

  vendor_state_s state;
  reply_style_e style = reply_style_e::raw_bytes;
  // Firmware that answers the AI selector with its command text ("AI_ON"/"AI_OFF").
  bool ai_reply_as_text = false;

 private:
  bool client_settings(const std::string &text);
};

}  // namespace sim_camera
