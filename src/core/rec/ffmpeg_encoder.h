// Writes one recording file with FFmpeg: an mp4, avi or mov container with one video stream and,
// when asked, one sound stream. Frames and audio blocks share one timeline taken from their
// capture timestamps; sound is kept on it by inserting silence or trimming samples.
//
// Every operation takes the encoder's lock: the encode thread encodes while the GUI thread opens,
// finishes and reads the duration.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/av/audio_frame.h"
#include "core/av/video_frame.h"
#include "core/rec/mux_output.h"
#include "core/rec/record_types.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVStream;
struct SwrContext;
struct SwsContext;

namespace core::rec {

// What the open file's codec contexts were opened with, and the sound alignment so far. Kept after
// the file is finished until the next open.
struct encoder_info_s {
  QString container;
  QString video_encoder;  // FFmpeg's encoder name, "libx264", "mpeg4", ...
  int width = 0;
  int height = 0;
  int fps = 0;
  int64_t video_bit_rate = 0;
  int gop_size = 0;
  int max_b_frames = 0;
  QString audio_encoder;  // empty without a sound stream
  int64_t audio_bit_rate = 0;
  int sample_rate = 0;
  int channels = 0;
  int audio_frame_size = 0;
  int64_t silence_filled = 0;  // samples of silence inserted
  int64_t trimmed = 0;         // input samples dropped
};

class ffmpeg_encoder {
 public:
  ffmpeg_encoder();
  ~ffmpeg_encoder();
  ffmpeg_encoder(const ffmpeg_encoder &) = delete;
  ffmpeg_encoder &operator=(const ffmpeg_encoder &) = delete;

  // Creates the file. Returns 0, or 1004 (channel count other than 1 or 2), 2001 (no video encoder),
  // 2002 (container, stream, codec, frame, scaler or header), 2004 (file cannot be opened), 5005 (no
  // sound encoder), 5006 (sound stream, codec or frame), 5008 (resampler). A failure leaves nothing open.
  int open(const QString &path, record_format_e format, int width, int height, int fps, bool audio, int sample_rate,
           int channels);
  // The same without sound.
  int open(const QString &path, record_format_e format, int width, int height, int fps);

  // Encodes one frame, scaled to the opened size. Returns 0 (also for a frame ignored or dropped),
  // 1004 for an invalid frame, 2003 when encoding or writing fails.
  int encode_video_frame(const av::video_frame_s &frame);
  // Aligns one block of sound with the timeline and queues it. Returns 0, 1004 for a block that
  // does not match the open stream, 5007 when conversion, encoding or writing fails.
  int encode_audio(const av::audio_frame_s &block);

  // Flushes both encoders, writes the trailer and closes everything. Returns 0 when the file is
  // complete, 2003 when the video flush, the trailer or the file's close failed, 5007 when the sound
  // flush failed; the file is closed either way.
  int finish();

  // Frames and blocks handed in while paused are ignored; later timestamps move back by the pause.
  void pause();
  void resume();

  // Milliseconds recorded: the time counted so far plus the running clock while open and not paused.
  qint64 duration_ms() const;

  bool is_open() const;
  encoder_info_s info() const;

  // Where the next opened file's bytes and packets go; null restores FFmpeg's file output.
  void set_mux_output(std::shared_ptr<mux_output_i> output);

 private:
  int open_locked(const QString &path, record_format_e format, int width, int height, int fps, bool audio,
                  int sample_rate, int channels);
  int open_video(int codec_id, int width, int height);
  int open_audio(int codec_id);
  int finish_locked();
  void release();

  int send_video(AVFrame *frame);
  int send_audio(AVFrame *frame);
  int write_packets(AVCodecContext *codec, AVStream *stream, bool fix_duration, int failure);
  int append_samples(const uint8_t *samples, int64_t count, bool silence);
  int convert_and_send_fifo_frame(bool flushing);

  AVFormatContext *format_ = nullptr;
  AVCodecContext *video_codec_ = nullptr;
  AVStream *video_stream_ = nullptr;
  SwsContext *scaler_ = nullptr;
  AVFrame *video_frame_ = nullptr;
  int64_t next_video_pts_ = 0;
  AVCodecContext *audio_codec_ = nullptr;
  AVStream *audio_stream_ = nullptr;
  SwrContext *resampler_ = nullptr;
  AVFrame *audio_frame_ = nullptr;
  int64_t audio_pts_ = 0;
  bool audio_enabled_ = false;
  int input_sample_rate_ = 48000;
  int input_channels_ = 1;
  int frame_size_ = 1024;
  QByteArray fifo_;
  int fifo_samples_ = 0;
  int64_t silence_filled_ = 0;
  int64_t trimmed_ = 0;
  int64_t timeline_origin_us_ = 0;
  bool timeline_started_ = false;
  int64_t paused_total_us_ = 0;
  int64_t pause_start_us_ = 0;
  int fps_ = 30;
  bool active_ = false;
  std::atomic<bool> paused_{false};
  mutable QMutex lock_;
  QElapsedTimer clock_;
  int64_t accumulated_ms_ = 0;

  std::shared_ptr<mux_output_i> output_;
  std::shared_ptr<mux_output_i> file_output_;  // the output the open file uses
  bool file_open_ = false;
  QByteArray staging_;  // padded copy of a frame whose last row ends too close to its buffer's end
  encoder_info_s info_;
};

}  // namespace core::rec
