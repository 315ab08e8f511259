// One picture as it travels between the capture, the pipeline and every consumer. The pixel
// bytes are implicitly shared: copying a frame never copies pixels.
#pragma once

#include <QByteArray>
#include <QMetaType>

#include <cstdint>

namespace core::av {

enum pixel_format_e : int {
  pixel_format_rgba = 1,   // R, G, B, A
  pixel_format_bgra = 2,   // B, G, R, A
  pixel_format_rgb24 = 3,  // R, G, B
};

struct video_frame_s {
  int width = 0;
  int height = 0;
  int stride = 0;        // bytes from one row to the next
  int format = 0;        // pixel_format_e; anything else marks an invalid frame
  QByteArray data;       // rows top first
  int encoded_size = 0;  // compressed packet the picture came from; 0 when unknown
  qint64 timestamp_us = 0;
};

// 4 for RGBA and BGRA, 3 for RGB24, 0 for any other code.
int bytes_per_pixel(int format);

// Positive size, a known format, a stride that holds a row and data that holds every row.
bool is_valid_frame(const video_frame_s &frame);

// FFmpeg's converters read and write whole vectors, past the last pixel of a row: a buffer they
// touch holds this many bytes after its last row (FFmpeg's input padding).
constexpr int frame_padding = 64;

// Uninitialised room for `bytes` bytes of pixels followed by the padding.
QByteArray padded_frame_buffer(qsizetype bytes);

// The frame's rows as a converter may read them: the frame's own bytes when the padding follows
// its last row, else a copy into `staging` (rows of a multiple of 32 bytes, then the padding).
// *stride is the returned rows' stride. The frame must be valid.
const uint8_t *padded_pixels(const video_frame_s &frame, QByteArray &staging, int *stride);

}  // namespace core::av

Q_DECLARE_METATYPE(core::av::video_frame_s)
