/*
 * Encodes a computed moving ramp into a container file through FFmpeg. write_clip sets up the
 * muxer and encoder, writes the header, then draws one frame at a time and sends it to the
 * encoder, whose packets are drained into the file before the next frame is drawn. A null frame
 * then flushes the encoder ahead of the trailer. The FFmpeg objects belong to one local writer, so
 * an early return releases them, though a file already begun stays on disk.
 */
#include "media_clip.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <cstring>

namespace mediagen {

// The modulo keeps the result in 16..235, the nominal video luma range, so the ramp wraps as it
// moves. At width 320, x = 319 gives 16 + 200 = 216 in frame 0, and 16 + 220 % 220 = 16 in frame
// 5. A width of 1 divides by 1 instead of 0.
int ramp_luma(int x, int width, int frame) { return 16 + ((x * 200) / (width > 1 ? width - 1 : 1) + frame * 4) % 220; }

int ramp_blue_difference(int chroma_row, int chroma_rows) {
  return 96 + (chroma_row * 64) / (chroma_rows > 1 ? chroma_rows - 1 : 1);
}

namespace {

struct writer_s {
  AVFormatContext *output = nullptr;
  AVCodecContext *encoder = nullptr;
  AVFrame *frame = nullptr;
  AVPacket *packet = nullptr;
  AVStream *stream = nullptr;

  // The free calls accept null, so this works however far the setup got. The file handle hangs off
  // the output context and must be closed before that context is freed.
  ~writer_s() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    if (output) {
      if (output->pb && !(output->oformat->flags & AVFMT_NOFILE)) avio_closep(&output->pb);
      avformat_free_context(output);
    }
  }

  bool drain(std::string &error) {
    for (;;) {
      int ret = avcodec_receive_packet(encoder, packet);
      // EAGAIN means the encoder wants another frame, EOF that a flush has finished; both end the
      // drain successfully.
      if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
      if (ret < 0) {
        error = "encoding failed";
        return false;
      }
      // Writing the header may change the stream's time base, so packet times are converted from
      // the encoder's units here.
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(output, packet) < 0) {
        error = "writing a packet failed";
        return false;
      }
    }
  }
};

}  // namespace

