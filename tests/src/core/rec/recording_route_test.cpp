// The device manager's recording route over the device host: 10 s recordings with sound from the
// simulated camera and microphone in every container, a refused start, and the failures that must
// reach the user as record_error (a refused open, a trailer that cannot be written).
#include "core/device/device_manager.h"
#include "core/errors/error_code.h"
#include "core/rec/record_controller.h"
#include "host_fixture.h"
#include "platform/windows/controls/win_hal_registration.h"
#include "qt_app.h"
#include "record_probe.h"
#include "test_mux_output.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

using core::device_manager;
using core::rec::record_audio_config_s;
using core::rec::record_format_e;
using rec_test::probe_recording;

// The preview and the recordings use the same size.
constexpr int k_width = 640;
constexpr int k_height = 480;
// Mono sound at 48 kHz; the refused start further down differs from it only in asking for three
// channels.
const record_audio_config_s k_microphone_sound{true, 48000, 1};

// Looks through the descriptors of this process for a link to the file, so it tells whether the
// recorder still has it open, not whether some other process does. The links hold absolute paths,
// hence the conversion of the given path first.
bool file_held_open(const QString &path) {
  const QString target = QFileInfo(path).absoluteFilePath();
  for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System)) {
    if (fd.symLinkTarget() == target) return true;
  }
  return false;
}

// Gives each test a fresh device manager on the simulated host. A test that records calls
// preview_with_sound() first, because start_recording() is refused while no preview runs.
class recording_route : public core_test::host_fixture {
 protected:
  void SetUp() override {
    // SetUp() runs before each test, but the static initializer registers the platform creators
    // only once in the process.
    static bool registered = [] {
      platform::register_hal_platform_creators();
      return true;
    }();
    (void)registered;
    // The application has to exist before any test waits on a signal, since QSignalSpy::wait() and
    // QTest::qWaitFor() run the Qt event loop.
    core_test::application();
    host_fixture::SetUp();
    manager_ = std::make_unique<device_manager>();
    folder_ = QString::fromUtf8(getenv("COMPAT_ROOT"));
  }
  void TearDown() override { manager_.reset(); }

  // The C614 previewing at 640 x 480 with the first microphone of the list feeding its sound.
  void preview_with_sound() {
    // Both spies are attached before the refresh calls, so a list that arrives during the call is
    // recorded too.
    QSignalSpy cameras(manager_.get(), &device_manager::camera_list_changed);
    QSignalSpy microphones(manager_.get(), &device_manager::microphone_list_changed);
    manager_->refresh_cameras_async();
    manager_->refresh_microphones_async();
    // wait() only sees signals that come after it starts, so a list that has already arrived is
    // checked for by its count first.
    ASSERT_TRUE(cameras.count() > 0 || cameras.wait(5000));
    ASSERT_TRUE(microphones.count() > 0 || microphones.wait(5000));
    ASSERT_FALSE(manager_->microphones().isEmpty());
    manager_->select_microphone(0);
    QSignalSpy connected(manager_.get(), &device_manager::camera_connected);
    // Here wait() stands alone, without a look at the count: the test expects camera_connected to
    // come through the event loop after switch_camera() has returned. The second argument of the
    // signal has to be true.
    manager_->switch_camera(core_test::c614_path);
    ASSERT_TRUE(connected.wait(5000));
    ASSERT_TRUE(connected.at(0).at(1).toBool());
    manager_->set_capture_format(QStringLiteral("%1x%2").arg(k_width).arg(k_height), 30);
    // The format is set before the preview starts, and the first frame is awaited so that pictures
    // are flowing by the time a test starts to record.
    QSignalSpy first(manager_.get(), &device_manager::preview_first_frame_ready);
    manager_->start_preview_async();
    ASSERT_TRUE(first.wait(5000));
  }

  QString path_of(const QString &name) const { return folder_ + QLatin1Char('/') + name; }

  // Held by pointer so that SetUp() can create it after the registration and the host set-up, and
  // TearDown() can destroy it before the fixture itself goes.
  std::unique_ptr<device_manager> manager_;
  QString folder_;
};

