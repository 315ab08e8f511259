// The effects on webcam-sized frames, in frames per second and milliseconds per frame (wall
// clock; the library splits a frame between two threads, so the clock is what a preview sees):
//   chain    the adapter's frame in, frame out, as the pipeline runs it: the full beauty chain
//            (face detection and landmarks on every frame, lipstick, blusher, slimming and eye
//            zoom, smoothing and whitening) and beauty with background blur;
//   stages   the same chains through the library step by step, with each step's time per frame
//            (by the clock, and the process's CPU time as *_cpu_ms);
//   stage    one step alone, with the face found once beforehand.
// Run it on two cores to see what a preview gets there: taskset -c 0-1 bin/effects_bench. Each
// case is repeated; the min, median and max rows are the figures to read.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>

#include "core/effects/gpupixel_adapter.h"
#include "gpupixel/gpupixel.h"

namespace {

using clock_type = std::chrono::steady_clock;

// CPU time of the whole process (every lane of the library): what a frame costs whatever else
// runs on the machine; on two quiet cores a frame takes at least half of it.
double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec * 1e-9;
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

// Frames per second and milliseconds per frame by the clock, and the process's CPU milliseconds
// per frame, over the timed loop that began at start and start_cpu.
void set_rates(benchmark::State &state, clock_type::time_point start, double start_cpu) {
  const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  const double runs = static_cast<double>(state.iterations());
  state.counters["fps"] = runs / seconds;
  state.counters["ms"] = seconds * 1e3 / runs;
  state.counters["cpu_ms"] = (process_cpu_seconds() - start_cpu) * 1e3 / runs;
}

enum chain_e { full_beauty, beauty_and_blur };

std::unique_ptr<core::beauty::gpupixel_adapter> ready_adapter(chain_e chain) {
  const QString root = QStringLiteral(EFFECTS_BUILD_ROOT);
  auto adapter = std::make_unique<core::beauty::gpupixel_adapter>([root] {
    return core::beauty::gpupixel_root_s{root + "/win/bin", root};
  });
  // The panel's middle settings.
  adapter->set_effect_enabled("Beauty", true);
  adapter->set_smooth(0.5f);
  adapter->set_whiten(0.5f);
  if (chain == full_beauty) {
    adapter->set_effect_enabled("BodyShape", true);
    adapter->set_effect_enabled("Makeup", true);
    adapter->set_thin_face(0.5f);
    adapter->set_big_eye(0.5f);
    adapter->set_lipstick(0.5f);
    adapter->set_blusher(0.5f);
  } else {
    adapter->set_effect_enabled("BackgroundBlur", true);
    adapter->set_blur_strength(16.f);
  }
  return adapter->initialize() ? std::move(adapter) : nullptr;
}

void chain(benchmark::State &state, chain_e which) {
  const QImage picture = test_frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  auto adapter = ready_adapter(which);
  if (!adapter) {
    state.SkipWithError("effects runtime not found");
    return;
  }
  const core::av::video_frame_s source = to_frame(picture);
  // Steady state, as in a running preview: the first frames search the whole frame, read the
  // landmark model and warm up.
  for (int i = 0; i < 5; ++i) {
    core::av::video_frame_s in = source, out;
    adapter->process(in, out);
  }
  const auto start = clock_type::now();
  const double start_cpu = process_cpu_seconds();
  for (auto _ : state) {
    core::av::video_frame_s in = source, out;
    if (!adapter->process(in, out)) state.SkipWithError("processing failed");
    benchmark::DoNotOptimize(out.data.constData());
  }
  set_rates(state, start, start_cpu);
}

// A chain of the library's steps on RGBA frames, timed step by step.
class stepper {
 public:
  explicit stepper(const QImage &picture) : picture_(picture) {
    gpupixel::GPUPixel::SetResourcePath(EFFECTS_BUILD_ROOT);
    sink_ = gpupixel::SinkRawData::Create();
  }

