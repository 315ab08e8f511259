// The sound half of the recording encoder: the audio codec and resampler, the alignment of each
// block with the shared timeline and the FIFO that cuts the samples into encoder frames.
#include "core/rec/ffmpeg_encoder.h"

#include <algorithm>
#include <cstring>

#include "core/errors/error_code.h"
#include "core/rec/encoder_codec_table.h"
#include "core/rec/encoder_util.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

namespace core::rec {
namespace {

// Capture timestamps tick in microseconds; av_rescale_q uses this base to turn them into sample
// counts.
constexpr AVRational microseconds{1, 1'000'000};
// Rescaled to samples before use: at 48000 Hz it becomes 7200.
constexpr int64_t alignment_tolerance_us = 150'000;

}  // namespace

// Builds stream, codec, resampler and frame in that order, from format_ and the input rate and
// channels, which must be set beforehand. An early return frees nothing here: whatever was built
// stays in the members.
int ffmpeg_encoder::open_audio(int codec_id) {
  if (input_channels_ != 1 && input_channels_ != 2) return video_format_unsupported;
  const AVCodec *codec = avcodec_find_encoder(static_cast<AVCodecID>(codec_id));
  if (!codec) return audio_encoder_not_found;
  audio_stream_ = avformat_new_stream(format_, nullptr);
  if (!audio_stream_) return audio_encoder_open_failed;
  audio_codec_ = avcodec_alloc_context3(codec);
  if (!audio_codec_) return audio_encoder_open_failed;

  AVCodecContext *c = audio_codec_;
  c->sample_rate = input_sample_rate_;
  // One tick is one sample, so audio_pts_ can be a plain sample count: a frame of 1024 samples
  // moves it by 1024.
  c->time_base = AVRational{1, input_sample_rate_};
  av_channel_layout_default(&c->ch_layout, input_channels_);
  c->bit_rate = 128'000;
  AVDictionary *options = nullptr;
  if (codec->id == AV_CODEC_ID_AAC) {
    c->profile = FF_PROFILE_AAC_LOW;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    if (std::strcmp(codec->name, "aac") == 0) av_dict_set(&options, "aac_coder", "2", 0);  // the fast coder
  } else {
    c->sample_fmt = AV_SAMPLE_FMT_S16P;
  }
  // Such containers keep the codec's setup data in their header instead of in the packets, and the
  // encoder has to know this before it is opened.
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int opened = open_codec(c, codec, &options);
  av_dict_free(&options);
  if (opened < 0) {
    qCWarning(encoder_log) << "audio avcodec_open2 failed:" << opened << ffmpeg_error_text(opened);
    return audio_encoder_open_failed;
  }
  if (avcodec_parameters_from_context(audio_stream_->codecpar, c) < 0) return audio_encoder_open_failed;
  // Only a hint: writing the container's header may replace it with another time base.
  audio_stream_->time_base = AVRational{1, input_sample_rate_};

  // Rate and layout are the same on both sides, so only the sample format changes, from
  // interleaved 16-bit to the codec's planar one.
  if (swr_alloc_set_opts2(&resampler_, &c->ch_layout, c->sample_fmt, input_sample_rate_, &c->ch_layout,
                          AV_SAMPLE_FMT_S16, input_sample_rate_, 0, nullptr) < 0 ||
      !resampler_ || swr_init(resampler_) < 0) {
    return audio_resampler_failed;
  }

  audio_frame_ = av_frame_alloc();
  if (!audio_frame_) return audio_encoder_open_failed;
  // The codec sets frame_size when it is opened and leaves it at 0 if it accepts any length, hence
  // the fallback.
  const int samples = c->frame_size > 0 ? c->frame_size : (codec->id == AV_CODEC_ID_AAC ? 1024 : 1152);
  audio_frame_->format = c->sample_fmt;
  audio_frame_->sample_rate = c->sample_rate;
  audio_frame_->nb_samples = samples;
  if (av_channel_layout_copy(&audio_frame_->ch_layout, &c->ch_layout) < 0) return audio_encoder_open_failed;
  if (av_frame_get_buffer(audio_frame_, 0) < 0) return audio_encoder_open_failed;
  frame_size_ = samples;
  fifo_.clear();
  // Room for one encoder frame of 16-bit samples, 4096 bytes for 1024 stereo samples;
  // append_samples never fills past that.
  fifo_.reserve(static_cast<qsizetype>(input_channels_) * frame_size_ * 2);
  fifo_samples_ = 0;
  audio_pts_ = 0;

  info_.audio_encoder = QString::fromLatin1(codec->name);
  info_.audio_bit_rate = c->bit_rate;
  info_.sample_rate = c->sample_rate;
  info_.channels = c->ch_layout.nb_channels;
  info_.audio_frame_size = frame_size_;
  return 0;
}

// Passing null starts the encoder's flush. The encoder may hold packets back, so one frame sent
// can yield none or several.
int ffmpeg_encoder::send_audio(AVFrame *frame) {
  const int sent = avcodec_send_frame(audio_codec_, frame);
  if (sent < 0) {
    qCWarning(encoder_log) << "audio avcodec_send_frame failed:" << sent << ffmpeg_error_text(sent);
    return audio_encode_write_failed;
  }
  return write_packets(audio_codec_, audio_stream_, false, audio_encode_write_failed);
}

// The state checks come before validation, so a malformed block handed in while paused or closed
// still returns 0.
int ffmpeg_encoder::encode_audio(const av::audio_frame_s &block) {
  QMutexLocker locker(&lock_);
  if (!active_ || !audio_codec_ || !audio_enabled_ || paused_) return 0;
  const int64_t bytes_needed = static_cast<int64_t>(block.samples) * block.channels * 2;
  if (block.sample_rate != input_sample_rate_ || block.channels != input_channels_ || block.samples <= 0 ||
      block.data.size() < bytes_needed) {
    return video_format_unsupported;
  }
  const auto *samples = reinterpret_cast<const uint8_t *>(block.data.constData());
  int64_t t = block.timestamp_us;
  if (t < 0) return 0;
  // Zero counts as no timestamp: the samples go right behind those already queued, with no
  // alignment and without starting the timeline.
  if (t == 0) return append_samples(samples, block.samples, false);

  if (!timeline_started_) {
    timeline_origin_us_ = t;
    timeline_started_ = true;
  }
  const AVRational sound_base{1, input_sample_rate_};
  // Where the block belongs, in samples. At 48000 Hz, a block 2,000,000 us after the origin with
  // 500,000 us of pauses belongs at sample 72,000.
  const int64_t expected = av_rescale_q(t - timeline_origin_us_ - paused_total_us_, microseconds, sound_base);
  // Where the next sample would land: those already sent plus those waiting. With 71,680 sent and
  // 320 in the FIFO that is 72,000, just where the block above belongs.
  const int64_t written = audio_pts_ + fifo_samples_;
  const int64_t tolerance = av_rescale_q(alignment_tolerance_us, microseconds, sound_base);
  const audio_alignment_s alignment = align_audio_block(expected, written, tolerance, block.samples);
  if (alignment.silence > 0) {
    silence_filled_ += alignment.silence;
    if (const int result = append_samples(nullptr, alignment.silence, true); result != 0) return result;
  }
  trimmed_ += alignment.trim;
  const int64_t kept = block.samples - alignment.trim;
  if (kept <= 0) return 0;
  // Trimming cuts the block's start. For 480 stereo samples and a trim of 100, the pointer skips
  // 400 bytes and 380 samples are kept.
  return append_samples(samples + alignment.trim * input_channels_ * 2, kept, false);
}

// Tops the FIFO up to one frame, sends it and repeats. With frames of 1024 and 900 samples
// waiting, a block of 480 gives 124 to complete a frame and leaves 356 queued. For silence the
// pointer is not read and may be null.
int ffmpeg_encoder::append_samples(const uint8_t *samples, int64_t count, bool silence) {
  const int bytes_per_sample = input_channels_ * 2;
  while (count > 0) {
    const int64_t take = std::min<int64_t>(count, frame_size_ - fifo_samples_);
    const qsizetype bytes = static_cast<qsizetype>(take * bytes_per_sample);
    if (silence) {
      fifo_.append(bytes, '\0');
    } else {
      fifo_.append(reinterpret_cast<const char *>(samples), bytes);
      samples += bytes;
    }
    fifo_samples_ += static_cast<int>(take);
    count -= take;
    if (fifo_samples_ >= frame_size_) {
      if (const int result = convert_and_send_fifo_frame(false); result != 0) return result;
    }
  }
  return 0;
}

// Reads a whole frame from the FIFO even when flushing, so its bytes must already be there. The
// flag changes only the log text.
int ffmpeg_encoder::convert_and_send_fifo_frame(bool flushing) {
  // The encoder may still hold a reference to the last frame's buffer; this gives the frame its
  // own before it is overwritten.
  if (av_frame_make_writable(audio_frame_) < 0) return audio_encode_write_failed;
  const uint8_t *input[1] = {reinterpret_cast<const uint8_t *>(fifo_.constData())};
  const int converted = swr_convert(resampler_, audio_frame_->data, frame_size_, input, frame_size_);
  // Removed before the result is checked, so a failed conversion does not leave a full FIFO
  // behind.
  fifo_.remove(0, static_cast<qsizetype>(frame_size_) * input_channels_ * 2);
  const int accumulated = fifo_samples_;
  // A frame padded beyond its counted samples would go negative here: 300 minus 1024 is held at 0.
  fifo_samples_ = std::max(0, fifo_samples_ - frame_size_);
  if (converted < 0) {
    qCWarning(encoder_log) << (flushing ? "audio flush swr_convert failed:" : "audio swr_convert failed in FIFO:")
                           << converted << "need=" << frame_size_ << "accum=" << accumulated;
    return audio_encode_write_failed;
  }
  if (converted != frame_size_) {
    qCWarning(encoder_log) << (flushing ? "audio flush swr_convert produced" : "audio swr_convert produced")
                           << converted << "samples, expected" << frame_size_;
  }
  if (converted == 0) return 0;
  audio_frame_->nb_samples = converted;
  // The timestamp is the index of the frame's first sample, so it is taken before the count
  // advances.
  audio_frame_->pts = audio_pts_;
  audio_pts_ += converted;
  return send_audio(audio_frame_);
}

}  // namespace core::rec
