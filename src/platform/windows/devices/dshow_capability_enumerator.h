// A camera's capture formats as its DirectShow capture pin offers them: picture sizes, the
// compression of each (MJPEG, H.264, YUY2, other) and frame rates; which compressed format to
// ask FFmpeg for; setting the pin to MJPEG before capture; and the fixed support record of the
// three standard sizes.
#pragma once

#include <QList>
#include <QSet>
#include <QSize>
#include <QString>

#include <array>

#include "platform/capture_devices.h"

namespace platform {

struct video_capability_s {
  int width = 0;
  int height = 0;
  int kind = 3;           // 0 MJPEG, 1 H.264, 2 YUY2, 3 any other subtype
  int min_fps = 0;        // from the longest frame interval; 0 when the range gives none
  int max_fps = 0;        // from the shortest frame interval; 0 when the range gives none
  QSet<int> frame_rates;  // the media type's own frame rate, when it has one

  bool supports_fps(int fps) const;
};

struct format_support_s {
  struct entry_s {
    QSize size;
    bool supported = false;
    bool fps30 = false;
    bool fps60 = false;
  };
  std::array<entry_s, 3> entries{{{QSize(3840, 2160)}, {QSize(1920, 1080)}, {QSize(1280, 720)}}};

  entry_s *entry_for(const QSize &size);
  const entry_s *entry_for(const QSize &size) const;
  const entry_s *entry_for(const video_capability_s &capability) const;
  // 0 when the size and frame rate (0 or less meaning 30) are supported; 1005 for a size that
  // is not, 1013 for a frame rate that is not.
  int validate(const QSize &size, int fps) const;
  QList<QSize> supported_sizes() const;
  QList<int> frame_rates_for(const QSize &size) const;
};

struct dshow_capability_enumerator_s {
  static bool enumerate_capabilities(const QString &friendly_name, QList<video_capability_s> &capabilities);
  static QString preferred_vcodec(const QString &friendly_name, const QSize &size, int fps);
  static bool set_capture_format_mjpeg(const QString &device_path, const QSize &size, int fps);
  static QList<resolution_info_s> list_resolutions(const QString &friendly_name);
  static format_support_s format_support_table(const QString &friendly_name);
};

// Frames per second of a DirectShow frame interval (100 ns units), to the nearest whole number.
int fps_of_interval(long long interval);

}  // namespace platform
