// The capture object with signal spies, over the device host's sources: first frame, format,
// sound level, failed starts, stop, restart and unplug. The capture emits from its worker thread,
// so the spies record through queued connections.
#include "core/capture/ffmpeg_capture.h"
#include "core/errors/error_code.h"
#include "host_fixture.h"
#include "qt_app.h"
#include "queued_spy.h"
#include "time_scale.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

using namespace core::av;
using core_test::c614;

// Each test gets a fresh capture object on top of the device host's sources. A test attaches its
// spies first, then calls start, and waits on a spy before it reads results, because start returns
// before the camera is open. The spies are locals of the test body, so they are gone before
// TearDown destroys the capture.
class capture : public core_test::host_fixture {
 protected:
  // The Qt application has to exist before the capture does: queued signals reach the spies
  // through the event loop of this thread.
  void SetUp() override {
    core_test::application();
    host_fixture::SetUp();
    capture_ = std::make_unique<ffmpeg_capture>();
  }
  void TearDown() override { capture_.reset(); }

  // A width and height of -1 is Qt's invalid size and asks for no particular resolution; the first
  // test shows the sample camera then opening at 1920 x 1080.
  static cap_config_s format(int width, int height, int fps) {
    cap_config_s config;
    config.resolution = QSize(width, height);
    config.frame_rate = fps;
    return config;
  }

  std::unique_ptr<ffmpeg_capture> capture_;
};

TEST_F(capture, delivers_the_first_frame_and_stops_when_asked) {
  test_support::queued_spy frames(capture_.get(), &ffmpeg_capture::raw_frame_ready);
  test_support::queued_spy formats(capture_.get(), &ffmpeg_capture::capture_format_changed);
  test_support::queued_spy opened(capture_.get(), &ffmpeg_capture::reopen_opened);
  test_support::queued_spy aborted(capture_.get(), &ffmpeg_capture::capture_aborted);
  QElapsedTimer timer;
  timer.start();
  capture_->start(c614(), format(-1, -1, 30));
  // Right after start the getter still answers the requested size. The real one is checked further
  // down, once the opened signal has arrived.
  EXPECT_EQ(capture_->current_resolution(), QSize(-1, -1));
  // A busy machine may take longer than the two seconds a camera is given; the bound only tells a
  // first frame that comes from one that never does.
  const int first_frame_ms = test_support::scaled_ms(15000);
  ASSERT_TRUE(frames.wait(first_frame_ms));
  EXPECT_LT(timer.elapsed(), first_frame_ms);
  // The first frame does not prove that the opened signal was recorded too, so that one is waited
  // for by itself. Exactly one is expected for one start.
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened.count() == 1; }, 15000));
  ASSERT_GE(formats.count(), 1);
  EXPECT_EQ(std::get<0>(formats.at(0)), QSize(1920, 1080));
  EXPECT_EQ(std::get<1>(formats.at(0)), 30);
  EXPECT_EQ(capture_->current_resolution(), QSize(1920, 1080));
  EXPECT_EQ(capture_->current_frame_rate(), 30);
  auto frame = std::get<0>(frames.at(0));
  // Rows are packed without padding: 1920 pixels of four bytes make 7680 bytes a row.
  EXPECT_EQ(frame.stride, 1920 * 4);
  EXPECT_TRUE(capture_->is_running());

  timer.restart();
  EXPECT_TRUE(capture_->stop());
  EXPECT_LT(timer.elapsed(), test_support::scaled_ms(10000));
  EXPECT_FALSE(capture_->is_running());
  // Signals emitted by the worker during the stop may still be queued. Without delivering them
  // first, a count of zero aborts would prove nothing.
  QCoreApplication::processEvents();
  EXPECT_EQ(aborted.count(), 0);
  // With nothing left to stop, a second call answers false.
  EXPECT_FALSE(capture_->stop());
}

TEST_F(capture, reports_sound_blocks_and_their_level_at_most_every_40_ms) {
  test_support::queued_spy blocks(capture_.get(), &ffmpeg_capture::audio_frame_ready);
  test_support::queued_spy levels(capture_.get(), &ffmpeg_capture::audio_level_changed);
  capture_->set_audio_config(core_test::microphone_on());
  capture_->start(c614(), format(640, 480, 30));
  QElapsedTimer timer;
  timer.start();
  while (blocks.count() < 40 && timer.elapsed() < 20000) blocks.wait(1000);
  // The loop above gives up after about 20 seconds, so too few blocks fail here rather than hang
  // the test.
  ASSERT_GE(blocks.count(), 40);
  capture_->stop();
  auto block = std::get<0>(blocks.at(0));
  EXPECT_EQ(block.sample_rate, 48000);
  EXPECT_EQ(block.channels, 1);
  // The second level is the one judged below, so two must exist. Its expected value is 0.125 /
  // sqrt(2) = 0.088, the root mean square of a sine with that peak.
  ASSERT_GE(levels.count(), 2);
  // Shows that levels are not sent once per block: with 40 blocks, at most 19 levels pass.
  EXPECT_LT(levels.count(), blocks.count() / 2);
  // The tone is an eighth of full scale: a level near 0.088 without clipping.
  EXPECT_NEAR(std::get<0>(levels.at(1)), 0.088f, 0.02f);
  EXPECT_FALSE(std::get<1>(levels.at(1)));
}

