// Records and enumerations of the camera's vendor extension unit, as they travel between the
// device worker and the windows.
#pragma once

#include <array>
#include <cstdint>

namespace hal {

// The seven on/off features; the extension-unit selector of a feature is its value plus one.
enum class xu_feature_id_e : int {
  ai = 0,
  auto_framing = 1,
  face_id_tracking = 2,
  white_board = 3,
  face_ae = 4,  // face-priority exposure
  beauty = 5,
  hdr = 6,
};

// Follow (framing) mode, one byte on selector 10. Only 0, 1, 2, 4, 8 and 16 are modes.
enum class follow_mode_e : int {
  none = 0,
  full_body = 1,
  upper_body = 2,
  hand = 4,
  white_board_frame = 8,
  multi_person = 16,
};

enum class portrait_screen_mode_e : int {
  landscape = 0,
  portrait_1 = 1,
  portrait_2 = 2,
};

// Text commands of selector 9.
enum class client_settings_mode_e : int {
  flip = 0,             // 0 or 1
  mirror = 1,           // 0 or 1
  mute = 2,             // the camera's microphone, 0 or 1
  factory_default = 3,  // restores the camera's factory settings; no parameter
  sleep = 4,            // 0 or 1
  up_start = 5,         // speed 1 to 1000
  down_start = 6,       // speed 1 to 1000
  left_start = 7,       // speed 1 to 1000
  right_start = 8,      // speed 1 to 1000
  stop = 9,             // stops a move; no parameter
  desktop = 10,         // desktop top view, 0 or 1
};

// The five status bytes of the selector-9 reply, in reply order.
struct client_settings_status_s {
  bool flip = false;
  bool mirror = false;
  bool mute = false;
  bool sleep = false;
  bool desktop = false;

  friend bool operator==(const client_settings_status_s &, const client_settings_status_s &) = default;
};

// Selectors of the vendor extension unit.
enum class xu_selector_e : std::uint8_t {
  ai = 1,
  auto_framing = 2,
  face_id_tracking = 3,
  white_board = 4,
  face_ae = 5,
  beauty = 6,
  hdr = 7,
  portrait_screen = 8,
  client_settings = 9,
  follow_mode = 10,
};

inline constexpr int xu_selector_count = 10;

// A pair of bytes per selector 1 to 10: byte 2 x (selector - 1) is 1 when the selector can be
// read, the next one when it can be written. All zero: no usable extension unit.
struct xu_capabilities_s {
  std::array<std::uint8_t, 2 * xu_selector_count> bytes{};

  bool can_read(int selector) const { return flag(2 * (selector - 1)); }
  bool can_write(int selector) const { return flag(2 * (selector - 1) + 1); }
  bool any() const {
    for (auto b : bytes) {
      if (b != 0) return true;
    }
    return false;
  }

  friend bool operator==(const xu_capabilities_s &, const xu_capabilities_s &) = default;

 private:
  bool flag(int index) const { return index >= 0 && index < static_cast<int>(bytes.size()) && bytes[index] != 0; }
};
static_assert(sizeof(xu_capabilities_s) == 20, "the capability record is 20 bytes");

}  // namespace hal
