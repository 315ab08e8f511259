// The video pipeline with its latest-frame store and virtual camera sink: one generation per
// publish, bursts coalesced to the newest frame, invalid frames never published, the sink fed
// before frame_ready with the pixel kind of each format, and the sink's own rules.
#include "core/capture/ffmpeg_capture.h"
#include "core/pipeline/video_pipeline.h"
#include "fake_virtual_camera.h"
#include "qt_app.h"

#include <QSignalSpy>

#include "queued_spy.h"
#include <QTest>
#include <gtest/gtest.h>

#include <future>

namespace {

using namespace core::av;
using core_test::fake_virtual_camera;

// Drives the pipeline by emitting raw frames from a capture object that is never opened, then
// checks what reaches the store, the frame_ready signal and a recording camera backend. The
// pipeline works on its own thread, so the tests wait on queued spies before they read results, or
// block that thread to control timing. The last test runs the sink alone, without a pipeline,
// through binding, configuring, starting, failing and unbinding.
video_frame_s frame_of(int width, int height, int format, char first) {
  video_frame_s frame;
  frame.width = width;
  frame.height = height;
  frame.format = format;
  // Formats outside 1 to 3 borrow the pixel size of format 1, so such a frame has a sound stride
  // and buffer and only its format is wrong. For example, 32 pixels wide in format 4 gives a
  // stride of 32 * 4 = 128.
  frame.stride = width * bytes_per_pixel(format == 0 || format > 3 ? 1 : format);
  frame.data = QByteArray(static_cast<qsizetype>(frame.stride) * height, first);
  return frame;
}

// Gives every test a fresh capture and pipeline, so generations start again from 0 and no frame is
// left over from an earlier test.
class pipeline : public testing::Test {
 protected:
  void SetUp() override {
    core_test::application();
    capture_ = std::make_unique<ffmpeg_capture>();
    pipeline_ = std::make_unique<video_pipeline>();
    pipeline_->set_source(capture_.get());
  }
  void TearDown() override {
    // The pipeline goes first because it was given a plain pointer to the capture as its source.
    pipeline_.reset();
    capture_.reset();
  }

  // Holds the pipeline's thread until the returned promise is set.
  std::shared_ptr<std::promise<void>> hold_pipeline_thread() {
    // Both promises are shared with the queued call, which may still be using them after this
    // function has returned. The caller must set the returned one: the call keeps its own
    // reference, so dropping it would not wake the thread.
    auto release = std::make_shared<std::promise<void>>();
    auto started = std::make_shared<std::promise<void>>();
    QMetaObject::invokeMethod(
        pipeline_.get(),
        [release, started] {
          started->set_value();
          release->get_future().wait();
        },
        Qt::QueuedConnection);
    // Returns only once the thread is really blocked; otherwise the first frames of a burst could
    // be handled before the hold took effect.
    started->get_future().wait();
    return release;
  }

  std::unique_ptr<ffmpeg_capture> capture_;
  std::unique_ptr<video_pipeline> pipeline_;
};

TEST_F(pipeline, publishes_each_frame_with_the_next_generation) {
  test_support::queued_spy ready(pipeline_.get(), &video_pipeline::frame_ready);
  EXPECT_FALSE(pipeline_->store.latest_frame_info().valid);
  EXPECT_EQ(pipeline_->store.generation(), 0u);
  for (int i = 1; i <= 3; ++i) {
    video_frame_s frame = frame_of(64, 48, 1, static_cast<char>(i));
    // Only the second frame carries an encoded size. The store is expected to report that size
    // when there is one, and otherwise the raw size, 64 * 48 * 4 = 12288 bytes.
    frame.encoded_size = i == 2 ? 53000 : 0;
    emit capture_->raw_frame_ready(frame);
    // Waiting for each publish before the next emit keeps the frames from being coalesced, so that
    // generation i belongs to frame i.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() >= i; }, 2000));
    EXPECT_EQ(std::get<0>(ready.at(i - 1)), static_cast<qulonglong>(i));
    auto info = pipeline_->store.latest_frame_info();
    EXPECT_TRUE(info.valid);
    EXPECT_EQ(info.size, QSize(64, 48));
    EXPECT_EQ(info.bytes, i == 2 ? 53000 : 64 * 48 * 4);
    EXPECT_EQ(info.generation, static_cast<quint64>(i));
  }
  auto latest = pipeline_->store.copy_latest();
  EXPECT_EQ(latest.generation, 3u);
  EXPECT_EQ(latest.frame.data[0], 3);
}

TEST_F(pipeline, a_burst_is_coalesced_to_the_newest_frame) {
  test_support::queued_spy ready(pipeline_.get(), &video_pipeline::frame_ready);
  auto release = hold_pipeline_thread();
  // All five frames arrive while the pipeline's thread is held, so none can be taken before the
  // newest, tagged 5, is in place.
  for (char i = 1; i <= 5; ++i) emit capture_->raw_frame_ready(frame_of(32, 32, 1, i));
  release->set_value();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() >= 1; }, 2000));
  EXPECT_FALSE(ready.wait(200)) << "one publish for the whole burst";
  EXPECT_EQ(ready.count(), 1);
  EXPECT_EQ(pipeline_->store.generation(), 1u);
  EXPECT_EQ(pipeline_->store.copy_latest().frame.data[0], 5);
}

