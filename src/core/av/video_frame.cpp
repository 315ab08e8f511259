#include "core/av/video_frame.h"

namespace core::av {

int bytes_per_pixel(int format) {
  switch (format) {
    case pixel_format_rgba:
    case pixel_format_bgra: return 4;
    case pixel_format_rgb24: return 3;
    default: return 0;
  }
}

bool is_valid_frame(const video_frame_s &frame) {
  const int bpp = bytes_per_pixel(frame.format);
  if (frame.width <= 0 || frame.height <= 0 || frame.data.isEmpty() || bpp == 0) return false;
  if (static_cast<qint64>(frame.stride) < static_cast<qint64>(frame.width) * bpp) return false;
  return static_cast<qint64>(frame.data.size()) >= static_cast<qint64>(frame.height) * frame.stride;
}

}  // namespace core::av
