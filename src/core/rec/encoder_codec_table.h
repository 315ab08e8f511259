// The recording encoder's choices that depend on nothing but their inputs: container and codecs
// of a record format, video bit rate of a picture size, and how one audio block meets the samples
// already written.
#pragma once

#include <cstdint>
#include <functional>

#include "core/rec/record_types.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace core::rec {

struct codec_choice_s {
  const char *container = "mp4";  // FFmpeg's short name of the muxer
  AVCodecID video = AV_CODEC_ID_H264;
  AVCodecID audio = AV_CODEC_ID_AAC;
};

// mp4 and mov: H.264 (else MPEG-4 Part 2) with AAC (else MP3); avi: MPEG-4 Part 2 (else H.264)
// with MP3 (else AAC); any other value: mp4 with H.264 and AAC. has_encoder tells which codecs
// the FFmpeg build can encode.
codec_choice_s choose_codecs(record_format_e format, const std::function<bool(AVCodecID)> &has_encoder);

// The same, asking FFmpeg for each codec's default encoder.
codec_choice_s choose_codecs(record_format_e format);

// 20 Mbit/s from 3840 x 2160 pixels, 8 from 1920 x 1080, 4 from 1280 x 720, else 2.
int64_t video_bit_rate_for(int width, int height);

// B-frames an encoder may use: H.264 only through libx264 (one), other H.264 encoders none,
// every other codec one.
int max_b_frames_for(AVCodecID codec, const char *encoder_name);

struct audio_alignment_s {
  int64_t silence = 0;  // samples of silence to write before the block
  int64_t trim = 0;     // samples to drop from the front of the block
};

// expected: the block's position on the timeline; written: samples already written or queued;
// tolerance: the largest difference left alone; samples: the block's length.
audio_alignment_s align_audio_block(int64_t expected, int64_t written, int64_t tolerance, int64_t samples);

}  // namespace core::rec
