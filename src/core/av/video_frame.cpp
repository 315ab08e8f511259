/*
 * Checks that a frame's stride and byte count cover its declared size, and supplies its rows with
 * readable room behind them. An unknown format has 0 bytes per pixel, which is_valid_frame
 * rejects; padded_pixels relies on that check having passed.
 */
#include "core/av/video_frame.h"

#include <cstring>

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

QByteArray padded_frame_buffer(qsizetype bytes) { return QByteArray(bytes + frame_padding, Qt::Uninitialized); }

const uint8_t *padded_pixels(const video_frame_s &frame, QByteArray &staging, int *stride) {
  const int row_bytes = frame.width * bytes_per_pixel(frame.format);
  // Ends at the last row's pixels, not its stride, so unused bytes at the end of that row count
  // towards the padding.
  const qint64 last_row_end = static_cast<qint64>(frame.height - 1) * frame.stride + row_bytes;
  const auto *pixels = reinterpret_cast<const uint8_t *>(frame.data.constData());
  if (frame.data.size() - last_row_end >= frame_padding) {
    *stride = frame.stride;
    return pixels;
  }
  // Rounds up to a multiple of 32: a row of 1923 bytes takes 1952.
  const int padded_stride = (row_bytes + 31) & ~31;
  const qsizetype needed = static_cast<qsizetype>(padded_stride) * frame.height + frame_padding;
  // The buffer only grows, so later calls can reuse it; the returned pointer lies inside it and
  // holds until it is resized or destroyed.
  if (staging.size() < needed) staging.resize(needed);
  auto *out = reinterpret_cast<uint8_t *>(staging.data());
  for (int y = 0; y < frame.height; ++y) {
    std::memcpy(out + static_cast<qsizetype>(y) * padded_stride, pixels + static_cast<qsizetype>(y) * frame.stride,
                row_bytes);
  }
  *stride = padded_stride;
  return out;
}

}  // namespace core::av
