// Recording 10 s of 1920 x 1080 at 30 fps with sound, in CPU time, against FFmpeg's libraries
// doing the same work in the same process, fed the same frames:
//   - the recording encoder (mp4, libx264 and AAC with the recorder's settings) takes RGBA
//     pictures and 16-bit sound blocks as the capture hands them over;
//   - the peer converts the same RGBA pictures to 4:2:0 (swscale, bilinear), resamples the same
//     sound to the AAC encoder's format and encodes and muxes them with libavcodec and
//     libavformat, with the same encoder settings as the recording (read from it).
// The pictures are 60 frames of a moving test picture (made once, before timing), repeated to
// 300; the sound is a 440 Hz tone. CPU time is user plus system time of the whole process (every
// encoder thread) over one side's recording. The two take turns; the row's ratio is the
// encoder's CPU time over the peer's in the same turn; the budget is 1.20.
#include "core/rec/ffmpeg_encoder.h"
#include "ratio_report.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int fps = 30;
constexpr int seconds = 10;
// Each picture takes 1920 * 1080 * 4 = 8,294,400 bytes, so 60 of them hold about 498 MB; both
// sides pick theirs with i % 60.
constexpr int distinct_frames = 60;
constexpr int sample_rate = 48000;
constexpr int block_samples = 1024;               // a sound block as the capture delivers it (mono, 16-bit)
constexpr int64_t capture_origin_us = 1'000'000;  // capture clocks do not start at zero

// Only the difference of two calls means anything. RUSAGE_SELF also keeps the time of threads that
// have ended, so encoder threads joined within a timed call still count.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The inputs both sides get: RGBA pictures and the tone in blocks.
struct inputs_s {
  std::vector<QByteArray> pictures;
  std::vector<std::vector<int16_t>> blocks;

  // Needs avdevice_register_all() to have run, or the lavfi input is not found. An early return
  // leaves `pictures` empty, which ok() reports as false.
  inputs_s() {
    const std::string graph =
        "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=" + std::to_string(fps);
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, graph.c_str(), av_find_input_format("lavfi"), nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0)
      return;
    const AVCodecParameters *par = format->streams[0]->codecpar;
    const AVCodec *codec = avcodec_find_decoder(par->codec_id);
    AVCodecContext *decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, par);
    avcodec_open2(decoder, codec, nullptr);
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    SwsContext *to_rgba = nullptr;
    // The graph sets no duration for the test source, so the picture count is what ends both
    // loops.
    while (static_cast<int>(pictures.size()) < distinct_frames && av_read_frame(format, packet) >= 0) {
      avcodec_send_packet(decoder, packet);
      av_packet_unref(packet);
      while (static_cast<int>(pictures.size()) < distinct_frames && avcodec_receive_frame(decoder, frame) >= 0) {
        to_rgba = sws_getCachedContext(to_rgba, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                       width, height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        // Left uninitialised because sws_scale fills it. Rows are packed at width * 4 bytes, the
        // stride both sides later state for these pictures.
        QByteArray picture(width * height * 4, Qt::Uninitialized);
        uint8_t *planes[4] = {reinterpret_cast<uint8_t *>(picture.data()), nullptr, nullptr, nullptr};
        const int strides[4] = {width * 4, 0, 0, 0};
        sws_scale(to_rgba, frame->data, frame->linesize, 0, frame->height, planes, strides);
        pictures.push_back(picture);
        av_frame_unref(frame);
      }
    }
    sws_freeContext(to_rgba);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    const int total = sample_rate * seconds;
    // 480,000 samples make 468.75 blocks, so 469 are built and the last runs 256 samples past the
    // ten seconds.
    for (int at = 0; at < total; at += block_samples) {
      std::vector<int16_t> block(block_samples);
      // The phase comes from the absolute sample number at + i, so the tone runs on without a jump
      // between blocks.
      for (int i = 0; i < block_samples; ++i)
        block[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440 * (at + i) / sample_rate));
      blocks.push_back(std::move(block));
    }
  }
  bool ok() const { return static_cast<int>(pictures.size()) == distinct_frames; }
  // Calls picture(i, us) and block(j, us) in the order the capture delivers them.
  template <typename Picture, typename Block>
  bool feed(Picture &&picture, Block &&block) const {
    // Before each picture go the blocks that start no later than it: block 0 before picture 0,
    // block 1 (21,333 us) before picture 1 (33,333 us), block 2 (42,666 us) before picture 2. The
    // last picture is at 9,966,666 us, so block 468, at 9,984,000 us, is not delivered to either
    // side.
    size_t next_block = 0;
    for (int i = 0; i < fps * seconds; ++i) {
      // Multiplying before dividing keeps rounding from adding up: picture 299 falls at 9,966,666
      // us, where 299 steps of 33,333 would give 9,966,567. The product needs 64 bits.
      const int64_t picture_us = static_cast<int64_t>(i) * 1'000'000 / fps;
      while (next_block < blocks.size() &&
             static_cast<int64_t>(next_block) * block_samples * 1'000'000 / sample_rate <= picture_us) {
        if (!block(next_block, static_cast<int64_t>(next_block) * block_samples * 1'000'000 / sample_rate))
          return false;
        ++next_block;
      }
      if (!picture(i, picture_us)) return false;
    }
    return true;
  }
};

