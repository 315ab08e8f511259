/*
 * Builds the synthetic pictures and sound an encoder is fed, and reads the written file back. The
 * generators share one layout: rows are packed without padding, so a frame's byte count is its
 * stride times its height. Both readers open the file through one owning pointer, which closes it
 * on every return path. One reader copies the stream headers and then walks the packets for counts
 * and end times; the other decodes one video stream and reduces each picture to its plane means. A
 * file that does not open gives an empty result instead of an error.
 */
#include "encoder_test_media.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

namespace enc_test {
namespace {

// Every format other than rgb24 gets four bytes with an opaque alpha, so the caller's step per
// pixel must match.
void put_pixel(char *out, int format, uint8_t r, uint8_t g, uint8_t b) {
  auto *p = reinterpret_cast<uint8_t *>(out);
  switch (format) {
    case core::av::pixel_format_bgra: p[0] = b, p[1] = g, p[2] = r, p[3] = 255; break;
    case core::av::pixel_format_rgb24: p[0] = r, p[1] = g, p[2] = b; break;
    default: p[0] = r, p[1] = g, p[2] = b, p[3] = 255; break;
  }
}

// The bytes are left uninitialized, so a caller has to write every pixel before the frame is used.
core::av::video_frame_s blank_frame(int width, int height, int format) {
  core::av::video_frame_s frame;
  frame.width = width;
  frame.height = height;
  frame.format = format;
  frame.stride = width * core::av::bytes_per_pixel(format);
  frame.data = QByteArray(static_cast<qsizetype>(frame.stride) * height, Qt::Uninitialized);
  return frame;
}

}  // namespace

core::av::video_frame_s moving_picture(int width, int height, int format, int index, int64_t timestamp_us) {
  core::av::video_frame_s frame = blank_frame(width, height, format);
  const int bpp = core::av::bytes_per_pixel(format);
  // A still gradient with a small square moving across it, as a camera on a quiet room sees.
  const int square = std::max(8, height / 8);
  // The square moves 4 pixels per index and wraps before it leaves the picture: at 320x240 it is
  // 30 wide, so index 73 gives 292 % 290 = 2. The lower bound of 1 avoids a modulo by zero when
  // the picture is no wider than the square.
  const int left = (index * 4) % std::max(1, width - square);
  const int top = height / 3;
  for (int y = 0; y < height; ++y) {
    char *row = frame.data.data() + static_cast<qsizetype>(y) * frame.stride;
    for (int x = 0; x < width; ++x) {
      const bool inside = x >= left && x < left + square && y >= top && y < top + square;
      put_pixel(row + x * bpp, format, inside ? 240 : static_cast<uint8_t>(x * 255 / width),
                inside ? 200 : static_cast<uint8_t>(y * 255 / height), inside ? 40 : 128);
    }
  }
  frame.timestamp_us = timestamp_us;
  return frame;
}

core::av::video_frame_s solid_picture(int width, int height, int format, uint8_t r, uint8_t g, uint8_t b) {
  core::av::video_frame_s frame = blank_frame(width, height, format);
  const int bpp = core::av::bytes_per_pixel(format);
  // Stepping through the buffer as one run of pixels works only because rows have no padding. The
  // timestamp is left for the caller to set.
  for (qsizetype i = 0; i < frame.data.size(); i += bpp) put_pixel(frame.data.data() + i, format, r, g, b);
  return frame;
}

core::av::audio_frame_s tone(int sample_rate, int channels, int samples, int64_t first_sample, int64_t timestamp_us) {
  core::av::audio_frame_s block;
  block.sample_rate = sample_rate;
  block.channels = channels;
  block.samples = samples;
  block.timestamp_us = timestamp_us;
  block.data = QByteArray(static_cast<qsizetype>(samples) * channels * 2, Qt::Uninitialized);
  auto *out = reinterpret_cast<int16_t *>(block.data.data());
  for (int i = 0; i < samples; ++i) {
    // The phase depends on the absolute sample number, so a block whose first_sample is the
    // previous block's end continues the wave without a jump.
    const double phase = 2.0 * M_PI * 440.0 * static_cast<double>(first_sample + i) / sample_rate;
    const auto value = static_cast<int16_t>(8000.0 * std::sin(phase));
    for (int c = 0; c < channels; ++c) out[i * channels + c] = value;
  }
  return block;
}

namespace {

struct input_closer {
  void operator()(AVFormatContext *format) const { avformat_close_input(&format); }
};
using input_ptr = std::unique_ptr<AVFormatContext, input_closer>;

input_ptr open_input(const QString &path) {
  AVFormatContext *format = nullptr;
  // On failure FFmpeg frees the context itself, so the owning pointer takes over only after a
  // successful open.
  if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) return nullptr;
  input_ptr input(format);
  if (avformat_find_stream_info(format, nullptr) < 0) return nullptr;
  return input;
}

// Searches the raw file bytes for the text x264 embeds in the stream. The result starts at
// "options: " and is empty if the file cannot be read or either marker is absent.
std::string x264_options_in(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  const qsizetype at = bytes.indexOf("x264 - core");
  if (at < 0) return {};
  const qsizetype options = bytes.indexOf("options: ", at);
  if (options < 0) return {};
  // The embedded text ends at a NUL byte; if there is none, the rest of the file is taken.
  const qsizetype end = bytes.indexOf('\0', options);
  return bytes.mid(options, end < 0 ? -1 : end - options).toStdString();
}

}  // namespace

