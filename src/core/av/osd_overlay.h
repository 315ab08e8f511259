// On-screen text for published frames: a date and time line and a line with the picture size,
// the measured frame rate and the camera stream's average packet size and data rate. The text
// is rendered into a cached transparent image that is rebuilt only when its content can change.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

#include "core/av/video_frame.h"

namespace core::av {

// Font family of every overlay, loaded once from the application font resource; empty when the
// resource is missing or names no family (the default family is used then).
QString osd_font_family();

// The overlay's text lines for the given values, in drawing order.
QStringList osd_text_lines(const QDateTime &now, int width, int height, int fps, double average_bytes, bool time_line,
                           bool info_line);

// Pixel size of the text for a frame of the given height; the margin and line gap are a quarter of it.
int osd_pixel_size(int frame_height);

class osd_overlay {
 public:
  using clock_fn = std::function<qint64()>;  // ms since the epoch

  explicit osd_overlay(clock_fn now_ms = {});

  // Updates the counters and, when a line is switched on, draws the text into the frame's own
  // bytes (detached first). Invalid frames are left alone.
  void draw(video_frame_s &frame);

  std::atomic<bool> time_enabled{false};
  std::atomic<bool> info_enabled{false};

  int fps() const { return fps_; }
  double average_bytes() const { return average_bytes_; }
  const QString &key() const { return key_; }
  const QImage &text_image() const { return text_image_; }

 private:
  static constexpr int k_size_samples = 30;

  void count(const video_frame_s &frame, qint64 now);
  void render(qint64 now, int width, int height, bool time_line, bool info_line);

  clock_fn now_ms_;
  qint64 window_start_ = -1;
  int window_frames_ = 0;
  int fps_ = 0;
  qint64 size_samples_[k_size_samples] = {};
  int sample_count_ = 0;
  int next_sample_ = 0;
  double average_bytes_ = 0;
  QString key_;
  QImage text_image_;
};

}  // namespace core::av