  // One filter run on the current picture; the result becomes the current picture.
  void run(const char *name, const std::shared_ptr<gpupixel::Filter> &filter) {
    timed(name, [&] {
      auto source =
          gpupixel::SourceImage::CreateFromBuffer(current_.width(), current_.height(), 4, current_.constBits());
      filter->RemoveAllSinks();
      source->AddSink(filter);
      filter->AddSink(sink_);
      source->Render();
      current_ = QImage(sink_->GetRgbaBuffer(), sink_->GetWidth(), sink_->GetHeight(), QImage::Format_RGBA8888).copy();
    });
  }
  void timed(const char *name, const std::function<void()> &step) {
    const auto start = clock_type::now();
    const double start_cpu = process_cpu_seconds();
    step();
    seconds_[name] += std::chrono::duration<double>(clock_type::now() - start).count();
    cpu_seconds_[name] += process_cpu_seconds() - start_cpu;
  }
  void start_frame() { current_ = picture_; }
  const QImage &current() const { return current_; }
  void forget_times() {
    seconds_.clear();
    cpu_seconds_.clear();
  }
  void report(benchmark::State &state) const {
    const double runs = static_cast<double>(state.iterations());
    for (const auto &[name, seconds] : seconds_) state.counters[name + "_ms"] = seconds * 1e3 / runs;
    for (const auto &[name, seconds] : cpu_seconds_) state.counters[name + "_cpu_ms"] = seconds * 1e3 / runs;
  }

 private:
  QImage picture_, current_;
  std::shared_ptr<gpupixel::SinkRawData> sink_;
  std::map<std::string, double> seconds_, cpu_seconds_;
};

void stages(benchmark::State &state, chain_e which) {
  const QImage picture = test_frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  stepper steps(picture);
  auto detector = gpupixel::FaceDetector::Create();
  auto lipstick = gpupixel::LipstickFilter::Create();
  auto blusher = gpupixel::BlusherFilter::Create();
  auto reshape = gpupixel::FaceReshapeFilter::Create();
  auto beauty = gpupixel::BeautyFaceFilter::Create();
  auto blur = gpupixel::BackgroundBlurFilter::Create(4.f);
  gpupixel::VNNPortraitSegmenter segmenter;
  if (!detector || !detector->IsReady() || !lipstick || !blusher || !reshape || !beauty || !blur ||
      !segmenter.Init(std::string(EFFECTS_BUILD_ROOT) + "/models")) {
    state.SkipWithError("effects runtime not found");
    return;
  }
  // The engine's values for the panel's middle settings.
  beauty->SetBlurAlpha(0.6f);
  beauty->SetWhite(0.15f);
  lipstick->SetBlendLevel(0.25f);
  blusher->SetBlendLevel(0.5f);
  reshape->SetFaceSlimLevel(0.05f);
  reshape->SetEyeZoomLevel(0.15f);
  blur->SetBlurRadius(10.f);
  std::vector<unsigned char> mask(static_cast<size_t>(segmenter.GetMaskWidth()) * segmenter.GetMaskHeight());
  auto frame = [&] {
    steps.start_frame();
    // The engine finds the faces for the background too (its own mask falls back on them).
    std::vector<std::vector<float>> faces;
    steps.timed("detect", [&] {
      faces = detector->DetectAll(picture.constBits(), picture.width(), picture.height(), picture.width() * 4,
                                  gpupixel::GPUPIXEL_MODE_FMT, gpupixel::GPUPIXEL_FRAME_TYPE);
    });
    if (which == full_beauty) {
      for (const auto &face : faces) {
        lipstick->SetFaceLandmarks(face);
        steps.run("lipstick", lipstick);
        blusher->SetFaceLandmarks(face);
        steps.run("blusher", blusher);
        reshape->SetFaceLandmarks(face);
        steps.run("reshape", reshape);
      }
      steps.run("beauty", beauty);
    } else {
      steps.run("beauty", beauty);
      steps.timed("segment", [&] {
        const QImage &working = steps.current();
        segmenter.Apply(working.constBits(), working.width(), working.height(), mask.data(), segmenter.GetMaskWidth(),
                        segmenter.GetMaskHeight());
      });
      blur->SetMaskBuffer(mask.data(), segmenter.GetMaskWidth(), segmenter.GetMaskHeight());
      steps.run("blur", blur);
    }
  };
  for (int i = 0; i < 5; ++i) frame();
  steps.forget_times();
  const auto start = clock_type::now();
  const double start_cpu = process_cpu_seconds();
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(steps.current().constBits());
  }
  set_rates(state, start, start_cpu);
  steps.report(state);
}

