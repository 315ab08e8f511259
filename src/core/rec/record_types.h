// The recording vocabulary the device manager's interface carries.
#pragma once

#include <QMetaType>

namespace core::rec {

enum class record_format_e : int { mp4 = 0, avi = 1, mov = 2 };

enum class record_state_e : int { idle = 0, recording = 1, paused = 2 };

struct record_audio_config_s {
  bool enabled = false;
  int sample_rate = 48000;
  int channels = 2;
};

}  // namespace core::rec

Q_DECLARE_METATYPE(core::rec::record_format_e)
Q_DECLARE_METATYPE(core::rec::record_state_e)
