// The capture's cost against FFmpeg's libraries doing the same work in the same process, and the
// pipeline's publish against a plain copy of the frame's bytes, each pair side by side:
//   - the capture worker opening a 10 s 1920 x 1080 4:2:2 MJPEG clip (what webcams send) and
//     decoding and converting every picture to RGBA (bilinear), against libavformat, libavcodec
//     and swscale doing the same (open, decode, convert) on the same file; both decoders run with
//     libavcodec's default thread count, which the capture keeps;
//   - publishing one 1920 x 1080 RGBA frame through the video pipeline (no effects, no overlay, no
//     sink) until frame_ready, against memcpy of its 8,294,400 bytes.
#include "core/capture/ffmpeg_capture.h"
#include "core/capture/ffmpeg_capture_worker.h"
#include "core/capture/ffmpeg_runtime.h"
#include "core/pipeline/video_pipeline.h"
#include "ratio_report.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSemaphore>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace core::av;

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int clip_frames = 300;

std::string clip_folder;  // made on first use, removed at the end

// The clip, made once by the ffmpeg program from its moving test picture (setup, not timed).
const std::string &clip_path() {
  static const std::string path = [] {
    std::string folder = std::filesystem::temp_directory_path().string() + "/capture-bench-XXXXXX";
    if (!mkdtemp(folder.data())) std::abort();
    clip_folder = folder;
    std::string file = folder + "/camera.mjpeg";
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
        std::to_string(height) + ":rate=30 -frames:v " + std::to_string(clip_frames) +
        " -pix_fmt yuvj422p -c:v mjpeg -q:v 3 -y " + file;
    if (std::system(command.c_str()) != 0) {
      fprintf(stderr, "capture_bench: the ffmpeg program could not make the clip\n");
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

bool capture_worker_pass(const std::shared_ptr<file_seam> &seam) {
  counting_listener listener;
  ffmpeg_capture_worker worker(&listener, seam);
  worker.run_capture({}, cap_config_s{}, audio_cap_config_s{});
  return listener.frames == clip_frames;
}

// The same work with the libraries alone: open, decode every picture, convert it to RGBA.
bool libraries_pass(std::vector<uint8_t> &rgba) {
  AVFormatContext *input = nullptr;
  if (avformat_open_input(&input, clip_path().c_str(), av_find_input_format("mjpeg"), nullptr) < 0) return false;
  AVCodecContext *decoder = nullptr;
  SwsContext *converter = nullptr;
  AVPacket *packet = av_packet_alloc();
  AVFrame *picture = av_frame_alloc();
  int frames = 0;
  const int index = avformat_find_stream_info(input, nullptr) >= 0
                        ? av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                        : -1;
  const AVCodec *codec = index >= 0 ? avcodec_find_decoder(input->streams[index]->codecpar->codec_id) : nullptr;
  if (codec) {
    decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, input->streams[index]->codecpar);
    if (avcodec_open2(decoder, codec, nullptr) < 0) avcodec_free_context(&decoder);
  }
  auto drain = [&] {
    while (avcodec_receive_frame(decoder, picture) >= 0) {
      converter = sws_getCachedContext(converter, picture->width, picture->height,
                                       static_cast<AVPixelFormat>(picture->format), picture->width, picture->height,
                                       AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
      uint8_t *planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
      const int strides[4] = {picture->width * 4, 0, 0, 0};
      sws_scale(converter, picture->data, picture->linesize, 0, picture->height, planes, strides);
      benchmark::DoNotOptimize(rgba.data());
      av_frame_unref(picture);
      ++frames;
    }
  };
  while (decoder && av_read_frame(input, packet) >= 0) {
    if (packet->stream_index == index) avcodec_send_packet(decoder, packet);
    av_packet_unref(packet);
    drain();
  }
  if (decoder) {
    avcodec_send_packet(decoder, nullptr);
    drain();
  }
  sws_freeContext(converter);
  av_frame_free(&picture);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&input);
  return frames == clip_frames;
}

void capture_worker_vs_libraries_mjpeg_422_to_rgba(benchmark::State &state) {
  clip_path();
  auto seam = std::make_shared<file_seam>();
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  const std::vector<double> ratios = bench::time_side_by_side(
      state, [&] { return capture_worker_pass(seam); }, [&] { return libraries_pass(rgba); });
  state.counters["frames"] = clip_frames;
  bench::record_ratios(state, "capture of 300 frames of 1080p 4:2:2 MJPEG to RGBA / libavcodec and swscale", ratios,
                       bench::at_most(1.2));
}
BENCHMARK(capture_worker_vs_libraries_mjpeg_422_to_rgba)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

video_frame_s rgba_frame() {
  video_frame_s frame;
  frame.width = width;
  frame.height = height;
  frame.stride = width * 4;
  frame.format = pixel_format_rgba;
  frame.data = QByteArray(static_cast<qsizetype>(width) * height * 4, '\x5a');
  return frame;
}

void pipeline_publish_vs_memcpy_1080p(benchmark::State &state) {
  ffmpeg_capture capture;
  video_pipeline pipeline;
  pipeline.set_source(&capture);
  QSemaphore published;
  QObject::connect(
      &pipeline, &video_pipeline::frame_ready, &pipeline, [&](qulonglong) { published.release(); },
      Qt::DirectConnection);
  const video_frame_s frame = rgba_frame();
  std::vector<char> target(frame.data.size());
  const std::vector<double> ratios = bench::time_side_by_side(
      state,
      [&] {
        emit capture.raw_frame_ready(frame);
        published.acquire();
        return true;
      },
      [&] {
        std::memcpy(target.data(), frame.data.constData(), target.size());
        benchmark::ClobberMemory();
        return true;
      });
  bench::record_ratios(state, "pipeline publish of a 1080p RGBA frame / memcpy", ratios, bench::at_most(2));
}
BENCHMARK(pipeline_publish_vs_memcpy_1080p)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(500);

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication application(argc, argv);
  ensure_ffmpeg_initialized();
  av_log_set_level(AV_LOG_ERROR);
  const int result = bench::run_and_report(argc, argv);
  std::error_code ignored;
  if (!clip_folder.empty()) std::filesystem::remove_all(clip_folder, ignored);
  return result;
}
