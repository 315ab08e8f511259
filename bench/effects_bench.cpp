// The beauty chain on webcam-sized frames: the whole chain as the pipeline runs it (the adapter's
// frame in, frame out: face detection on every frame, smoothing, whitening, reshape, lipstick and
// blusher), and each stage alone. The peer, timed in the same iteration, is OpenCV's bilateral
// filter (9-pixel window) on the same frame, the usual CPU skin smoother; "ratio" is our time over
// the peer's, "fps" what the stage sustains alone; the "_cpu" counters count the thread's CPU
// time instead of the clock, for a machine shared with other work.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>

#include <QImage>
#include <QPainter>
#include <opencv2/imgproc.hpp>

#include "core/effects/gpupixel_adapter.h"
#include "gpupixel/gpupixel.h"

namespace {

using clock_type = std::chrono::steady_clock;

// CPU time of the calling thread: what a stage costs regardless of how busy the machine is.
double thread_cpu_ns() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e9 + now.tv_nsec;
}

QImage test_frame(int width, int height) {
  QImage frame(width, height, QImage::Format_RGBA8888);
  frame.fill(QColor(90, 96, 104));
  const QImage photo = QImage(QStringLiteral(EFFECTS_PHOTO))
                           .convertToFormat(QImage::Format_RGBA8888)
                           .scaled(height, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QPainter painter(&frame);
  painter.drawImage((width - photo.width()) / 2, 0, photo);
  return frame;
}

core::av::video_frame_s to_frame(const QImage &picture) {
  core::av::video_frame_s frame;
  frame.width = picture.width();
  frame.height = picture.height();
  frame.stride = picture.width() * 4;
  frame.format = core::av::pixel_format_rgba;
  frame.data = QByteArray(reinterpret_cast<const char *>(picture.constBits()), picture.sizeInBytes());
  return frame;
}

// Times one run of ours and one of the peer per iteration; the benchmark's time is ours.
void timed_against_bilateral(benchmark::State &state, const QImage &picture, const std::function<void()> &ours) {
  cv::Mat rgba(picture.height(), picture.width(), CV_8UC4, const_cast<uchar *>(picture.constBits()));
  cv::Mat rgb, smoothed;
  cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
  double ours_ns = 0, peer_ns = 0, ours_cpu_ns = 0, peer_cpu_ns = 0;
  for (auto _ : state) {
    const double c0 = thread_cpu_ns();
    const auto t0 = clock_type::now();
    ours();
    const auto t1 = clock_type::now();
    const double c1 = thread_cpu_ns();
    cv::bilateralFilter(rgb, smoothed, 9, 30, 7);
    benchmark::DoNotOptimize(smoothed.data);
    const auto t2 = clock_type::now();
    const double c2 = thread_cpu_ns();
    ours_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    peer_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
    ours_cpu_ns += c1 - c0;
    peer_cpu_ns += c2 - c1;
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["ms"] = ours_ns / runs / 1e6;
  state.counters["bilateral_ms"] = peer_ns / runs / 1e6;
  state.counters["ratio"] = ours_ns / peer_ns;
  state.counters["fps"] = 1e9 * runs / ours_ns;
  // The library works on the calling thread only, so its thread's CPU time is its whole cost.
  state.counters["cpu_ms"] = ours_cpu_ns / runs / 1e6;
  state.counters["fps_cpu"] = 1e9 * runs / ours_cpu_ns;
  state.counters["ratio_cpu"] = ours_cpu_ns / peer_cpu_ns;
}

struct chain_s {
  std::unique_ptr<core::beauty::gpupixel_adapter> adapter;
};

std::unique_ptr<core::beauty::gpupixel_adapter> ready_adapter() {
  const QString root = QStringLiteral(EFFECTS_BUILD_ROOT);
  auto adapter = std::make_unique<core::beauty::gpupixel_adapter>(
      [root] { return core::beauty::gpupixel_root_s{root + "/win/bin", root}; });
  // The panel's middle settings.
  for (const char *name : {"Beauty", "BodyShape", "Makeup"}) adapter->set_effect_enabled(name, true);
  adapter->set_smooth(0.5f);
  adapter->set_whiten(0.5f);
  adapter->set_thin_face(0.5f);
  adapter->set_big_eye(0.5f);
  adapter->set_lipstick(0.5f);
  adapter->set_blusher(0.5f);
  return adapter->initialize() ? std::move(adapter) : nullptr;
}

void full_chain(benchmark::State &state) {
  const QImage picture = test_frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  auto adapter = ready_adapter();
  if (!adapter) {
    state.SkipWithError("effects runtime not found");
    return;
  }
  const core::av::video_frame_s source = to_frame(picture);
  // Steady state, as in a running preview: the first frames search the whole frame and warm up.
  for (int i = 0; i < 5; ++i) {
    core::av::video_frame_s in = source, out;
    adapter->process(in, out);
  }
  timed_against_bilateral(state, picture, [&] {
    core::av::video_frame_s in = source, out;
    if (!adapter->process(in, out)) state.SkipWithError("processing failed");
    benchmark::DoNotOptimize(out.data.constData());
  });
}

// One stage of the chain through the library, with the face found once beforehand.
void stage(benchmark::State &state, const char *which) {
  const QImage picture = test_frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  gpupixel::GPUPixel::SetResourcePath(EFFECTS_BUILD_ROOT);
  auto detector = gpupixel::FaceDetector::Create();
  const auto faces = detector->DetectAll(picture.constBits(), picture.width(), picture.height(), picture.width() * 4,
                                         gpupixel::GPUPIXEL_MODE_FMT, gpupixel::GPUPIXEL_FRAME_TYPE);
  if (faces.empty()) {
    state.SkipWithError("no face in the test frame");
    return;
  }
  const std::string name = which;
  std::shared_ptr<gpupixel::Filter> filter;
  if (name == "beauty") {
    auto beauty = gpupixel::BeautyFaceFilter::Create();
    beauty->SetBlurAlpha(0.6f);
    beauty->SetWhite(0.15f);
    filter = beauty;
  } else if (name == "reshape") {
    auto reshape = gpupixel::FaceReshapeFilter::Create();
    reshape->SetFaceLandmarks(faces[0]);
    reshape->SetFaceSlimLevel(0.05f);
    reshape->SetEyeZoomLevel(0.15f);
    filter = reshape;
  } else if (name == "lipstick" || name == "blusher") {
    std::shared_ptr<gpupixel::FaceMakeupFilter> makeup;
    if (name == "lipstick") {
      makeup = gpupixel::LipstickFilter::Create();
    } else {
      makeup = gpupixel::BlusherFilter::Create();
    }
    makeup->SetFaceLandmarks(faces[0]);
    makeup->SetBlendLevel(0.5f);
    filter = makeup;
  }
  auto sink = gpupixel::SinkRawData::Create();
  timed_against_bilateral(state, picture, [&] {
    if (name == "detection") {
      benchmark::DoNotOptimize(detector->DetectAll(picture.constBits(), picture.width(), picture.height(),
                                                   picture.width() * 4, gpupixel::GPUPIXEL_MODE_FMT,
                                                   gpupixel::GPUPIXEL_FRAME_TYPE));
      return;
    }
    auto source = gpupixel::SourceImage::CreateFromBuffer(picture.width(), picture.height(), 4, picture.constBits());
    filter->RemoveAllSinks();
    source->AddSink(filter);
    filter->AddSink(sink);
    source->Render();
    benchmark::DoNotOptimize(sink->GetRgbaBuffer());
  });
}

}  // namespace

BENCHMARK(full_chain)->Args({1280, 720})->Args({1920, 1080})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stage, detection, "detection")->Args({1280, 720})->Args({1920, 1080})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stage, beauty, "beauty")->Args({1280, 720})->Args({1920, 1080})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stage, reshape, "reshape")->Args({1280, 720})->Args({1920, 1080})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stage, lipstick, "lipstick")->Args({1280, 720})->Args({1920, 1080})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stage, blusher, "blusher")->Args({1280, 720})->Args({1920, 1080})->UseManualTime()->Unit(benchmark::kMillisecond);