TEST_F(pipeline, never_publishes_an_invalid_frame) {
  test_support::queued_spy ready(pipeline_.get(), &video_pipeline::frame_ready);
  video_frame_s short_stride = frame_of(32, 32, 1, 1);
  // One byte less than the 128 that a row of 32 four-byte pixels needs.
  short_stride.stride = 32 * 4 - 1;
  // Four ways to be invalid: a format above the range, format 0, a row too short for its width,
  // and an entirely default frame.
  for (const video_frame_s &bad : {frame_of(32, 32, 4, 1), frame_of(32, 32, 0, 1), short_stride, video_frame_s{}}) {
    emit capture_->raw_frame_ready(bad);
  }
  EXPECT_FALSE(ready.wait(300));
  EXPECT_EQ(pipeline_->store.generation(), 0u);
  // A good frame afterwards shows that the pipeline still works, and its generation of 1 that the
  // rejected frames used up no number.
  emit capture_->raw_frame_ready(frame_of(32, 32, 3, 9));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 1; }, 2000));
  EXPECT_EQ(pipeline_->store.generation(), 1u);
}

TEST_F(pipeline, feeds_the_running_sink_before_announcing_the_frame_with_each_formats_kind) {
  fake_virtual_camera camera;
  pipeline_->sink().set_camera(&camera);
  ASSERT_TRUE(pipeline_->sink().configure(32, 32, 30));
  ASSERT_TRUE(pipeline_->sink().start());
  camera.taken_calls();
  std::vector<size_t> pushes_at_announce;
  // The direct connection runs the slot on the emitting thread during the signal itself, so it
  // counts the pushes made up to that moment. It is connected before the spy and so has already
  // run when the spy sees the same signal.
  QObject::connect(
      pipeline_.get(), &video_pipeline::frame_ready, pipeline_.get(),
      [&](qulonglong) {
        std::lock_guard<std::mutex> hold(camera.lock);
        pushes_at_announce.push_back(camera.pushes.size());
      },
      Qt::DirectConnection);
  test_support::queued_spy ready(pipeline_.get(), &video_pipeline::frame_ready);
  const int formats[] = {1, 2, 3};
  // The pixel kind expected for the format at the same index: 1 gives 2, 2 gives 3 and 3 gives 1.
  const int kinds[] = {2, 3, 1};
  for (int i = 0; i < 3; ++i) {
    // The frames are 16 rows high although the sink was configured for 32, and they are still
    // pushed.
    emit capture_->raw_frame_ready(frame_of(32, 16, formats[i], static_cast<char>('a' + i)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() > i; }, 2000));
  }
  ASSERT_EQ(camera.pushes.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(camera.pushes[i].kind, kinds[i]);
    EXPECT_EQ(camera.pushes[i].stride, 32 * bytes_per_pixel(formats[i]));
    EXPECT_EQ(camera.pushes[i].width, 32);
    EXPECT_EQ(camera.pushes[i].first_bytes[0], 'a' + i);
    EXPECT_EQ(pushes_at_announce[i], static_cast<size_t>(i + 1)) << "pushed before frame_ready";
  }
  // The backend outlives the pipeline that feeds it, as in the device manager.
  pipeline_.reset();
}

// One sink goes through all its states in sequence, so each block relies on the state and the
// recorded calls left by the one before.
TEST(virtual_camera_sink, binds_configures_starts_and_stops_the_backend_by_its_rules) {
  core_test::application();
  fake_virtual_camera camera;
  virtual_camera_sink sink;
  QSignalSpy states(&sink, &virtual_camera_sink::state_changed);
  QSignalSpy errors(&sink, &virtual_camera_sink::error_occurred);

  EXPECT_FALSE(sink.configure(640, 480, 30)) << "unbound";
  EXPECT_FALSE(sink.start());
  // The two refused calls above report one error between them, not one each.
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.at(0).at(1).toString(), QStringLiteral("virtual camera backend not available"));
  // With no backend bound, pushing and stopping must simply return.
  sink.push_frame(frame_of(8, 8, 1, 1));
  sink.stop();

  sink.set_camera(&camera);
  EXPECT_TRUE(sink.configure(640, 480, 30));
  EXPECT_TRUE(sink.configure(640, 480, 30));
  EXPECT_EQ(camera.taken_calls(), (std::vector<std::string>{"configure 640x480@30"})) << "same values: no call";
  EXPECT_TRUE(sink.start());
  EXPECT_TRUE(sink.is_running());
  ASSERT_EQ(states.count(), 1);
  EXPECT_TRUE(states.at(0).at(0).toBool());
  camera.taken_calls();

  // A restart inside configure that fails: still true, no longer running, no signal.
  camera.start_result = false;
  // New values on a running sink make it stop the backend, configure it and start it again, in
  // that order.
  EXPECT_TRUE(sink.configure(1280, 720, 30));
  EXPECT_FALSE(sink.is_running());
  EXPECT_EQ(camera.taken_calls(), (std::vector<std::string>{"stop", "configure 1280x720@30", "start"}));
  EXPECT_EQ(states.count(), 1);

  camera.start_result = true;
  // The sink can be started again after the failed restart without another configure.
  ASSERT_TRUE(sink.start());
  camera.configure_result = false;
  // Here the configure step itself fails, so the call returns false, reports an error and leaves
  // the sink stopped.
  EXPECT_FALSE(sink.configure(320, 240, 15));
  EXPECT_FALSE(sink.is_running());
  EXPECT_EQ(errors.last().at(1).toString(), QStringLiteral("virtual camera configure failed"));

  camera.configure_result = true;
  ASSERT_TRUE(sink.start());
  // Clearing both records means the checks below see only what unbinding causes.
  states.clear();
  camera.taken_calls();
  // Unbinding a running sink stops the old backend and announces the change once.
  sink.set_camera(nullptr);
  EXPECT_EQ(camera.taken_calls(), (std::vector<std::string>{"stop"}));
  ASSERT_EQ(states.count(), 1);
  EXPECT_FALSE(states.at(0).at(0).toBool());
  EXPECT_FALSE(sink.is_running());
}

}  // namespace
