/*
 * Takes one pass over the interleaved samples, all channels together, gathering the sum of squares
 * for the level and the largest magnitude for the clipping flag.
 */
#include "core/av/audio_level.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace core::av {

audio_level_s audio_level(const audio_frame_s &frame) {
  if (frame.sample_rate <= 0 || frame.channels <= 0 || frame.samples <= 0) return {};
  const qint64 count = static_cast<qint64>(frame.channels) * frame.samples;
  if (frame.data.size() < count * 2) return {};
  const char *bytes = frame.data.constData();
  double sum = 0.0;
  int peak = 0;
  for (qint64 i = 0; i < count; ++i) {
    int16_t sample;
    std::memcpy(&sample, bytes + i * 2, sizeof sample);
    const int magnitude = std::abs(static_cast<int>(sample));
    peak = std::max(peak, magnitude);
    sum += static_cast<double>(sample) * sample;
  }
  const double rms = std::sqrt(sum / static_cast<double>(count)) / 32767.0;
  // A block holding only -32768 gives 32768 / 32767, just above 1, hence the clamp.
  return {static_cast<float>(std::clamp(rms, 0.0, 1.0)), peak > 32699};
}

}  // namespace core::av
