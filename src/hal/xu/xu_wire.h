// What goes on the wire to the vendor extension unit: the command texts of every selector.
// Texts travel as their ASCII characters without a terminating zero.
#pragma once

#include <cstdint>

#include <QByteArray>

#include "hal/xu_types.h"

namespace hal::xu {

struct feature_record_s {
  std::uint8_t selector;
  const char *on_text;
  const char *off_text;
  bool text_fallback;  // the state may come back as text instead of a byte
};

// The record of features 0 to 6; null for any other value.
const feature_record_s *feature_record(xu_feature_id_e feature);

QByteArray feature_command(const feature_record_s &record, bool on);

// Modes 1 and 2 select portrait screen 1 and 2; every other value is the normal picture.
QByteArray portrait_screen_command(portrait_screen_mode_e mode);

bool is_follow_mode(follow_mode_e mode);

// The selector-9 command text; empty when the parameter is out of range for the mode or the
// mode has no command.
QByteArray client_settings_command(client_settings_mode_e mode, int param);

}  // namespace hal::xu
