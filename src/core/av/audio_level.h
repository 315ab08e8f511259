// The loudness of one sound block, for the microphone level button.
#pragma once

#include "core/av/audio_frame.h"

namespace core::av {

struct audio_level_s {
  float level = 0.0f;     // root mean square over 32767, 0..1
  bool clipping = false;  // a sample reached beyond 32699 in magnitude
};

// (0, false) for a block that is empty, malformed or shorter than it claims.
audio_level_s audio_level(const audio_frame_s &frame);

}  // namespace core::av