TEST_F(capture, a_failed_start_reports_the_level_reset_the_error_and_the_reopen_failure_in_order) {
  set_source(core_test::c614_path, "fault busy\n");
  std::vector<QString> order;
  // These lambdas have no receiver object, so they run directly in the emitting thread. One shared
  // list then holds the order across three different signals, which separate spies could not show.
  QObject::connect(capture_.get(), &ffmpeg_capture::audio_level_changed, [&](float level, bool clipping) {
    order.push_back(QStringLiteral("level %1 %2").arg(level).arg(clipping ? "true" : "false"));
  });
  QObject::connect(capture_.get(), &ffmpeg_capture::error_occurred,
                   [&](int code, const QString &msg) { order.push_back(QStringLiteral("error %1 ").arg(code) + msg); });
  QObject::connect(capture_.get(), &ffmpeg_capture::reopen_failed,
                   [&](int code, const QString &) { order.push_back(QStringLiteral("reopen_failed %1").arg(code)); });
  // Connected after the lambda on the same signal. Qt calls slots in the order of connection, so
  // the list already has its entry when this spy sees the failure.
  test_support::queued_spy failed(capture_.get(), &ffmpeg_capture::reopen_failed);
  capture_->start(c614(), format(-1, -1, 30));
  ASSERT_TRUE(failed.wait(3000));
  const QString text = core::error_message(1003);
  // At least three, not exactly three: later signals may follow, but the first three must come in
  // this order.
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order[0], QStringLiteral("level 0 false"));
  EXPECT_EQ(order[1], QStringLiteral("error 1003 ") + text);
  EXPECT_EQ(order[2], QStringLiteral("reopen_failed 1003"));
  EXPECT_EQ(std::get<0>(failed.at(0)), 1003);
  EXPECT_EQ(std::get<1>(failed.at(0)), text);
  EXPECT_FALSE(capture_->is_running());
}

TEST_F(capture, a_start_right_after_a_stop_opens_again) {
  test_support::queued_spy opened(capture_.get(), &ffmpeg_capture::reopen_opened);
  test_support::queued_spy formats(capture_.get(), &ffmpeg_capture::capture_format_changed);
  capture_->start(c614(), format(640, 480, 30));
  ASSERT_TRUE(opened.wait(3000));
  capture_->stop();
  capture_->start(c614(), format(1280, 720, 30));
  ASSERT_TRUE(opened.wait(3000));
  // The spy also holds the 640 x 480 format of the first run, hence the last entry and not the
  // first.
  EXPECT_EQ(std::get<0>(formats.last()), QSize(1280, 720));
}

TEST_F(capture, a_start_on_a_running_capture_restarts_it_in_the_new_format) {
  test_support::queued_spy opened(capture_.get(), &ffmpeg_capture::reopen_opened);
  test_support::queued_spy frames(capture_.get(), &ffmpeg_capture::raw_frame_ready);
  capture_->start(c614(), format(640, 480, 30));
  ASSERT_TRUE(opened.wait(3000));
  capture_->start(c614(), format(1280, 720, 30));
  ASSERT_TRUE(opened.wait(3000));
  // Drops the 640-pixel frames recorded before the restart, so the wait below needs a newly
  // delivered one.
  frames.clear();
  ASSERT_TRUE(frames.wait(2000));
  EXPECT_EQ(std::get<0>(frames.last()).width, 1280);
}

TEST_F(capture, unplugging_the_camera_aborts_the_capture) {
  test_support::queued_spy opened(capture_.get(), &ffmpeg_capture::reopen_opened);
  test_support::queued_spy aborted(capture_.get(), &ffmpeg_capture::capture_aborted);
  test_support::queued_spy levels(capture_.get(), &ffmpeg_capture::audio_level_changed);
  capture_->start(c614(), format(640, 480, 30));
  ASSERT_TRUE(opened.wait(3000));
  ASSERT_EQ(devhost_command({"--unplug", core_test::c614_name.toStdString()}), 0);
  ASSERT_TRUE(aborted.wait(3000));
  EXPECT_FALSE(capture_->is_running());
  ASSERT_GE(levels.count(), 1);
  EXPECT_EQ(std::get<0>(levels.last()), 0.0f);
}

TEST_F(capture, open_and_wait_answers_the_outcome) {
  platform::camera_device_info_s listed;
  // Takes the camera as the enumeration reports it. If none matches, the path stays empty and the
  // assertion after the loop ends the test before any open.
  for (const auto &camera : platform::list_supported_cameras()) {
    if (camera.device_path == core_test::c614_path) listed = camera;
  }
  ASSERT_FALSE(listed.device_path.isEmpty());
  EXPECT_EQ(capture_->open_and_wait(listed, format(640, 480, 30)), 0);
  EXPECT_TRUE(capture_->is_running());
  capture_->stop();
  // The source is changed while the capture is stopped, so the next open of the same camera meets
  // the fault.
  set_source(core_test::c614_path, "fault io\n");
  EXPECT_EQ(capture_->open_and_wait(listed, format(640, 480, 30)), 1003);
  EXPECT_FALSE(capture_->is_running());
  // A device other than the sample cameras gets a code of its own, 1001, not the 1003 of a source
  // that fails to open.
  platform::camera_device_info_s unsupported;
  unsupported.name = QStringLiteral("USB2.0 HD UVC WebCam");
  unsupported.device_path = QStringLiteral(
      "\\\\?\\usb#vid_0bda&pid_58b0&mi_00#6&1c2e1f54&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");
  EXPECT_EQ(capture_->open_and_wait(unsupported, format(640, 480, 30)), 1001);
}

}  // namespace
