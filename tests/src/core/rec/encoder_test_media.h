// Synthetic pictures and sound for the recording encoder's tests, pixel buffers that end right
// before an inaccessible page, and a reader of the written files.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "core/av/audio_frame.h"
#include "core/av/video_frame.h"

namespace enc_test {

// A still gradient with a small moving square (no scene cuts), tightly packed in the given format.
core::av::video_frame_s moving_picture(int width, int height, int format, int index, int64_t timestamp_us);
// One colour over the whole picture.
core::av::video_frame_s solid_picture(int width, int height, int format, uint8_t r, uint8_t g, uint8_t b);
// A 440 Hz tone, interleaved signed 16-bit; first_sample keeps the phase continuous.
core::av::audio_frame_s tone(int sample_rate, int channels, int samples, int64_t first_sample, int64_t timestamp_us);

struct stream_probe_s {
  bool present = false;
  std::string codec;  // FFmpeg's codec name: "h264", "mpeg4", "aac", "mp3"
  std::string pixel_format;
  int profile = -1;
  int width = 0, height = 0;
  int sample_rate = 0, channels = 0;
  int64_t bit_rate = 0;
  int packets = 0;
  double end_seconds = 0;  // latest packet end
};

struct file_probe_s {
  bool opened = false;
  std::string container;
  stream_probe_s video, audio;
  std::string x264_options;  // the settings text libx264 writes into the stream, empty without it
};

file_probe_s probe_file(const QString &path);

// Decodes every video picture of the file, in display order; for each, its size, whether it is a
// key frame and the mean of its Y, U and V planes.
struct decoded_picture_s {
  int width = 0, height = 0;
  bool key = false;
  double y = 0, u = 0, v = 0;
};
std::vector<decoded_picture_s> decode_pictures(const QString &path);

}  // namespace enc_test
