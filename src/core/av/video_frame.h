// One picture as it travels between the capture, the pipeline and every consumer. The pixel
// bytes are implicitly shared: copying a frame never copies pixels.
#pragma once

#include <QByteArray>
#include <QMetaType>

namespace core::av {

enum pixel_format_e : int {
  pixel_format_rgba = 1,   // R, G, B, A
  pixel_format_bgra = 2,   // B, G, R, A
  pixel_format_rgb24 = 3,  // R, G, B
};

struct video_frame_s {
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes from one row to the next
  int format = 0;  // pixel_format_e; anything else marks an invalid frame
  QByteArray data; // rows top first
  int encoded_size = 0;   // compressed packet the picture came from; 0 when unknown
  qint64 timestamp_us = 0;
};

// 4 for RGBA and BGRA, 3 for RGB24, 0 for any other code.
int bytes_per_pixel(int format);

// Positive size, a known format, a stride that holds a row and data that holds every row.
bool is_valid_frame(const video_frame_s &frame);

}  // namespace core::av

Q_DECLARE_METATYPE(core::av::video_frame_s)