file_probe_s probe_file(const QString &path) {
  file_probe_s probe;
  input_ptr input = open_input(path);
  if (!input) return probe;
  probe.opened = true;
  probe.container = input->iformat->name;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream *stream = input->streams[i];
    const AVCodecParameters *par = stream->codecpar;
    // Streams that are neither video nor sound are skipped. If a file had several of one kind, the
    // header fields would be the last one's while packets would add up over them.
    stream_probe_s *s = par->codec_type == AVMEDIA_TYPE_VIDEO   ? &probe.video
                        : par->codec_type == AVMEDIA_TYPE_AUDIO ? &probe.audio
                                                                : nullptr;
    if (!s) continue;
    s->present = true;
    s->codec = avcodec_get_name(par->codec_id);
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      const char *name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format));
      s->pixel_format = name ? name : "";
    }
    s->profile = par->profile;
    s->width = par->width;
    s->height = par->height;
    s->sample_rate = par->sample_rate;
    s->channels = par->ch_layout.nb_channels;
    s->bit_rate = par->bit_rate;
  }
  AVPacket *packet = av_packet_alloc();
  while (av_read_frame(input.get(), packet) >= 0) {
    const AVStream *stream = input->streams[packet->stream_index];
    stream_probe_s *s = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO   ? &probe.video
                        : stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO ? &probe.audio
                                                                             : nullptr;
    if (s) {
      ++s->packets;
      const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (pts != AV_NOPTS_VALUE) {
        // Packets come in decoding order, so with B-frames the last one read need not end last;
        // hence the maximum. In a 1/10 s time base, pts 29 with duration 1 ends at 3.0 seconds.
        s->end_seconds =
            std::max(s->end_seconds, static_cast<double>(pts + packet->duration) * av_q2d(stream->time_base));
      }
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  probe.x264_options = x264_options_in(path);
  return probe;
}

std::vector<decoded_picture_s> decode_pictures(const QString &path) {
  std::vector<decoded_picture_s> pictures;
  input_ptr input = open_input(path);
  if (!input) return pictures;
  const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return pictures;
  const AVCodecParameters *par = input->streams[index]->codecpar;
  const AVCodec *decoder = avcodec_find_decoder(par->codec_id);
  AVCodecContext *context = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(context, par);
  if (avcodec_open2(context, decoder, nullptr) < 0) {
    avcodec_free_context(&context);
    return pictures;
  }
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  // Averages one plane of 8-bit samples. Rows are found through linesize, which may exceed the
  // width, so padding stays out of the mean.
  const auto plane_mean = [](const AVFrame *f, int plane, int w, int h) {
    double sum = 0;
    for (int y = 0; y < h; ++y) {
      const uint8_t *row = f->data[plane] + static_cast<ptrdiff_t>(y) * f->linesize[plane];
      for (int x = 0; x < w; ++x) sum += row[x];
    }
    return sum / (static_cast<double>(w) * h);
  };
  // One packet can yield no picture or several, so this receives until the decoder has nothing
  // more to give.
  const auto drain = [&] {
    while (avcodec_receive_frame(context, frame) >= 0) {
      decoded_picture_s p;
      p.width = frame->width;
      p.height = frame->height;
      p.key = frame->key_frame != 0;
      p.y = plane_mean(frame, 0, frame->width, frame->height);
      // Chroma planes are taken as half size in both directions, rounded up: a width of 333 gives
      // 167 columns.
      p.u = plane_mean(frame, 1, (frame->width + 1) / 2, (frame->height + 1) / 2);
      p.v = plane_mean(frame, 2, (frame->width + 1) / 2, (frame->height + 1) / 2);
      pictures.push_back(p);
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(input.get(), packet) >= 0) {
    if (packet->stream_index == index && avcodec_send_packet(context, packet) >= 0) drain();
    av_packet_unref(packet);
  }
  // A null packet switches the decoder to flushing. Without it the pictures it still holds back
  // for reordering would be missing from the end.
  avcodec_send_packet(context, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return pictures;
}

}  // namespace enc_test
