// The capture's per-frame cost against FFmpeg's own program, and the pipeline's publish against a
// plain copy of the frame's bytes, each pair measured in the same run:
//   - decoding a 1920 x 1080 MJPEG clip and converting every picture to RGBA with the capture
//     worker, against "ffmpeg -threads 1 -filter_threads 1 -i x.mjpeg -sws_flags bilinear
//     -pix_fmt rgba -f null -" on the same file;
//   - publishing one 1920 x 1080 RGBA frame through the video pipeline (no effects, no overlay, no
//     sink) until frame_ready, against memcpy of its 8,294,400 bytes.
#include "core/capture/ffmpeg_capture.h"
#include "core/capture/ffmpeg_capture_worker.h"
#include "core/capture/ffmpeg_runtime.h"
#include "core/pipeline/video_pipeline.h"

#include <benchmark/benchmark.h>
#include <media_clip.h>

#include <QCoreApplication>
#include <QSemaphore>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace core::av;
using clock_type = std::chrono::steady_clock;

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int clip_frames = 90;

struct timing_s {
  double seconds = 0;
  long iterations = 0;
  double mean() const { return iterations ? seconds / iterations : 0; }
};
timing_s worker_timing, ffmpeg_timing, publish_timing, memcpy_timing;

const std::string &clip_path() {
  static const std::string path = [] {
    std::string folder = std::filesystem::temp_directory_path().string() + "/capture-bench-XXXXXX";
    if (!mkdtemp(folder.data())) std::abort();
    std::string file = folder + "/x.mjpeg";
    mediagen::clip_s clip;
    clip.codec = mediagen::codec_e::mjpeg;
    clip.width = width;
    clip.height = height;
    clip.frames = clip_frames;
    std::string error;
    if (!mediagen::write_clip(file, clip, error)) {
      fprintf(stderr, "capture_bench: %s\n", error.c_str());
      std::abort();
    }
    return file;
  }();
  return path;
}

// Opens the clip as the camera's input.
class file_seam : public capture_input_seam_i {
 public:
  capture_input_s resolve(const capture_input_s &, const platform::camera_device_info_s &, const cap_config_s &,
                          const audio_cap_config_s &) override {
    capture_input_s input;
    input.format = QStringLiteral("mjpeg");
    input.address = QString::fromStdString(clip_path());
    return input;
  }
};

class counting_listener : public capture_event_listener_i {
 public:
  void on_capture_starting() override {}
  void on_video_frame(video_frame_s &&frame) override {
    ++frames;
    benchmark::DoNotOptimize(frame.data.constData());
  }
  void on_audio_frame(audio_frame_s &&) override {}
  void on_capture_opened(QSize, int) override {}
  void on_capture_closed() override {}
  void on_format_changed(QSize, int) override {}
  void on_reopen_opened() override {}
  void on_reopen_failed(int, const QString &) override {}
  void on_capture_error(int, const QString &) override {}
  void on_capture_finished() override {}
  int frames = 0;
};

void capture_worker_mjpeg_to_rgba(benchmark::State &state) {
  clip_path();
  auto seam = std::make_shared<file_seam>();
  for (auto _ : state) {
    counting_listener listener;
    ffmpeg_capture_worker worker(&listener, seam);
    auto start = clock_type::now();
    worker.run_capture({}, cap_config_s{}, audio_cap_config_s{});
    worker_timing.seconds += std::chrono::duration<double>(clock_type::now() - start).count();
    ++worker_timing.iterations;
    if (listener.frames != clip_frames) state.SkipWithError("not every picture was delivered");
  }
  state.counters["frames"] = clip_frames;
}
BENCHMARK(capture_worker_mjpeg_to_rgba)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void ffmpeg_program_mjpeg_to_rgba(benchmark::State &state) {
  const std::string command = "ffmpeg -hide_banner -loglevel error -threads 1 -filter_threads 1 -i " + clip_path() +
                              " -sws_flags bilinear -pix_fmt rgba -f null -";
  for (auto _ : state) {
    auto start = clock_type::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
    ffmpeg_timing.seconds += std::chrono::duration<double>(clock_type::now() - start).count();
    ++ffmpeg_timing.iterations;
  }
}
BENCHMARK(ffmpeg_program_mjpeg_to_rgba)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

video_frame_s rgba_frame() {
  video_frame_s frame;
  frame.width = width;
  frame.height = height;
  frame.stride = width * 4;
  frame.format = pixel_format_rgba;
  frame.data = QByteArray(static_cast<qsizetype>(width) * height * 4, '\x5a');
  return frame;
}

void pipeline_publish_1080p(benchmark::State &state) {
  ffmpeg_capture capture;
  video_pipeline pipeline;
  pipeline.set_source(&capture);
  QSemaphore published;
  QObject::connect(&pipeline, &video_pipeline::frame_ready, &pipeline, [&](qulonglong) { published.release(); },
                   Qt::DirectConnection);
  const video_frame_s frame = rgba_frame();
  for (auto _ : state) {
    auto start = clock_type::now();
    emit capture.raw_frame_ready(frame);
    published.acquire();
    publish_timing.seconds += std::chrono::duration<double>(clock_type::now() - start).count();
    ++publish_timing.iterations;
  }
}
BENCHMARK(pipeline_publish_1080p)->Unit(benchmark::kMicrosecond)->UseRealTime();

void memcpy_1080p(benchmark::State &state) {
  const video_frame_s frame = rgba_frame();
  std::vector<char> target(frame.data.size());
  for (auto _ : state) {
    auto start = clock_type::now();
    std::memcpy(target.data(), frame.data.constData(), target.size());
    benchmark::ClobberMemory();
    memcpy_timing.seconds += std::chrono::duration<double>(clock_type::now() - start).count();
    ++memcpy_timing.iterations;
  }
}
BENCHMARK(memcpy_1080p)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication application(argc, argv);
  ensure_ffmpeg_initialized();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (worker_timing.iterations && ffmpeg_timing.iterations) {
    printf("capture worker / ffmpeg program, %d frames of 1920x1080 MJPEG to RGBA: %.1f ms / %.1f ms = %.2fx\n",
           clip_frames, worker_timing.mean() * 1e3, ffmpeg_timing.mean() * 1e3, worker_timing.mean() / ffmpeg_timing.mean());
  }
  if (publish_timing.iterations && memcpy_timing.iterations) {
    printf("pipeline publish / memcpy of a 1920x1080 RGBA frame: %.1f us / %.1f us = %.2fx\n",
           publish_timing.mean() * 1e6, memcpy_timing.mean() * 1e6, publish_timing.mean() / memcpy_timing.mean());
  }
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(clip_path()).parent_path(), ignored);
  return 0;
}