const inputs_s &inputs() {
  // Built on the first call rather than at program start, so that main can register the lavfi
  // device first. The benchmark calls it before timing begins.
  static const inputs_s made;
  return made;
}

bool record_with_encoder(const QString &file, core::rec::encoder_info_s *info) {
  const inputs_s &in = inputs();
  core::rec::ffmpeg_encoder encoder;
  if (encoder.open(file, core::rec::record_format_e::mp4, width, height, fps, true, sample_rate, 1) != 0) return false;
  // Read only after open() has succeeded; the timed runs pass null, as the settings are already
  // known by then.
  if (info) *info = encoder.info();
  const bool fed = in.feed(
      [&](int i, int64_t us) {
        core::av::video_frame_s frame;
        frame.width = width;
        frame.height = height;
        frame.stride = width * 4;
        frame.format = core::av::pixel_format_rgba;
        // Pictures and sound get the same offset, so their distance from each other stays as
        // feed() gave it.
        frame.timestamp_us = capture_origin_us + us;
        frame.data = in.pictures[static_cast<size_t>(i % distinct_frames)];
        return encoder.encode_video_frame(frame) == 0;
      },
      [&](size_t j, int64_t us) {
        core::av::audio_frame_s block;
        block.sample_rate = sample_rate;
        block.channels = 1;
        block.samples = block_samples;
        block.timestamp_us = capture_origin_us + us;
        // The size is in bytes, two per mono sample; this constructor copies them, so the frame
        // does not point into the shared inputs.
        block.data = QByteArray(reinterpret_cast<const char *>(in.blocks[j].data()), block_samples * 2);
        return encoder.encode_audio(block) == 0;
      });
  // finish() stands first so that it runs even when feeding failed; the result is true only if
  // both went well.
  return encoder.finish() == 0 && fed;
}

// The peer: libavcodec and libavformat with the recording's settings.
class library_recording {
 public:
  // The order matters: both streams must exist with their codec parameters filled in before the
  // header is written. Each step runs only if the one before succeeded, and ok() is true only
  // after the header.
  library_recording(const std::string &file, const core::rec::encoder_info_s &info) {
    if (avformat_alloc_output_context2(&format_, nullptr, "mp4", file.c_str()) < 0) return;
    video_ = open_video(info);
    audio_ = video_ && open_audio();
    ok_ = audio_ && avio_open(&format_->pb, file.c_str(), AVIO_FLAG_WRITE) >= 0 &&
          avformat_write_header(format_, nullptr) >= 0;
  }
  // Also cleans up after a constructor that stopped halfway, since these free functions accept
  // null. The output file is closed separately, before the format context, because
  // avformat_free_context does not close it.
  ~library_recording() {
    sws_freeContext(scaler_);
    swr_free(&resampler_);
    av_frame_free(&picture_);
    av_frame_free(&sound_);
    av_packet_free(&packet_);
    avcodec_free_context(&video_codec_);
    avcodec_free_context(&audio_codec_);
    if (format_ && format_->pb) avio_closep(&format_->pb);
    avformat_free_context(format_);
  }
  bool ok() const { return ok_; }

