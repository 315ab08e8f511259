#include "core/rec/write_frame_image.h"

#include <QFile>

#include <cstring>
#include <memory>

#include "core/errors/error_code.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace core::rec {
namespace {

struct codec_context_deleter {
  void operator()(AVCodecContext *ctx) const { avcodec_free_context(&ctx); }
};
struct frame_deleter {
  void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct packet_deleter {
  void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct scaler_deleter {
  void operator()(SwsContext *sws) const { sws_freeContext(sws); }
};

// The frame as tightly packed R, G, B, A rows (stride width * 4), whatever its source format.
av::video_frame_s to_rgba(const av::video_frame_s &frame) {
  if (frame.format == av::pixel_format_rgba) return frame;
  av::video_frame_s out = frame;
  out.format = av::pixel_format_rgba;
  out.stride = frame.width * 4;
  out.data = av::padded_frame_buffer(static_cast<qsizetype>(out.stride) * frame.height);
  const int src_bpp = av::bytes_per_pixel(frame.format);
  for (int y = 0; y < frame.height; ++y) {
    const auto *src =
        reinterpret_cast<const unsigned char *>(frame.data.constData()) + static_cast<qsizetype>(y) * frame.stride;
    auto *dst = reinterpret_cast<unsigned char *>(out.data.data()) + static_cast<qsizetype>(y) * out.stride;
    for (int x = 0; x < frame.width; ++x, src += src_bpp, dst += 4) {
      if (frame.format == av::pixel_format_bgra) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = src[3];
      } else {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        dst[3] = 255;
      }
    }
  }
  return out;
}

}  // namespace

int write_frame_image(const av::video_frame_s &frame, const QString &path, bool png) {
  if (!av::is_valid_frame(frame)) return video_format_unsupported;
  const av::video_frame_s rgba = to_rgba(frame);
  if (!av::is_valid_frame(rgba)) return video_format_unsupported;

  const AVCodec *codec = avcodec_find_encoder(png ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG);
  if (!codec) return encoder_not_found;

  std::unique_ptr<AVCodecContext, codec_context_deleter> ctx(avcodec_alloc_context3(codec));
  if (!ctx) return encoder_open_failed;
  ctx->width = rgba.width;
  ctx->height = rgba.height;
  ctx->time_base = AVRational{1, 25};
  if (png) {
    ctx->pix_fmt = AV_PIX_FMT_RGB24;
  } else {
    // Full-range YUV at a fixed high quality: the same picture always gives the same bytes.
    ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = 2;
  }
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return encoder_open_failed;

  std::unique_ptr<AVFrame, frame_deleter> picture(av_frame_alloc());
  if (!picture) return encoder_open_failed;
  picture->format = ctx->pix_fmt;
  picture->width = ctx->width;
  picture->height = ctx->height;
  if (av_frame_get_buffer(picture.get(), 32) < 0) return encoder_open_failed;

  std::unique_ptr<SwsContext, scaler_deleter> scaler(sws_getContext(rgba.width, rgba.height, AV_PIX_FMT_RGBA,
                                                                    ctx->width, ctx->height, ctx->pix_fmt, SWS_BILINEAR,
                                                                    nullptr, nullptr, nullptr));
  if (!scaler) return encoder_open_failed;

  // The scaler reads past the last pixel of a row: a frame without room after its last row is
  // read from a padded copy.
  QByteArray staging;
  int stride = 0;
  const uint8_t *src_planes[1] = {av::padded_pixels(rgba, staging, &stride)};
  const int src_strides[1] = {stride};
  if (sws_scale(scaler.get(), src_planes, src_strides, 0, rgba.height, picture->data, picture->linesize) !=
      rgba.height) {
    return encode_write_failed;
  }
  picture->pts = 0;

  std::unique_ptr<AVPacket, packet_deleter> packet(av_packet_alloc());
  if (!packet) return encode_write_failed;
  if (avcodec_send_frame(ctx.get(), picture.get()) < 0) return encode_write_failed;
  if (avcodec_receive_packet(ctx.get(), packet.get()) < 0) return encode_write_failed;

  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return file_create_failed;
  const qint64 written = file.write(reinterpret_cast<const char *>(packet->data), static_cast<qint64>(packet->size));
  // A short write (a full disk) must not pass for a saved snapshot.
  if (written != packet->size || !file.flush()) return file_create_failed;
  file.close();
  return file.error() == QFileDevice::NoError ? ok : file_create_failed;
}

}  // namespace core::rec
