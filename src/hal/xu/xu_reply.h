// Decoding of the extension unit's replies. A reply is the control's whole payload; only its
// first bytes carry meaning. The camera answers either with raw values or with their ASCII
// digits, so both are accepted where the firmware is known to use them.
#pragma once

#include <optional>

#include <QByteArray>

#include "hal/xu_types.h"

namespace hal::xu {

// Selectors 1 to 7: '0'/0x00 off, '1'/0x01 on.
std::optional<bool> decode_state_byte(const QByteArray &reply);

// Selector 1 read back as text: up to the first zero byte, trimmed, "AI_ON" or "AI_OFF"
// anywhere in it, without regard to case; the ON test comes first.
std::optional<bool> decode_ai_text(const QByteArray &reply);

// Selector 8: 0x00..0x02 or '0'..'2'.
std::optional<portrait_screen_mode_e> decode_portrait_screen(const QByteArray &reply);

// Selector 9: at least five bytes, each '0'/0x00 or '1'/0x01.
std::optional<client_settings_status_s> decode_client_settings_status(const QByteArray &reply);

// Selector 10: a mode byte (0, 1, 2, 4, 8, 16) or one of the digits '0', '1', '2', '8'.
std::optional<follow_mode_e> decode_follow_mode(const QByteArray &reply);

}  // namespace hal::xu
