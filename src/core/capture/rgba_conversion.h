// The capture's conversion of a decoded camera picture into the tightly packed RGBA frame it
// delivers (stride width x 4), in a buffer with room for what the converter writes past the
// last row.
#pragma once

#include <QtGlobal>

#include <cstdint>

struct AVFrame;
struct SwsContext;

namespace core::av {

// Converter from width x height in `source_format` (an AVPixelFormat) to RGBA of the same size,
// bilinear; null when FFmpeg refuses the format. Freed with sws_freeContext.
SwsContext *make_rgba_converter(int width, int height, int source_format);

// Bytes of one delivered picture: `height` rows of width x 4 and the padding after the last row;
// 0 for a size FFmpeg cannot hold.
qsizetype rgba_frame_bytes(int width, int height);

// Converts every row of `source` into `pixels` (rgba_frame_bytes of the size, stride width x 4);
// the number of rows written, below 1 on failure.
int convert_to_rgba(SwsContext *converter, const AVFrame *source, int width, int height, uint8_t *pixels);

}  // namespace core::av
