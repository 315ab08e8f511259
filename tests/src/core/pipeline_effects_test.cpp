// The pipeline's effects road: switching effects on sends frames through the effects engine and
// off takes the plain road again; an engine that cannot start is reported once at switch-on and
// per frame in the effects job (the frame then goes out unprocessed); a frame the engine fails on
// is reported and dropped; the engine used on the pipeline's thread is released by the thread
// that deletes the pipeline.
#include "core/capture/ffmpeg_capture.h"
#include "core/errors/error_code.h"
#include "core/pipeline/video_pipeline.h"
#include "qt_app.h"

#include "queued_spy.h"
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace core::av;

const char detector_fails[] = "FaceDetector::Create";
const QString detector_text =
    QStringLiteral("GPUPixel 人脸检测器初始化失败，请确认 models/face_pc[1.0.0].vnnmodel 存在");

// A flat skin-coloured RGB24 frame: the effects road turns it into RGBA, the plain road keeps it.
video_frame_s rgb_frame(char tag) {
  video_frame_s frame;
  frame.width = 64;
  frame.height = 48;
  frame.format = pixel_format_rgb24;
  frame.stride = 64 * 3;
  frame.data = QByteArray(frame.stride * frame.height, 0);
  for (qsizetype i = 0; i < frame.data.size(); i += 3) {
    frame.data[i] = static_cast<char>(210);
    frame.data[i + 1] = static_cast<char>(160);
    frame.data[i + 2] = static_cast<char>(130);
  }
  frame.data[0] = tag;
  frame.timestamp_us = 1000 + tag;
  return frame;
}

class pipeline_effects : public testing::Test {
 protected:
  void SetUp() override {
    core_test::application();
    qputenv("GPUPIXEL_ROOT", EFFECTS_BUILD_ROOT);
    capture_ = std::make_unique<ffmpeg_capture>();
    pipeline_ = std::make_unique<video_pipeline>();
    pipeline_->set_source(capture_.get());
    ready_ = std::make_unique<ready_spy>(pipeline_.get(), &video_pipeline::frame_ready);
    errors_ = std::make_unique<error_spy>(pipeline_.get(), &video_pipeline::error_occurred);
  }
  void TearDown() override {
    ready_.reset();
    errors_.reset();
    pipeline_.reset();
    capture_.reset();
    qunsetenv("GPUPIXEL_FAIL");
    qunsetenv("GPUPIXEL_ROOT");
  }

  // Runs the call on the pipeline's thread and returns when it is done, with the signals it
  // emitted recorded by the spies. The effects library reads its failure switches there, so they
  // change only inside such a call.
  void on_pipeline(const std::function<void()> &call) {
    QMetaObject::invokeMethod(pipeline_.get(), call, Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents();
  }
  void switch_effects(bool beauty) {
    on_pipeline([&] { pipeline_->sync_effects(beauty, false, false, false, false); });
  }
  void fail_library(const char *entries) {
    on_pipeline([entries] { entries ? qputenv("GPUPIXEL_FAIL", entries) : qunsetenv("GPUPIXEL_FAIL"); });
  }
  // Sends a frame and waits until it is published.
  video_frame_s publish(char tag) {
    const qsizetype before = ready_->count();
    emit capture_->raw_frame_ready(rgb_frame(tag));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ready_->count() > before; }, 5000));
    return pipeline_->store.copy_latest().frame;
  }
  int error_count(int code) const {
    int count = 0;
    for (int i = 0; i < errors_->count(); ++i) count += std::get<0>(errors_->at(i)) == code ? 1 : 0;
    return count;
  }

  std::unique_ptr<ffmpeg_capture> capture_;
  std::unique_ptr<video_pipeline> pipeline_;
  // The pipeline emits on its own thread.
  using ready_spy = test_support::queued_spy<qulonglong>;
  using error_spy = test_support::queued_spy<int, QString>;
  std::unique_ptr<ready_spy> ready_;
  std::unique_ptr<error_spy> errors_;
};

TEST_F(pipeline_effects, an_effect_on_sends_frames_through_the_engine_and_all_off_takes_the_plain_road_again) {
  switch_effects(true);
  EXPECT_TRUE(pipeline_->effects_active());
  const video_frame_s processed = publish(1);
  EXPECT_EQ(processed.format, pixel_format_rgba) << "effects output is RGBA";
  EXPECT_EQ(processed.stride, 64 * 4);
  EXPECT_EQ(processed.timestamp_us, 1001);

  switch_effects(false);
  EXPECT_FALSE(pipeline_->effects_active());
  const video_frame_s plain = publish(2);
  EXPECT_EQ(plain.format, pixel_format_rgb24);
  EXPECT_EQ(plain.data[0], 2);
  EXPECT_EQ(errors_->count(), 0);
}