// With no preview the refusal comes back only as the return value, without a record_error signal.
// The recorder is not created, the duration reads 0, and stopping when nothing was started does
// nothing visible.
TEST_F(recording_route, refuses_to_record_without_a_preview_and_makes_no_recorder) {
  QSignalSpy errors(manager_.get(), &device_manager::record_error);
  EXPECT_EQ(manager_->start_recording(path_of("clip.mp4"), record_format_e::mp4, k_width, k_height, 30, {}),
            core::video_device_not_found);
  EXPECT_EQ(manager_->recorder(), nullptr);
  EXPECT_FALSE(manager_->is_recording());
  EXPECT_EQ(manager_->recording_duration_ms(), 0);
  manager_->stop_recording();
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(recording_route, records_ten_seconds_with_sound_in_every_container) {
  preview_with_sound();
  struct case_s {
    record_format_e format;
    const char *file;
    const char *video_codec;
    const char *audio_codec;
  };
  const std::vector<case_s> cases = {
      {record_format_e::mp4, "clip.mp4", "h264", "aac"},
      {record_format_e::mov, "clip.mov", "h264", "aac"},
      {record_format_e::avi, "clip.avi", "mpeg4", "mp3"},
  };
  // The three recordings run one after another on the same preview, so this also shows that a
  // recording can be started again after a stop, in another container.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    const QString path = path_of(QString::fromUtf8(c.file));
    QSignalSpy errors(manager_.get(), &device_manager::record_error);
    QSignalSpy durations(manager_.get(), &device_manager::record_duration_changed);
    ASSERT_EQ(manager_->start_recording(path, c.format, k_width, k_height, 30, k_microphone_sound), 0);
    EXPECT_TRUE(manager_->is_recording());
    // qWaitFor() keeps handling events while it polls, which lets the signals for this thread
    // arrive. The limit of 20 s is twice the length asked for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager_->recording_duration_ms() >= 10000; }, 20000));
    manager_->stop_recording();
    EXPECT_FALSE(manager_->is_recording());
    EXPECT_TRUE(errors.isEmpty()) << errors.value(0).value(1).toString().toStdString();
    ASSERT_FALSE(durations.isEmpty());
    // The last reported duration is above zero, so stopping does not end with a report of 0.
    EXPECT_GT(durations.last().at(0).toLongLong(), 0);
    // stop_recording() has to have closed the file by the time it returns, because the probe reads
    // it right away.
    EXPECT_FALSE(file_held_open(path));

    const auto probe = probe_recording(path);
    ASSERT_TRUE(probe.opened);
    EXPECT_EQ(probe.video_codec, QString::fromUtf8(c.video_codec));
    EXPECT_EQ(probe.audio_codec, QString::fromUtf8(c.audio_codec));
    EXPECT_EQ(probe.pixel_format, QStringLiteral("yuv420p"));
    EXPECT_NEAR(probe.video_seconds, 10.0, 0.5);
    // The file opens with a key frame and no group runs longer than 2 x fps pictures (the encoder
    // may start one early at a scene change).
    QList<int> keys = probe.key_packets;
    ASSERT_FALSE(keys.isEmpty());
    EXPECT_EQ(keys.first(), 0);
    // The packet count is added as a closing mark so that the last group is measured as well: with
    // keys 0, 60, 120, 180, 240 and 300 packets, the last difference is 300 - 240 = 60, which is
    // still allowed.
    keys << probe.video_packets;
    for (int i = 1; i < keys.size(); ++i) EXPECT_LE(keys[i] - keys[i - 1], 60) << "group before packet " << keys[i];
    // Sound and picture have to end within 0.15 s of each other; drift or a lost tail in one of
    // them would show here.
    EXPECT_NEAR(probe.audio_seconds, probe.video_seconds, 0.15);
  }
}

