/*
 * Each draw call first counts the frame, then builds a key from the values behind the text,
 * renders the cached text image again when the key has changed, and blends that image into the
 * frame's top left corner. Counting comes before the switches are checked, so the rate and the
 * average are already current when a line is turned on. The switches are atomic; the counters, key
 * and image have no lock, so calls that touch them must not overlap.
 */
#include "core/av/osd_overlay.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace core::av {

QString osd_font_family() {
  // Runs once, on the first call; an empty name after a failed load is kept too, so the load is
  // not retried.
  static const QString family = [] {
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/resources/fonts/FZLTHJW_3.TTF"));
    if (id < 0) return QString();
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
  }();
  return family;
}

QStringList osd_text_lines(const QDateTime &now, int width, int height, int fps, double average_bytes, bool time_line,
                           bool info_line) {
  QStringList lines;
  if (time_line) lines << now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  if (info_line) {
    // 1280x720 at 30 FPS with an average of 51200 bytes gives 50.00 KB (divided by 1024) and
    // 12288.0 kbps (divided by 1000).
    lines << QStringLiteral("%1x%2 | %3 FPS | %4 | %5")
                 .arg(QString::number(width), QString::number(height), QString::number(fps),
                      QStringLiteral("%1 KB").arg(average_bytes / 1024.0, 0, 'f', 2),
                      QStringLiteral("%1 kbps").arg(8.0 * average_bytes * fps / 1000.0, 0, 'f', 1));
  }
  return lines;
}

// 1080 gives 30 and 480 gives 14 instead of 13; 1764 is the first height whose division would
// exceed 48.
int osd_pixel_size(int frame_height) { return frame_height >= 1764 ? 48 : std::max(14, frame_height / 36); }

osd_overlay::osd_overlay(clock_fn now_ms)
    : now_ms_(now_ms ? std::move(now_ms) : clock_fn([] { return QDateTime::currentMSecsSinceEpoch(); })) {}

void osd_overlay::count(const video_frame_s &frame, qint64 now) {
  if (window_start_ < 0) {
    window_start_ = now;
    window_frames_ = 1;
  } else {
    ++window_frames_;
    // The rate stays 0 until a window has lasted 1000 ms; 30 frames in 1001 ms give 29, as the
    // division truncates.
    if (now - window_start_ > 999) {
      fps_ = static_cast<int>(window_frames_ * 1000 / (now - window_start_));
      window_start_ = now;
      window_frames_ = 0;
    }
  }
  // A ring of the latest sizes: once full, the oldest is overwritten. Until then sample_count_
  // keeps the unfilled slots out of the average.
  size_samples_[next_sample_] = frame.encoded_size;
  next_sample_ = (next_sample_ + 1) % k_size_samples;
  sample_count_ = std::min(sample_count_ + 1, k_size_samples);
  qint64 sum = 0;
  for (int i = 0; i < sample_count_; ++i) sum += size_samples_[i];
  average_bytes_ = static_cast<double>(sum) / sample_count_;
}

void osd_overlay::render(qint64 now, int width, int height, bool time_line, bool info_line) {
  const QStringList lines =
      osd_text_lines(QDateTime::fromMSecsSinceEpoch(now), width, height, fps_, average_bytes_, time_line, info_line);
  const int pixel_size = osd_pixel_size(height);
  QFont font;
  font.setPixelSize(pixel_size);
  const QString family = osd_font_family();
  if (!family.isEmpty()) font.setFamily(family);

  const QFontMetrics metrics(font);
  int image_width = 0;
  for (const QString &line : lines) image_width = std::max(image_width, metrics.horizontalAdvance(line));
  const int line_height = metrics.height();
  const int gap = pixel_size / 4;
  const auto count = static_cast<int>(lines.size());
  const int image_height = count * line_height + (count - 1) * gap;

  // A zero side would make a null image, which QPainter cannot paint on.
  QImage image(std::max(1, image_width), std::max(1, image_height), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::white);
  int y = 0;
  for (const QString &line : lines) {
    painter.drawText(QRect(0, y, image_width, line_height), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += line_height + gap;
  }
  painter.end();
  text_image_ = image;
}

void osd_overlay::draw(video_frame_s &frame) {
  if (!is_valid_frame(frame)) return;
  const qint64 now = now_ms_();
  count(frame, now);

  const bool time_line = time_enabled.load();
  const bool info_line = info_enabled.load();
  if (!time_line && !info_line) return;

  QImage::Format image_format;
  switch (frame.format) {
    case pixel_format_rgba: image_format = QImage::Format_RGBA8888; break;
    // ARGB32 names a 32-bit value, which a little-endian machine stores as B, G, R, A.
    case pixel_format_bgra: image_format = QImage::Format_ARGB32; break;
    case pixel_format_rgb24: image_format = QImage::Format_RGB888; break;
    default: return;
  }

  // Whole seconds suffice for the time line: 5100 ms and 5900 ms both give 5 and can share one
  // image.
  const QString key = QStringLiteral("%1|%2x%3|%4|%5|%6%7")
                          .arg(QString::number(now / 1000), QString::number(frame.width), QString::number(frame.height),
                               QString::number(fps_), QString::number(average_bytes_, 'f', 1),
                               QString::number(time_line ? 1 : 0), QString::number(info_line ? 1 : 0));
  if (key != key_) {
    key_ = key;
    render(now, frame.width, frame.height, time_line, info_line);
  }

  // data() detaches, so pixels shared with another holder are copied before they are written.
  QImage target(reinterpret_cast<uchar *>(frame.data.data()), frame.width, frame.height, frame.stride, image_format);
  const int margin = osd_pixel_size(frame.height) / 4;
  QPainter painter(&target);
  painter.drawImage(QPoint(margin, margin), text_image_);
}

}  // namespace core::av