// One step alone.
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
  stepper steps(picture);
  std::function<void()> step;
  std::shared_ptr<gpupixel::Filter> filter;
  gpupixel::VNNPortraitSegmenter segmenter;
  std::vector<unsigned char> mask;
  if (name == "detection") {
    step = [&] {
      benchmark::DoNotOptimize(detector->DetectAll(picture.constBits(), picture.width(), picture.height(),
                                                   picture.width() * 4, gpupixel::GPUPIXEL_MODE_FMT,
                                                   gpupixel::GPUPIXEL_FRAME_TYPE));
    };
  } else if (name == "segmenter" || name == "background_blur") {
    segmenter.Init(std::string(EFFECTS_BUILD_ROOT) + "/models");
    mask.resize(static_cast<size_t>(segmenter.GetMaskWidth()) * segmenter.GetMaskHeight());
    segmenter.Apply(picture.constBits(), picture.width(), picture.height(), mask.data(), segmenter.GetMaskWidth(),
                    segmenter.GetMaskHeight());
    if (name == "segmenter") {
      step = [&] {
        segmenter.Apply(picture.constBits(), picture.width(), picture.height(), mask.data(), segmenter.GetMaskWidth(),
                        segmenter.GetMaskHeight());
      };
    } else {
      auto blur = gpupixel::BackgroundBlurFilter::Create(4.f);
      blur->SetBlurRadius(10.f);
      blur->SetMaskBuffer(mask.data(), segmenter.GetMaskWidth(), segmenter.GetMaskHeight());
      filter = blur;
    }
  } else if (name == "beauty") {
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
  if (filter) {
    step = [&] {
      steps.start_frame();
      steps.run(which, filter);
    };
  }
  const auto start = clock_type::now();
  const double start_cpu = process_cpu_seconds();
  for (auto _ : state) step();
  set_rates(state, start, start_cpu);
}

double smallest(const std::vector<double> &values) { return *std::min_element(values.begin(), values.end()); }
double largest(const std::vector<double> &values) { return *std::max_element(values.begin(), values.end()); }

// Repeated five times; the min, median and max rows are reported.
void repeated(benchmark::internal::Benchmark *bench) {
  bench->Repetitions(5)
      ->ReportAggregatesOnly(true)
      ->ComputeStatistics("min", smallest)
      ->ComputeStatistics("max", largest)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond)
      ->MinTime(0.5);
}

}  // namespace

BENCHMARK_CAPTURE(chain, full_beauty, full_beauty)->Args({1280, 720})->Args({1920, 1080})->Apply(repeated);
BENCHMARK_CAPTURE(chain, beauty_and_blur, beauty_and_blur)->Args({1280, 720})->Args({1920, 1080})->Apply(repeated);
BENCHMARK_CAPTURE(stages, full_beauty, full_beauty)->Args({1280, 720})->Args({1920, 1080})->Apply(repeated);
BENCHMARK_CAPTURE(stages, beauty_and_blur, beauty_and_blur)->Args({1280, 720})->Args({1920, 1080})->Apply(repeated);
BENCHMARK_CAPTURE(stage, detection, "detection")->Args({1280, 720})->Args({1920, 1080})->Apply(repeated);
BENCHMARK_CAPTURE(stage, beauty, "beauty")->Args({1280, 720})->Args({1920, 1080})->Apply(repeated);
BENCHMARK_CAPTURE(stage, reshape, "reshape")->Args({1280, 720})->Args({1920, 1080})->Apply(repeated);
BENCHMARK_CAPTURE(stage, lipstick, "lipstick")->Args({1280, 720})->Args({1920, 1080})->Apply(repeated);
BENCHMARK_CAPTURE(stage, blusher, "blusher")->Args({1280, 720})->Args({1920, 1080})->Apply(repeated);
BENCHMARK_CAPTURE(stage, segmenter, "segmenter")->Args({1280, 720})->Args({1920, 1080})->Apply(repeated);
BENCHMARK_CAPTURE(stage, background_blur, "background_blur")->Args({1280, 720})->Args({1920, 1080})->Apply(repeated);