TEST_F(pipeline_effects, an_engine_that_cannot_start_at_switch_on_is_reported_once_and_frames_pass_unprocessed) {
  fail_library(detector_fails);
  switch_effects(true);
  ASSERT_EQ(errors_->count(), 1);
  EXPECT_EQ(std::get<0>(errors_->at(0)), core::effects_init_failed);
  EXPECT_EQ(std::get<1>(errors_->at(0)), detector_text);
  EXPECT_FALSE(pipeline_->effects_active());
  for (char tag = 1; tag <= 3; ++tag) {
    const video_frame_s frame = publish(tag);
    EXPECT_EQ(frame.format, pixel_format_rgb24);
    EXPECT_EQ(frame.data[0], tag);
  }
  EXPECT_EQ(errors_->count(), 1) << "no error per frame on the plain road";

  int result = 0;
  on_pipeline([&] { result = pipeline_->ensure_effects_ready(); });
  EXPECT_EQ(result, core::effects_init_failed);
  EXPECT_EQ(error_count(core::effects_init_failed), 2);

  fail_library(nullptr);
  on_pipeline([&] { result = pipeline_->ensure_effects_ready(); });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(pipeline_->effects_active());
  EXPECT_EQ(publish(4).format, pixel_format_rgba);
}

TEST_F(pipeline_effects, an_adapter_not_ready_in_the_effects_job_reports_each_frame_and_publishes_it_unprocessed) {
  switch_effects(true);
  ASSERT_TRUE(pipeline_->effects_active());
  // The engine goes away while the road stays on effects, and cannot come back.
  on_pipeline([&] {
    pipeline_->adapter().destroy_engine();
    qputenv("GPUPIXEL_FAIL", detector_fails);
  });
  for (char tag = 1; tag <= 3; ++tag) {
    const video_frame_s frame = publish(tag);
    EXPECT_EQ(frame.format, pixel_format_rgb24) << "published as it came";
    EXPECT_EQ(frame.data[0], tag);
    EXPECT_EQ(error_count(core::effects_init_failed), tag);
  }
  EXPECT_EQ(std::get<1>(errors_->last()), detector_text);
  EXPECT_EQ(pipeline_->store.generation(), 3u);
}

TEST_F(pipeline_effects, a_frame_the_engine_fails_on_is_reported_and_dropped_and_the_next_is_processed) {
  switch_effects(true);
  fail_library("BeautyFaceFilter::Render");
  for (char tag = 1; tag <= 2; ++tag) {
    emit capture_->raw_frame_ready(rgb_frame(tag));
    ASSERT_TRUE(QTest::qWaitFor([&] { return error_count(core::pipeline_process_failed) == tag; }, 5000));
  }
  EXPECT_EQ(std::get<1>(errors_->last()), QStringLiteral("Failed to run beauty face filter"));
  fail_library(nullptr);
  const video_frame_s next = publish(3);
  EXPECT_EQ(next.format, pixel_format_rgba);
  EXPECT_EQ(next.timestamp_us, 1003);
  EXPECT_EQ(ready_->count(), 1) << "the failed frames never reached the store";
  EXPECT_EQ(pipeline_->store.generation(), 1u);
  EXPECT_EQ(errors_->count(), 2);
}

TEST_F(pipeline_effects, the_engine_used_on_the_pipeline_thread_is_released_by_the_thread_that_deletes_the_pipeline) {
  switch_effects(true);
  EXPECT_EQ(publish(1).format, pixel_format_rgba);
  bool engine_made_here = false;
  on_pipeline([&] { engine_made_here = pipeline_->adapter().engine() != nullptr; });
  ASSERT_TRUE(engine_made_here);
  ready_.reset();
  errors_.reset();
  pipeline_.reset();  // stops "BeautyWorker", then releases its engine on this thread

  // A new preview builds a new engine on its own thread and runs as before.
  pipeline_ = std::make_unique<video_pipeline>();
  pipeline_->set_source(capture_.get());
  ready_ = std::make_unique<ready_spy>(pipeline_.get(), &video_pipeline::frame_ready);
  errors_ = std::make_unique<error_spy>(pipeline_.get(), &video_pipeline::error_occurred);
  switch_effects(true);
  EXPECT_EQ(publish(2).format, pixel_format_rgba);
  EXPECT_EQ(errors_->count(), 0);
}

}  // namespace