bool write_clip(const std::string &path, const clip_s &clip, std::string &error) {
  if (clip.width <= 0 || clip.height <= 0 || clip.fps <= 0 || clip.frames <= 0) {
    error = "clip sizes must be positive";
    return false;
  }
  writer_s w;
  if (avformat_alloc_output_context2(&w.output, nullptr, nullptr, path.c_str()) < 0 || !w.output) {
    error = "no container for " + path;
    return false;
  }
  const bool mjpeg = clip.codec == codec_e::mjpeg;
  const AVCodec *codec = mjpeg ? avcodec_find_encoder(AV_CODEC_ID_MJPEG) : avcodec_find_encoder_by_name("libx264");
  if (!codec) {
    error = mjpeg ? "no MJPEG encoder" : "no libx264 encoder";
    return false;
  }
  w.encoder = avcodec_alloc_context3(codec);
  w.stream = avformat_new_stream(w.output, nullptr);
  w.frame = av_frame_alloc();
  w.packet = av_packet_alloc();
  if (!w.encoder || !w.stream || !w.frame || !w.packet) {
    error = "out of memory";
    return false;
  }
  w.encoder->width = clip.width;
  w.encoder->height = clip.height;
  w.encoder->time_base = AVRational{1, clip.fps};
  w.encoder->framerate = AVRational{clip.fps, 1};
  w.encoder->pix_fmt = mjpeg ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
  w.encoder->thread_count = 1;
  if (mjpeg) {
    w.encoder->flags |= AV_CODEC_FLAG_QSCALE;
    w.encoder->global_quality = FF_QP2LAMBDA * 3;
  } else {
    // Every picture comes out for every packet, so a reader sees all of them.
    av_opt_set(w.encoder->priv_data, "tune", "zerolatency", 0);
    av_opt_set(w.encoder->priv_data, "preset", "veryfast", 0);
    w.encoder->gop_size = clip.fps;
  }
  // Must be set before the encoder is opened, because it moves the codec headers out of the
  // packets into extradata, which the parameter copy after opening passes to the muxer.
  if (w.output->oformat->flags & AVFMT_GLOBALHEADER) w.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(w.encoder, codec, nullptr) < 0) {
    error = "cannot open the encoder";
    return false;
  }
  avcodec_parameters_from_context(w.stream->codecpar, w.encoder);
  w.stream->time_base = w.encoder->time_base;
  w.stream->avg_frame_rate = AVRational{clip.fps, 1};
  if (!(w.output->oformat->flags & AVFMT_NOFILE) && avio_open(&w.output->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
    error = "cannot create " + path;
    return false;
  }
  if (avformat_write_header(w.output, nullptr) < 0) {
    error = "cannot write the container header";
    return false;
  }
  if (clip.leading_junk_packet) {
    static const char junk[64] = "not a picture: a reader that decodes this finds no format";
    if (av_new_packet(w.packet, sizeof junk) < 0) {
      error = "out of memory";
      return false;
    }
    std::memcpy(w.packet->data, junk, sizeof junk);
    w.packet->pts = w.packet->dts = 0;
    w.packet->duration = 1;
    av_packet_rescale_ts(w.packet, w.encoder->time_base, w.stream->time_base);
    w.packet->stream_index = w.stream->index;
    w.packet->flags |= AV_PKT_FLAG_KEY;
    if (av_interleaved_write_frame(w.output, w.packet) < 0) {
      error = "writing a packet failed";
      return false;
    }
  }
  // The junk packet occupies time 0, so pictures then start at 1: picture 0 gets pts 1, picture 1
  // gets pts 2.
  const int first = clip.leading_junk_packet ? 1 : 0;
  w.frame->width = clip.width;
  w.frame->height = clip.height;
  w.frame->format = w.encoder->pix_fmt;
  if (av_frame_get_buffer(w.frame, 0) < 0) {
    error = "out of memory";
    return false;
  }
  for (int i = 0; i < clip.frames; ++i) {
    // The encoder may still hold a reference to the last picture's buffer; this gives the frame a
    // buffer of its own before it is drawn over.
    if (av_frame_make_writable(w.frame) < 0) {
      error = "out of memory";
      return false;
    }
    for (int y = 0; y < clip.height; ++y) {
      uint8_t *row = w.frame->data[0] + static_cast<ptrdiff_t>(y) * w.frame->linesize[0];
      for (int x = 0; x < clip.width; ++x) row[x] = static_cast<uint8_t>(ramp_luma(x, clip.width, i));
    }
    // 4:2:0 chroma rounds up, so a height of 5 has 3 chroma rows.
    const int chroma_rows = (clip.height + 1) / 2;
    for (int y = 0; y < chroma_rows; ++y) {
      std::memset(w.frame->data[1] + static_cast<ptrdiff_t>(y) * w.frame->linesize[1],
                  ramp_blue_difference(y, chroma_rows), (clip.width + 1) / 2);
      std::memset(w.frame->data[2] + static_cast<ptrdiff_t>(y) * w.frame->linesize[2], 128, (clip.width + 1) / 2);
    }
    w.frame->pts = i + first;
    if (avcodec_send_frame(w.encoder, w.frame) < 0 || !w.drain(error)) {
      if (error.empty()) error = "encoding failed";
      return false;
    }
  }
  // The null frame makes the encoder release packets it still holds; they must reach the muxer
  // before the trailer.
  if (avcodec_send_frame(w.encoder, nullptr) < 0 || !w.drain(error)) return false;
  if (av_write_trailer(w.output) < 0) {
    error = "cannot finish the container";
    return false;
  }
  return true;
}

}  // namespace mediagen