  bool picture(const QByteArray &rgba, int64_t index) {
    // The encoder may still hold a reference to the previous picture's buffer; this gives the
    // frame a buffer of its own before the pixels are overwritten.
    if (av_frame_make_writable(picture_) < 0) return false;
    const uint8_t *planes[4] = {reinterpret_cast<const uint8_t *>(rgba.constData()), nullptr, nullptr, nullptr};
    const int strides[4] = {width * 4, 0, 0, 0};
    sws_scale(scaler_, planes, strides, 0, height, picture_->data, picture_->linesize);
    // The codec's time base is 1/30 s, so the picture's index is its timestamp.
    picture_->pts = index;
    return send(video_codec_, video_stream_, picture_);
  }
  bool sound(const std::vector<int16_t> &block) {
    const uint8_t *in[1] = {reinterpret_cast<const uint8_t *>(block.data())};
    // With no output given, the resampler only stores the block; the loop below takes it out again
    // in frames of the size the encoder wants, so block and frame sizes need not match.
    if (swr_convert(resampler_, nullptr, 0, in, static_cast<int>(block.size())) < 0) return false;
    while (swr_get_out_samples(resampler_, 0) >= sound_->nb_samples) {
      if (av_frame_make_writable(sound_) < 0 ||
          swr_convert(resampler_, sound_->data, sound_->nb_samples, nullptr, 0) != sound_->nb_samples)
        return false;
      // Timestamps count samples, in a time base of 1/48000 s: with frames of 1024 the second one
      // gets 1024, or 21.3 ms.
      sound_->pts = sound_pts_;
      sound_pts_ += sound_->nb_samples;
      if (!send(audio_codec_, audio_stream_, sound_)) return false;
    }
    return true;
  }
  bool finish() {
    // A null frame tells an encoder to hand over what it still holds. Both must be drained before
    // the trailer, and neither takes more frames afterwards.
    return send(video_codec_, video_stream_, nullptr) && send(audio_codec_, audio_stream_, nullptr) &&
           av_write_trailer(format_) >= 0;
  }

 private:
  bool open_video(const core::rec::encoder_info_s &info) {
    // Asked for by name, as a lookup by codec id could return another H.264 encoder. Without
    // libx264 the nulls pass down to the check below and opening fails.
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    video_stream_ = codec ? avformat_new_stream(format_, nullptr) : nullptr;
    video_codec_ = video_stream_ ? avcodec_alloc_context3(codec) : nullptr;
    if (!video_codec_) return false;
    AVCodecContext *c = video_codec_;
    c->width = width;
    c->height = height;
    c->time_base = AVRational{1, fps};
    c->framerate = AVRational{fps, 1};
    // These three values follow the recording through `info`; preset, crf, profile and tune below
    // are fixed here and do not follow a change in the recorder.
    c->gop_size = info.gop_size;
    c->max_b_frames = info.max_b_frames;
    c->bit_rate = info.video_bit_rate;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // Puts the parameter sets into the codec's extradata, where mp4 wants them, instead of the
    // stream. It must be set before avcodec_open2.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "preset", "veryfast", 0);
    av_dict_set(&options, "crf", "23", 0);
    av_dict_set(&options, "profile", "main", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    const bool opened = avcodec_open2(c, codec, &options) >= 0;
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed whether or
    // not opening succeeded.
    av_dict_free(&options);
    if (!opened || avcodec_parameters_from_context(video_stream_->codecpar, c) < 0) return false;
    video_stream_->time_base = c->time_base;
    picture_ = av_frame_alloc();
    picture_->format = c->pix_fmt;
    picture_->width = width;
    picture_->height = height;
    // One packet serves both streams through send(), so open_audio() relies on open_video() having
    // run.
    packet_ = av_packet_alloc();
    scaler_ = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, c->pix_fmt, SWS_BILINEAR, nullptr, nullptr,
                             nullptr);
    return av_frame_get_buffer(picture_, 32) >= 0 && packet_ && scaler_;
  }
  bool open_audio() {
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    audio_stream_ = codec ? avformat_new_stream(format_, nullptr) : nullptr;
    audio_codec_ = audio_stream_ ? avcodec_alloc_context3(codec) : nullptr;
    if (!audio_codec_) return false;
    AVCodecContext *c = audio_codec_;
    c->sample_rate = sample_rate;
    c->time_base = AVRational{1, sample_rate};
    av_channel_layout_default(&c->ch_layout, 1);
    c->bit_rate = 128'000;
    c->profile = FF_PROFILE_AAC_LOW;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "aac_coder", "2", 0);  // the fast coder, as the recording uses
    const bool opened = avcodec_open2(c, codec, &options) >= 0;
    av_dict_free(&options);
    if (!opened || avcodec_parameters_from_context(audio_stream_->codecpar, c) < 0) return false;
    audio_stream_->time_base = c->time_base;
    // Output comes first, then input: layout and rate are equal, and only the sample format
    // changes, from 16-bit to planar float.
    if (swr_alloc_set_opts2(&resampler_, &c->ch_layout, c->sample_fmt, sample_rate, &c->ch_layout, AV_SAMPLE_FMT_S16,
                            sample_rate, 0, nullptr) < 0 ||
        swr_init(resampler_) < 0)
      return false;
    sound_ = av_frame_alloc();
    sound_->format = c->sample_fmt;
    sound_->sample_rate = sample_rate;
    // The encoder sets frame_size when it is opened, so the frame can only be sized here.
    sound_->nb_samples = c->frame_size;
    return av_channel_layout_copy(&sound_->ch_layout, &c->ch_layout) >= 0 && av_frame_get_buffer(sound_, 0) >= 0;
  }
  // Passes one frame in, then writes every packet that is ready. EAGAIN (the encoder wants more
  // input) and EOF (it is drained) both end the loop as success.
  bool send(AVCodecContext *codec, AVStream *stream, AVFrame *frame) {
    if (avcodec_send_frame(codec, frame) < 0) return false;
    for (;;) {
      const int received = avcodec_receive_packet(codec, packet_);
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
      if (received < 0) return false;
      // Writing the header may change a stream's time base, so timestamps are converted for each
      // packet: from 1/30 to 1/15360, picture 1 goes from 1 to 512.
      av_packet_rescale_ts(packet_, codec->time_base, stream->time_base);
      packet_->stream_index = stream->index;
      // Takes over the packet's data and leaves it blank, so packet_ can be used again without an
      // unref.
      if (av_interleaved_write_frame(format_, packet_) < 0) return false;
    }
  }

  AVFormatContext *format_ = nullptr;
  AVStream *video_stream_ = nullptr, *audio_stream_ = nullptr;
  AVCodecContext *video_codec_ = nullptr, *audio_codec_ = nullptr;
  AVFrame *picture_ = nullptr, *sound_ = nullptr;
  AVPacket *packet_ = nullptr;
  SwsContext *scaler_ = nullptr;
  SwrContext *resampler_ = nullptr;
  int64_t sound_pts_ = 0;
  bool video_ = false, audio_ = false, ok_ = false;
};

