// One block of sound: interleaved signed 16-bit samples in machine order, shared like a frame.
#pragma once

#include <QByteArray>
#include <QMetaType>

namespace core::av {

struct audio_frame_s {
  int sample_rate = 0;
  int channels = 0;
  int samples = 0;  // sample frames per channel
  qint64 timestamp_us = 0;
  QByteArray data;  // at least samples * channels * 2 bytes
};

}  // namespace core::av

Q_DECLARE_METATYPE(core::av::audio_frame_s)
