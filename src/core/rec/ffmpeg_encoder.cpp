// The recording encoder's file lifecycle (open, finish, release), its video half and its clock.
#include "core/rec/ffmpeg_encoder.h"

#include <QFileInfo>

#include <cstring>

#include "core/errors/error_code.h"
#include "core/rec/encoder_codec_table.h"
#include "core/rec/encoder_util.h"
#include "core/rec/run_on_mta.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace core::rec {
namespace {

// Time base of frame timestamps, used to rescale them to encoder ticks.
constexpr AVRational microseconds{1, 1'000'000};

AVPixelFormat scaler_format_of(int format) {
  switch (format) {
    case av::pixel_format_bgra: return AV_PIX_FMT_BGRA;
    case av::pixel_format_rgb24: return AV_PIX_FMT_RGB24;
    // Any other format value is read as RGBA, four bytes per pixel.
    default: return AV_PIX_FMT_RGBA;
  }
}

}  // namespace

ffmpeg_encoder::ffmpeg_encoder() : output_(default_mux_output()) {}

// Closes a recording that is still open, so its trailer is written. The error can only be logged
// here.
ffmpeg_encoder::~ffmpeg_encoder() {
  QMutexLocker locker(&lock_);
  const int result = finish_locked();
  if (result != 0) qCWarning(encoder_log) << "recording closed at destruction with error" << result;
  fifo_ = QByteArray();
}

// Takes effect at the next open: a recording in progress keeps the output it pinned when it
// opened. Null selects the default output.
void ffmpeg_encoder::set_mux_output(std::shared_ptr<mux_output_i> output) {
  QMutexLocker locker(&lock_);
  output_ = output ? std::move(output) : default_mux_output();
}

int ffmpeg_encoder::open(const QString &path, record_format_e format, int width, int height, int fps) {
  return open(path, format, width, height, fps, false, 48000, 1);
}

int ffmpeg_encoder::open(const QString &path, record_format_e format, int width, int height, int fps, bool audio,
                         int sample_rate, int channels) {
  QMutexLocker locker(&lock_);
  const int result = open_locked(path, format, width, height, fps, audio, sample_rate, channels);
  // A failed open can stop at any step, and release frees whatever had been built by then.
  if (result != 0) release();
  return result;
}

// Expects lock_ to be held. The streams come first because the header describes them, then the
// file, then the header. active_ is set last, so a trailer is written only for a file that has its
// header.
int ffmpeg_encoder::open_locked(const QString &path, record_format_e format, int width, int height, int fps, bool audio,
                                int sample_rate, int channels) {
  // A recording still open is finished first. Its error is logged and does not fail the new one.
  if (active_ || format_) {
    const int previous = finish_locked();
    if (previous != 0) qCWarning(encoder_log) << "previous recording closed with error" << previous;
  }
  // A sample rate or channel count below 1 turns sound off instead of failing the open.
  audio_enabled_ = audio && sample_rate > 0 && channels > 0;
  input_sample_rate_ = sample_rate < 1 ? 48000 : sample_rate;
  input_channels_ = channels < 1 ? 1 : channels;
  fps_ = fps < 1 ? 30 : fps;
  timeline_origin_us_ = 0;
  timeline_started_ = false;
  paused_total_us_ = 0;
  pause_start_us_ = 0;
  silence_filled_ = 0;
  trimmed_ = 0;
  accumulated_ms_ = 0;
  info_ = encoder_info_s{};

  const codec_choice_s choice = choose_codecs(format);
  info_.container = QString::fromLatin1(choice.container);
  const QByteArray file = QFileInfo(path).absoluteFilePath().toUtf8();
  if (avformat_alloc_output_context2(&format_, nullptr, choice.container, file.constData()) < 0 || !format_) {
    format_ = nullptr;
    return encoder_open_failed;
  }
  if (const int result = open_video(choice.video, width, height); result != 0) return result;
  if (audio_enabled_) {
    if (const int result = open_audio(choice.audio); result != 0) return result;
  }
  // The same output object must open, write and close this file, even if set_mux_output is called
  // in between.
  file_output_ = output_;
  // Muxers with this flag do their own input and output and need no file handle. file_open_
  // records that there is one to close.
  if (!(format_->oformat->flags & AVFMT_NOFILE)) {
    if (file_output_->open(&format_->pb, file) < 0 || !format_->pb) return file_create_failed;
    file_open_ = true;
  }
  // The muxer may change the stream time bases here, which is why write_packets rescales each
  // packet.
  if (const int ret = avformat_write_header(format_, nullptr); ret < 0) {
    qCWarning(encoder_log) << "avformat_write_header failed:" << ret << ffmpeg_error_text(ret);
    return encoder_open_failed;
  }
  active_ = true;
  next_video_pts_ = 0;
  audio_pts_ = 0;
  paused_total_us_ = 0;
  paused_ = false;
  silence_filled_ = 0;
  trimmed_ = 0;
  accumulated_ms_ = 0;
  clock_.start();
  return 0;
}