TEST_F(recording_route, recording_failures_reach_record_error_before_the_call_returns) {
  preview_with_sound();
  QSignalSpy errors(manager_.get(), &device_manager::record_error);
  QList<QThread *> error_threads;
  // Connected without a receiver object, the lambda runs directly in the thread that emits the
  // signal, so currentThread() is the emitting thread and not the one that owns the manager.
  QObject::connect(manager_.get(), &device_manager::record_error,
                   [&](int, const QString &) { error_threads << QThread::currentThread(); });

  // A sound format the encoder refuses: the start fails, reports it and leaves nothing open.
  const QString refused = path_of(QStringLiteral("three_channels.mp4"));
  EXPECT_EQ(manager_->start_recording(refused, record_format_e::mp4, k_width, k_height, 30, {true, 48000, 3}),
            core::video_format_unsupported);
  // No event loop has run since the call, so the one error must have been emitted inside
  // start_recording().
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.at(0).at(0).toInt(), core::video_format_unsupported);
  EXPECT_EQ(errors.at(0).at(1).toString(), core::error_message(core::video_format_unsupported));
  EXPECT_FALSE(manager_->is_recording());
  EXPECT_FALSE(file_held_open(refused));
  // Unlike a start without a preview, this failed start leaves a recorder behind, and the next
  // step needs it to reach the encoder.
  ASSERT_NE(manager_->recorder(), nullptr);

  // The disk fills up under the muxer while recording (video only, so the failing write is the
  // video's or the trailer's): the file cannot be finished.
  auto output = std::make_shared<rec_test::test_mux_output>();
  // The output is put in place before the next start so that this recording is opened through it.
  // The test keeps its own shared pointer to throw the switch and to ask afterwards whether the
  // output was closed.
  manager_->recorder()->encoder().set_mux_output(output);
  // Drops the error of the refused start, so that the checks below see only this recording. The
  // list of threads is kept and covers both failures.
  errors.clear();
  ASSERT_EQ(
      manager_->start_recording(path_of(QStringLiteral("full.mp4")), record_format_e::mp4, k_width, k_height, 30, {}),
      0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager_->recording_duration_ms() >= 500; }, 5000));
  // The disk is full before the stop, so the bytes written while finishing the file fail at the
  // latest, even if the earlier ones got through.
  output->fill_disk();
  manager_->stop_recording();
  // More than one error may be reported on the way, so only the last one is compared.
  ASSERT_FALSE(errors.isEmpty());
  EXPECT_EQ(errors.last().at(0).toInt(), core::encode_write_failed);
  EXPECT_EQ(errors.last().at(1).toString(), core::error_message(core::encode_write_failed));
  EXPECT_FALSE(manager_->is_recording());
  EXPECT_TRUE(output->closed());
  // Each error was emitted on the application's thread, which is also the thread that called start
  // and stop.
  for (QThread *thread : error_threads) EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

// stop_preview() has to finish the recording before it returns: the file is closed and can be read
// back with both its streams, although stop_recording() was not called.
TEST_F(recording_route, stopping_the_preview_finishes_a_running_recording) {
  preview_with_sound();
  const QString path = path_of(QStringLiteral("cut.mp4"));
  ASSERT_EQ(manager_->start_recording(path, record_format_e::mp4, k_width, k_height, 30, k_microphone_sound), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager_->recording_duration_ms() >= 1000; }, 5000));
  manager_->stop_preview();
  EXPECT_FALSE(manager_->is_recording());
  EXPECT_FALSE(file_held_open(path));
  const auto probe = probe_recording(path);
  ASSERT_TRUE(probe.opened);
  EXPECT_GE(probe.video_packets, 1);
  EXPECT_FALSE(probe.audio_codec.isEmpty());
}

TEST_F(recording_route, a_gui_thread_busy_for_a_while_costs_the_recording_no_sound_and_no_picture) {
  preview_with_sound();
  const QString path = path_of(QStringLiteral("busy.mp4"));
  ASSERT_EQ(manager_->start_recording(path, record_format_e::mp4, k_width, k_height, 30, k_microphone_sound), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager_->recording_duration_ms() >= 500; }, 5000));
  // The GUI thread does something long (drawing a large preview, a slow dialog): the pictures
  // and the sound go on into the recorder meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // Going on to 3000 ms leaves a normal stretch after the stall, so the file covers the time
  // before, during and after it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager_->recording_duration_ms() >= 3000; }, 5000));
  manager_->stop_recording();
  EXPECT_EQ(manager_->recorder()->encoder().info().silence_filled, 0) << "no gap in the sound was filled";
  // The packet check below allows a tenth to be missing: 3 s of video need about 3 * 30 * 0.9 = 81
  // packets, while a file without the 1.5 busy seconds would hold only about 45.
  const auto probe = probe_recording(path);
  ASSERT_TRUE(probe.opened);
  EXPECT_NEAR(probe.audio_seconds, probe.video_seconds, 0.15);
  // 30 pictures a second throughout, the busy stretch included.
  EXPECT_GE(probe.video_packets, static_cast<int>(probe.video_seconds * 30 * 0.9)) << probe.video_seconds << " s";
}

}  // namespace
