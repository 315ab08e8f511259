/*
 * Wraps swscale for a same-size conversion to RGBA and sizes the buffer that receives it.
 */
#include "core/capture/rgba_conversion.h"

#include "core/av/video_frame.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace core::av {

static_assert(frame_padding >= AV_INPUT_BUFFER_PADDING_SIZE, "frames carry FFmpeg's padding");

SwsContext *make_rgba_converter(int width, int height, int source_format) {
  return sws_getContext(width, height, static_cast<AVPixelFormat>(source_format), width, height, AV_PIX_FMT_RGBA,
                        SWS_BILINEAR, nullptr, nullptr, nullptr);
}

qsizetype rgba_frame_bytes(int width, int height) {
  const int bytes = av_image_get_buffer_size(AV_PIX_FMT_RGBA, width, height, 1);
  // For 1920 x 1080 this is 1920 x 1080 x 4 = 8294400 bytes plus frame_padding; FFmpeg's negative
  // error becomes 0.
  return bytes > 0 ? static_cast<qsizetype>(bytes) + frame_padding : 0;
}

int convert_to_rgba(SwsContext *converter, const AVFrame *source, int width, int height, uint8_t *pixels) {
  // Packed RGBA has a single plane, so the other three stay null with stride 0.
  uint8_t *planes[4] = {pixels, nullptr, nullptr, nullptr};
  const int strides[4] = {width * 4, 0, 0, 0};
  return sws_scale(converter, source->data, source->linesize, 0, height, planes, strides);
}

}  // namespace core::av