int ffmpeg_encoder::open_video(int codec_id, int width, int height) {
  const AVCodec *codec = avcodec_find_encoder(static_cast<AVCodecID>(codec_id));
  if (!codec) return encoder_not_found;
  video_stream_ = avformat_new_stream(format_, nullptr);
  if (!video_stream_) return encoder_open_failed;
  video_codec_ = avcodec_alloc_context3(codec);
  if (!video_codec_) return encoder_open_failed;

  const bool libx264 = std::strcmp(codec->name, "libx264") == 0;
  AVCodecContext *c = video_codec_;
  c->width = width;
  c->height = height;
  // One tick is one frame slot, so at 30 fps a pts of 90 means three seconds.
  c->time_base = AVRational{1, fps_};
  c->framerate = AVRational{fps_, 1};
  // A key frame at least every two seconds: 60 frames at 30 fps.
  c->gop_size = 2 * fps_;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->max_b_frames = max_b_frames_for(codec->id, codec->name);
  c->bit_rate = video_bit_rate_for(width, height);
  // Containers with a global header need the codec's setup data outside the packets, and the flag
  // works only if set before the codec opens.
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  AVDictionary *options = nullptr;
  if (libx264) {
    av_dict_set(&options, "preset", "veryfast", 0);
    av_dict_set(&options, "crf", "23", 0);
    av_dict_set(&options, "profile", "main", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
  }
  const int opened = open_codec(c, codec, &options);
  // Opening leaves the options it did not use in the dictionary, so it is freed on success and on
  // failure.
  av_dict_free(&options);
  if (opened < 0) {
    qCWarning(encoder_log) << "video avcodec_open2 failed:" << opened << ffmpeg_error_text(opened);
    return encoder_open_failed;
  }
  // Copied after opening, because the encoder fills in its setup data only then.
  if (avcodec_parameters_from_context(video_stream_->codecpar, c) < 0) return encoder_open_failed;
  video_stream_->time_base = c->time_base;

  video_frame_ = av_frame_alloc();
  if (!video_frame_) return encoder_open_failed;
  video_frame_->format = c->pix_fmt;
  video_frame_->width = c->width;
  video_frame_->height = c->height;
  // One reusable picture buffer; each frame is scaled into it.
  if (av_frame_get_buffer(video_frame_, 32) < 0) return encoder_open_failed;
  scaler_ = sws_getContext(c->width, c->height, AV_PIX_FMT_RGBA, c->width, c->height, c->pix_fmt, SWS_BILINEAR, nullptr,
                           nullptr, nullptr);
  if (!scaler_) return encoder_open_failed;

  info_.video_encoder = QString::fromLatin1(codec->name);
  info_.width = c->width;
  info_.height = c->height;
  info_.fps = fps_;
  info_.video_bit_rate = c->bit_rate;
  info_.gop_size = c->gop_size;
  info_.max_b_frames = c->max_b_frames;
  return 0;
}

// Gives the frame a slot on the encoder's timeline, converts it to YUV 4:2:0 and encodes it.
// Frames that arrive while closed or paused, or that have no free slot, are skipped with 0, so 0
// does not prove that a picture was written.
int ffmpeg_encoder::encode_video_frame(const av::video_frame_s &frame) {
  QMutexLocker locker(&lock_);
  if (!active_ || !video_codec_ || paused_) return 0;
  if (!av::is_valid_frame(frame)) return video_format_unsupported;

  // A timestamp of 0 means none was given, and the frame simply takes the next free slot.
  int64_t pts = next_video_pts_;
  int64_t t = frame.timestamp_us;
  if (t < 0) return 0;
  if (t > 0) {
    if (!timeline_started_) {
      // The first positive timestamp becomes the zero point of the timeline.
      timeline_origin_us_ = t;
      timeline_started_ = true;
      t = 0;
    } else {
      t -= timeline_origin_us_;
    }
    // Time spent paused is cut out, so the picture continues without a gap. At 30 fps with origin
    // 5000000 and a pause of 2000000, timestamp 7100000 becomes 100000 us, which is pts 3.
    t -= paused_total_us_;
    if (t < 0) return 0;
    pts = av_rescale_q(t, microseconds, video_codec_->time_base);
  }
  // The encoder needs rising pts values. At 30 fps, frames at 100000 and 110000 us both round to
  // slot 3, so the second is dropped.
  if (pts < next_video_pts_) return 0;

  // The encoder may still hold a reference to the last picture, and writing into a shared buffer
  // would change it.
  if (av_frame_make_writable(video_frame_) < 0) return encode_write_failed;
  // A frame of another size or format gets a scaler of its own; the cached one is reused otherwise.
  scaler_ =
      sws_getCachedContext(scaler_, frame.width, frame.height, scaler_format_of(frame.format), video_codec_->width,
                           video_codec_->height, video_codec_->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!scaler_) return encode_write_failed;
  int stride = 0;
  const uint8_t *source = av::padded_pixels(frame, staging_, &stride);
  // The source formats are packed, so only the first plane is used.
  const uint8_t *planes[4] = {source, nullptr, nullptr, nullptr};
  const int strides[4] = {stride, 0, 0, 0};
  sws_scale(scaler_, planes, strides, 0, frame.height, video_frame_->data, video_frame_->linesize);
  video_frame_->pts = pts;
  const int result = send_video(video_frame_);
  // The slot counts as used only after success. A late frame moves past unused slots, leaving a
  // gap in the pts values instead of repeating pictures.
  if (result == 0) next_video_pts_ = pts + 1;
  return result;
}

// Null starts the flush: the encoder gives out the packets it held back and accepts no more
// frames. Draining after each send keeps room for the next one.
int ffmpeg_encoder::send_video(AVFrame *frame) {
  const int sent = avcodec_send_frame(video_codec_, frame);
  if (sent < 0) {
    qCWarning(encoder_log) << "video avcodec_send_frame failed:" << sent << ffmpeg_error_text(sent);
    return encode_write_failed;
  }
  return write_packets(video_codec_, video_stream_, true, encode_write_failed);
}

// Moves every packet the encoder has ready into the file. The failure code is returned on error
// and also picks the word used in the log.
int ffmpeg_encoder::write_packets(AVCodecContext *codec, AVStream *stream, bool fix_duration, int failure) {
  const char *kind = failure == audio_encode_write_failed ? "audio" : "video";
  AVPacket *packet = av_packet_alloc();
  if (!packet) return failure;
  int result = 0;
  for (;;) {
    const int received = avcodec_receive_packet(codec, packet);
    // EAGAIN means the encoder wants more input and EOF that a flush is complete; both are normal
    // ends.
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
    if (received < 0) {
      qCWarning(encoder_log).noquote() << kind << "avcodec_receive_packet failed:" << received
                                       << ffmpeg_error_text(received);
      result = failure;
      break;
    }
    // Raised before rescaling, while one tick is still a whole frame: 1 at 1/30 becomes 512 if the
    // stream uses 1/15360.
    if (fix_duration && packet->duration < 1) packet->duration = 1;
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    const int written = file_output_->write_packet(format_, packet);
    // Empties the packet for the next receive, whether or not the write succeeded.
    av_packet_unref(packet);
    if (written < 0) {
      qCWarning(encoder_log).noquote() << kind << "av_interleaved_write_frame failed:" << written
                                       << ffmpeg_error_text(written);
      result = failure;
      break;
    }
  }
  av_packet_free(&packet);
  return result;
}

int ffmpeg_encoder::finish() {
  QMutexLocker locker(&lock_);
  return finish_locked();
}

// Expects lock_ to be held. Both encoders are flushed before the trailer, which must follow the
// last packet, and the file is closed after it. An error does not stop the later steps, so
// resources are freed in any case; the first error is the one returned. With nothing open it
// returns 0.
int ffmpeg_encoder::finish_locked() {
  if (!active_ && !format_) return 0;
  int result = 0;
  const auto keep_first = [&result](int code) {
    if (result == 0) result = code;
  };
  if (video_codec_) keep_first(send_video(nullptr));
  if (audio_enabled_ && audio_codec_) {
    if (fifo_samples_ > 0) {
      // Fills the last partial frame with silence. With a frame size of 1024, 1000 samples left
      // and 2 channels, it adds 24 * 2 * 2 = 96 zero bytes.
      fifo_.append(static_cast<qsizetype>(frame_size_ - fifo_samples_) * input_channels_ * 2, '\0');
      fifo_samples_ = frame_size_;
      keep_first(convert_and_send_fifo_frame(true));
    }
    fifo_.clear();
    fifo_samples_ = 0;
    keep_first(send_audio(nullptr));
  }
  if (format_ && active_) {
    if (const int ret = av_write_trailer(format_); ret < 0) {
      qCWarning(encoder_log) << "av_write_trailer failed:" << ret << ffmpeg_error_text(ret);
      keep_first(encode_write_failed);
    }
  }
  if (silence_filled_ > 0 || trimmed_ > 0) {
    qCInfo(encoder_log).noquote() << QStringLiteral(
                                         "audio timeline alignment: silence_filled_samples=%1 trimmed_samples=%2")
                                         .arg(silence_filled_)
                                         .arg(trimmed_);
  }
  // Must come before release clears active_. A paused recording already added its running time in
  // pause.
  if (active_ && !paused_) accumulated_ms_ += clock_.elapsed();
  if (file_open_) {
    // The close can fail while writing buffered data, so its error counts as a write error.
    if (const int ret = file_output_->close(&format_->pb); ret < 0) {
      qCWarning(encoder_log) << "closing the recording file failed:" << ret << ffmpeg_error_text(ret);
      keep_first(encode_write_failed);
    }
    file_open_ = false;
  }
  release();
  return result;
}

// Frees everything from any stage of an open, since the FFmpeg free functions used here accept
// null. It also resets the fields, so a second call finds nothing to free.
void ffmpeg_encoder::release() {
  // Saved first, so info still reports the counts after the recording has closed.
  info_.silence_filled = silence_filled_;
  info_.trimmed = trimmed_;
  AVCodecContext *video = video_codec_;
  AVCodecContext *audio = audio_codec_;
  video_codec_ = nullptr;
  audio_codec_ = nullptr;
  if (video || audio) {
    // Codec contexts are freed in the multithreaded apartment too, as encoders opened there must
    // not be torn down elsewhere.
    run_on_mta([&video, &audio] {
      avcodec_free_context(&video);
      avcodec_free_context(&audio);
    });
  }
  av_frame_free(&video_frame_);
  av_frame_free(&audio_frame_);
  sws_freeContext(scaler_);
  scaler_ = nullptr;
  swr_free(&resampler_);
  fifo_.clear();
  fifo_samples_ = 0;
  // Reached with an open file only when an open failed after creating it. It has to precede
  // freeing the format context, which holds the handle.
  if (file_open_ && format_) file_output_->close(&format_->pb);
  file_open_ = false;
  file_output_.reset();
  avformat_free_context(format_);
  format_ = nullptr;
  // The streams belonged to the format context and were freed with it, so the pointers are only
  // cleared.
  video_stream_ = nullptr;
  audio_stream_ = nullptr;
  active_ = false;
  audio_enabled_ = false;
  staging_ = QByteArray();
}

void ffmpeg_encoder::pause() {
  QMutexLocker locker(&lock_);
  if (!active_ || paused_) return;
  paused_ = true;
  // The clock's time is banked here and the clock restarts on resume, so the pause itself is not
  // counted in the duration.
  accumulated_ms_ += clock_.elapsed();
  pause_start_us_ = av_gettime_relative();
}

void ffmpeg_encoder::resume() {
  QMutexLocker locker(&lock_);
  if (!active_ || !paused_) return;
  // Before the timeline has started there is nothing to shift: the first timestamp, taken after
  // the pause, will be the zero point.
  if (timeline_started_) paused_total_us_ += av_gettime_relative() - pause_start_us_;
  paused_ = false;
  clock_.start();
}

qint64 ffmpeg_encoder::duration_ms() const {
  QMutexLocker locker(&lock_);
  // After 4000 ms, a pause and 1500 ms more, this gives 5500. The total stays readable after
  // finishing, until the next open resets it.
  return accumulated_ms_ + (active_ && !paused_ ? clock_.elapsed() : 0);
}

bool ffmpeg_encoder::is_open() const {
  QMutexLocker locker(&lock_);
  return active_;
}

encoder_info_s ffmpeg_encoder::info() const {
  QMutexLocker locker(&lock_);
  encoder_info_s info = info_;
  // While recording, the live counters are newer than those kept in info_, which are updated on
  // release.
  if (active_) {
    info.silence_filled = silence_filled_;
    info.trimmed = trimmed_;
  }
  return info;
}

}  // namespace core::rec