bool record_with_libraries(const std::string &file, const core::rec::encoder_info_s &info) {
  const inputs_s &in = inputs();
  // Destroyed on return, so freeing the encoders and closing the file fall within the timed call.
  library_recording recording(file, info);
  if (!recording.ok()) return false;
  const bool fed = in.feed(
      [&](int i, int64_t) { return recording.picture(in.pictures[static_cast<size_t>(i % distinct_frames)], i); },
      [&](size_t j, int64_t) { return recording.sound(in.blocks[j]); });
  return recording.finish() && fed;
}

void record_1080p30_10s_vs_libraries(benchmark::State &state) {
  if (!inputs().ok()) {
    state.SkipWithError("the lavfi test picture cannot be made");
    return;
  }
  QTemporaryDir dir;
  const QString ours = dir.filePath(QStringLiteral("encoder.mp4"));
  const std::string theirs = dir.filePath(QStringLiteral("libraries.mp4")).toStdString();
  core::rec::encoder_info_s info;
  // This run is outside the timing, so it also warms up the encoder's side before the first turn.
  if (!record_with_encoder(ours, &info)) {  // also gives the settings the peer copies
    state.SkipWithError("the recording encoder failed");
    return;
  }
  // The clock counts the whole process, so the sides must run one after the other. Each turn
  // writes over the same two files, which go with the temporary directory.
  const std::vector<double> ratios = bench::time_side_by_side(
      state, [&] { return record_with_encoder(ours, nullptr); }, [&] { return record_with_libraries(theirs, info); },
      process_cpu_seconds);
  bench::record_ratios(state, "recording 10 s of 1080p30 with sound, CPU time: encoder / libavcodec", ratios,
                       bench::at_most(1.2));
}
// Manual time makes the table show the encoder's CPU seconds, as set by time_side_by_side. With
// four iterations each side goes first twice.
BENCHMARK(record_1080p30_10s_vs_libraries)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(4);

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // Must come before the benchmarks run, since inputs() looks up lavfi on its first call.
  avdevice_register_all();
  // Keeps the libraries' informational lines, such as libx264's statistics after each recording,
  // out of the output.
  av_log_set_level(AV_LOG_ERROR);
  return bench::run_and_report(argc, argv);
}
