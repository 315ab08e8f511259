// Recording 10 s of 1920 x 1080 at 30 fps with sound, in CPU time, against FFmpeg's own program
// doing the same work in the same run:
//   - this program reads a lavfi test picture and tone, converts every picture to RGBA (bilinear,
//     as the capture does) and hands pictures and sound blocks to the recording encoder (mp4,
//     libx264 and AAC with the recorder's settings);
//   - "ffmpeg -f lavfi -i testsrc2 -f lavfi -i sine -t 10 -vf format=rgba,format=yuv420p
//     -sws_flags bilinear" with the same libx264 options and AAC sound.
// CPU time is user plus system time of every thread (getrusage of this process, wait4 of the
// child). The ratio encoder / ffmpeg is printed at the end; the budget is 1.20.
#include "core/rec/ffmpeg_encoder.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

extern char **environ;

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int fps = 30;
constexpr int seconds = 10;
constexpr int sample_rate = 48000;
constexpr int64_t capture_origin_us = 1'000'000;  // capture clocks do not start at zero

const std::string video_source =
    "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=" + std::to_string(fps);
const std::string audio_source = "sine=frequency=440:sample_rate=" + std::to_string(sample_rate);

double encoder_cpu_seconds = 0;
double ffmpeg_cpu_seconds = 0;

double cpu_seconds(const rusage &usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return cpu_seconds(usage);
}

// One lavfi input with its decoder.
struct lavfi_input {
  AVFormatContext *format = nullptr;
  AVCodecContext *decoder = nullptr;

  explicit lavfi_input(const std::string &graph) {
    const AVInputFormat *lavfi = av_find_input_format("lavfi");
    if (avformat_open_input(&format, graph.c_str(), lavfi, nullptr) < 0) return;
    if (avformat_find_stream_info(format, nullptr) < 0) return;
    const AVCodecParameters *par = format->streams[0]->codecpar;
    const AVCodec *codec = avcodec_find_decoder(par->codec_id);
    decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, par);
    if (avcodec_open2(decoder, codec, nullptr) < 0) avcodec_free_context(&decoder);
  }
  ~lavfi_input() {
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
  }
  bool ok() const { return format && decoder; }
  AVRational time_base() const { return format->streams[0]->time_base; }
  // The next decoded frame, or false at the end.
  bool next(AVFrame *frame, AVPacket *packet) {
    for (;;) {
      if (avcodec_receive_frame(decoder, frame) >= 0) return true;
      if (av_read_frame(format, packet) < 0) return false;
      avcodec_send_packet(decoder, packet);
      av_packet_unref(packet);
    }
  }
};

void record_with_encoder(benchmark::State &state) {
  QTemporaryDir dir;
  const QString file = dir.filePath("encoder.mp4");
  for (auto _ : state) {
    const double cpu_before = process_cpu_seconds();
    lavfi_input video(video_source), audio(audio_source);
    if (!video.ok() || !audio.ok()) {
      state.SkipWithError("lavfi source cannot be opened");
      return;
    }
    core::rec::ffmpeg_encoder encoder;
    if (encoder.open(file, core::rec::record_format_e::mp4, width, height, fps, true, sample_rate, 1) != 0) {
      state.SkipWithError("encoder cannot be opened");
      return;
    }
    AVPacket *packet = av_packet_alloc();
    AVFrame *picture = av_frame_alloc();
    AVFrame *sound = av_frame_alloc();
    SwsContext *to_rgba = nullptr;
    int64_t sound_us = 0;
    bool sound_left = true;
    for (int i = 0; i < seconds * fps && video.next(picture, packet); ++i) {
      const int64_t picture_us = av_rescale_q(picture->pts, video.time_base(), AVRational{1, 1'000'000});
      // The sound that belongs before this picture, as the capture delivers it.
      while (sound_left && sound_us <= picture_us) {
        sound_left = audio.next(sound, packet);
        if (!sound_left) break;
        sound_us = av_rescale_q(sound->pts, audio.time_base(), AVRational{1, 1'000'000});
        core::av::audio_frame_s block;
        block.sample_rate = sound->sample_rate;
        block.channels = sound->ch_layout.nb_channels;
        block.samples = sound->nb_samples;
        block.timestamp_us = capture_origin_us + sound_us;
        block.data = QByteArray(reinterpret_cast<const char *>(sound->data[0]), block.samples * block.channels * 2);
        encoder.encode_audio(block);
        av_frame_unref(sound);
      }
      core::av::video_frame_s frame;
      frame.width = width;
      frame.height = height;
      frame.stride = width * 4;
      frame.format = core::av::pixel_format_rgba;
      frame.timestamp_us = capture_origin_us + picture_us;
      frame.data = QByteArray(frame.stride * height, Qt::Uninitialized);
      to_rgba = sws_getCachedContext(to_rgba, picture->width, picture->height,
                                     static_cast<AVPixelFormat>(picture->format), width, height, AV_PIX_FMT_RGBA,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
      uint8_t *planes[4] = {reinterpret_cast<uint8_t *>(frame.data.data()), nullptr, nullptr, nullptr};
      const int strides[4] = {frame.stride, 0, 0, 0};
      sws_scale(to_rgba, picture->data, picture->linesize, 0, picture->height, planes, strides);
      av_frame_unref(picture);
      if (encoder.encode_video_frame(frame) != 0) {
        state.SkipWithError("encoding failed");
        break;
      }
    }
    const int finished = encoder.finish();
    sws_freeContext(to_rgba);
    av_frame_free(&sound);
    av_frame_free(&picture);
    av_packet_free(&packet);
    if (finished != 0) state.SkipWithError("finish failed");
    encoder_cpu_seconds = process_cpu_seconds() - cpu_before;
    state.counters["cpu_s"] = encoder_cpu_seconds;
  }
}

void record_with_ffmpeg(benchmark::State &state) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("ffmpeg.mp4").toStdString();
  const std::string duration = std::to_string(seconds);
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",
                                   "-f", "lavfi", "-i", video_source, "-f", "lavfi", "-i", audio_source,
                                   "-t", duration, "-vf", "format=rgba,format=yuv420p", "-sws_flags", "bilinear",
                                   "-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-profile:v", "main",
                                   "-tune", "zerolatency", "-bf", "1", "-g", std::to_string(2 * fps),
                                   "-b:v", "8M", "-c:a", "aac", "-b:a", "128k", "-aac_coder", "fast",
                                   "-y", file};
  std::vector<char *> argv;
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t child = 0;
    if (posix_spawnp(&child, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("the ffmpeg program cannot be started");
      return;
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("ffmpeg failed");
    ffmpeg_cpu_seconds = cpu_seconds(usage);
    state.counters["cpu_s"] = ffmpeg_cpu_seconds;
  }
}

BENCHMARK(record_with_ffmpeg)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(record_with_encoder)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  avdevice_register_all();
  av_log_set_level(AV_LOG_ERROR);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (encoder_cpu_seconds > 0 && ffmpeg_cpu_seconds > 0) {
    std::printf("record_bench: CPU time encoder %.2f s, ffmpeg %.2f s, ratio %.3f (budget 1.20)\n",
                encoder_cpu_seconds, ffmpeg_cpu_seconds, encoder_cpu_seconds / ffmpeg_cpu_seconds);
  }
  return 0;
}
