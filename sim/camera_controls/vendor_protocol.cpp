#include "vendor_protocol.h"

#include <algorithm>
#include <cstring>

namespace sim_camera {

namespace {

// Text commands of the seven features, in selector order (the firmware spells "Framin").
constexpr const char *feature_words[7] = {"AI",     "Auto_Framin", "Face_ID_tracking", "White_Board", "Face_AE",
                                          "Beauty", "HDR"};

constexpr std::uint32_t text_control_length = 60;
constexpr std::uint32_t follow_mode_length = 4;

// The text of a payload: the bytes before the first zero; every byte after it must be zero too.
std::optional<std::string> text_of(const std::vector<std::uint8_t> &payload) {
  auto end = std::find(payload.begin(), payload.end(), 0);
  if (std::any_of(end, payload.end(), [](std::uint8_t b) { return b != 0; })) return std::nullopt;
  std::string text(payload.begin(), end);
  if (text.empty()) return std::nullopt;
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7E) return std::nullopt;
  return text;
}

// "word n" with n a decimal number without sign or leading blanks.
std::optional<int> parameter_of(const std::string &text, const std::string &word) {
  if (text.size() <= word.size() + 1 || text.compare(0, word.size(), word) != 0 || text[word.size()] != ' ')
    return std::nullopt;
  const std::string digits = text.substr(word.size() + 1);
  if (digits.size() > 4 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoi(digits);
}

std::optional<bool> switch_of(const std::string &text, const std::string &word) {
  auto n = parameter_of(text, word);
  if (!n || *n > 1) return std::nullopt;
  return *n == 1;
}

}  // namespace

bool is_update_command(int selector, const std::vector<std::uint8_t> &payload) {
  return selector == update_selector && payload == std::vector<std::uint8_t>(update_control_length, 0x0F);
}

std::uint32_t vendor_protocol::control_length(int selector) {
  if (selector >= 1 && selector <= 9) return text_control_length;
  if (selector == 10) return follow_mode_length;
  return 0;
}

bool vendor_protocol::command(int selector, const std::vector<std::uint8_t> &payload) {
  if (payload.size() != control_length(selector) || payload.empty()) return false;
  if (selector == 10) {
    const int mode = payload[0];
    if (std::any_of(payload.begin() + 1, payload.end(), [](std::uint8_t b) { return b != 0; })) return false;
    if (mode != 0 && mode != 1 && mode != 2 && mode != 4 && mode != 8 && mode != 16) return false;
    state.follow_mode = mode;
    return true;
  }
  const auto text = text_of(payload);
  if (!text) return false;
  if (selector >= 1 && selector <= 7) {
    const std::string word = feature_words[selector - 1];
    if (*text == word + "_ON") return state.features[selector - 1] = true, true;
    if (*text == word + "_OFF") return state.features[selector - 1] = false, true;
    return false;
  }
  if (selector == 8) {
    for (int mode = 0; mode <= 2; ++mode) {
      if (*text == "Portrait_Screen_" + std::to_string(mode)) {
        state.portrait_screen = mode;
        return true;
      }
    }
    return false;
  }
  return client_settings(*text);
}

bool vendor_protocol::client_settings(const std::string &text) {
  if (text == "default") {
    const int resets = state.factory_resets;
    state = vendor_state_s{};
    state.factory_resets = resets + 1;
    return true;
  }
  if (text == "stop") {
    state.moving.clear();
    state.move_speed = 0;
    return true;
  }
  struct switch_s {
    const char *word;
    bool vendor_state_s::*field;
  };
  static constexpr switch_s switches[] = {{"flip", &vendor_state_s::flip},
                                          {"mirror", &vendor_state_s::mirror},
                                          {"mute", &vendor_state_s::mute},
                                          {"sleep", &vendor_state_s::sleep},
                                          {"desktop", &vendor_state_s::desktop}};
  for (const auto &s : switches) {
    if (auto on = switch_of(text, s.word)) {
      state.*s.field = *on;
      return true;
    }
  }
  for (const char *direction : {"up", "down", "left", "right"}) {
    auto speed = parameter_of(text, std::string(direction) + " start");
    if (!speed) continue;
    if (*speed < 1 || *speed > 1000) return false;
    state.moving = direction;
    state.move_speed = *speed;
    return true;
  }
  return false;
}

std::optional<std::vector<std::uint8_t>> vendor_protocol::reply(int selector) const {
  const std::uint32_t length = control_length(selector);
  if (length == 0) return std::nullopt;
  std::vector<std::uint8_t> out(length, 0);
  auto flag = [&](bool on) -> std::uint8_t {
    return style == reply_style_e::ascii_digits ? (on ? '1' : '0') : (on ? 1 : 0);
  };
  if (selector >= 1 && selector <= 7) {
    const bool on = state.features[selector - 1];
    if (selector == 1 && ai_reply_as_text) {
      const std::string text = on ? "AI_ON" : "AI_OFF";
      std::memcpy(out.data(), text.data(), text.size());
    } else {
      out[0] = flag(on);
    }
  } else if (selector == 8) {
    out[0] = style == reply_style_e::ascii_digits ? static_cast<std::uint8_t>('0' + state.portrait_screen)
                                                  : static_cast<std::uint8_t>(state.portrait_screen);
  } else if (selector == 9) {
    const bool flags[5] = {state.flip, state.mirror, state.mute, state.sleep, state.desktop};
    for (int i = 0; i < 5; ++i) out[i] = flag(flags[i]);
  } else {
    out[0] = static_cast<std::uint8_t>(state.follow_mode);
  }
  return out;
}

}  // namespace sim_camera
