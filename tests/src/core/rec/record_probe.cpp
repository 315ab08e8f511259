/*
 * Opens a media file with libavformat and fills a probe_s in two passes. The first pass reads the
 * stream headers and picks the first video and the first sound stream. The second reads the
 * packets to the end, counting those of the picked streams and keeping the latest end time of
 * each. Packets are demuxed but not decoded, so damaged picture data inside a packet goes
 * unnoticed here.
 */
#include "record_probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>

namespace rec_test {

probe_s probe_recording(const QString &path) {
  probe_s probe;
  AVFormatContext *format = nullptr;
  // A failed open has already freed the context, so nothing is closed here; the next failure
  // leaves it open and has to close it.
  if (avformat_open_input(&format, path.toUtf8().constData(), nullptr, nullptr) < 0) return probe;
  if (avformat_find_stream_info(format, nullptr) < 0) {
    avformat_close_input(&format);
    return probe;
  }
  probe.opened = true;
  probe.streams = static_cast<int>(format->nb_streams);
  int video = -1, audio = -1;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters *parameters = format->streams[i]->codecpar;
    if (parameters->codec_type == AVMEDIA_TYPE_VIDEO && video < 0) {
      video = static_cast<int>(i);
      probe.video_codec = QString::fromUtf8(avcodec_get_name(parameters->codec_id));
      const char *pixel = av_get_pix_fmt_name(static_cast<AVPixelFormat>(parameters->format));
      probe.pixel_format = pixel ? QString::fromUtf8(pixel) : QString();
    } else if (parameters->codec_type == AVMEDIA_TYPE_AUDIO && audio < 0) {
      audio = static_cast<int>(i);
      probe.audio_codec = QString::fromUtf8(avcodec_get_name(parameters->codec_id));
    }
  }
  AVPacket *packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    const AVStream *stream = format->streams[packet->stream_index];
    // A packet ends at (pts + duration) * time base: 153088 + 512 at 1/15360 gives 10.0 s. A
    // packet without a time stamp counts as 0, which std::max then ignores.
    const double end =
        packet->pts == AV_NOPTS_VALUE
            ? 0
            : static_cast<double>(packet->pts + std::max<int64_t>(packet->duration, 0)) * av_q2d(stream->time_base);
    if (packet->stream_index == video) {
      // The index is taken before the count goes up, so the first video packet is 0.
      if (packet->flags & AV_PKT_FLAG_KEY) probe.key_packets << probe.video_packets;
      ++probe.video_packets;
      probe.video_seconds = std::max(probe.video_seconds, end);
    } else if (packet->stream_index == audio) {
      ++probe.audio_packets;
      probe.audio_seconds = std::max(probe.audio_seconds, end);
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return probe;
}

}  // namespace rec_test
