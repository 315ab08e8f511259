/*
 * Turns a format, a picture size or a sample position into encoder settings by plain rules without
 * stored state. The codec choice takes its encoder check as a function, so the same rules work
 * with or without asking FFmpeg.
 */
#include "core/rec/encoder_codec_table.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace core::rec {

codec_choice_s choose_codecs(record_format_e format, const std::function<bool(AVCodecID)> &has_encoder) {
  const auto pick = [&has_encoder](AVCodecID first, AVCodecID second) {
    // With neither encoder present the first codec is returned, so the failure shows up later,
    // when it is opened.
    return has_encoder(first) || !has_encoder(second) ? first : second;
  };
  codec_choice_s choice;
  switch (format) {
    case record_format_e::mp4:
    case record_format_e::mov:
      choice.container = format == record_format_e::mov ? "mov" : "mp4";
      choice.video = pick(AV_CODEC_ID_H264, AV_CODEC_ID_MPEG4);
      choice.audio = pick(AV_CODEC_ID_AAC, AV_CODEC_ID_MP3);
      break;
    case record_format_e::avi:
      choice.container = "avi";
      choice.video = pick(AV_CODEC_ID_MPEG4, AV_CODEC_ID_H264);
      choice.audio = pick(AV_CODEC_ID_MP3, AV_CODEC_ID_AAC);
      break;
  }
  return choice;
}

codec_choice_s choose_codecs(record_format_e format) {
  return choose_codecs(format, [](AVCodecID id) { return avcodec_find_encoder(id) != nullptr; });
}

int64_t video_bit_rate_for(int width, int height) {
  // Widened before multiplying, so large sizes do not overflow int. Only the area counts: 1080 x
  // 1920 gets 8 Mbit/s like 1920 x 1080.
  const int64_t pixels = static_cast<int64_t>(width) * height;
  if (pixels >= 3840 * 2160) return 20'000'000;
  if (pixels >= 1920 * 1080) return 8'000'000;
  if (pixels >= 1280 * 720) return 4'000'000;
  return 2'000'000;
}

int max_b_frames_for(AVCodecID codec, const char *encoder_name) {
  if (codec != AV_CODEC_ID_H264) return 1;
  return encoder_name && std::strcmp(encoder_name, "libx264") == 0 ? 1 : 0;
}

audio_alignment_s align_audio_block(int64_t expected, int64_t written, int64_t tolerance, int64_t samples) {
  audio_alignment_s alignment;
  // With a tolerance of 960, expected 48000 and written 47000 give 1000 samples of silence.
  // Written 49500 gives a trim of 1500, cut to 1024 for a block of that length.
  const int64_t diff = expected - written;
  if (diff >= tolerance) {
    alignment.silence = diff;
  } else if (diff <= -tolerance) {
    alignment.trim = std::min(-diff, samples);
  }
  return alignment;
}

}  // namespace core::rec
