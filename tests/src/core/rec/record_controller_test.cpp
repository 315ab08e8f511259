// The recording controller with the real encoder on synthetic frames and sound: files that end
// with their index, a second start, failures at open, while encoding and at the trailer (through a
// test output standing in for a full disk), and an encode thread that stays busy at stop.
#include "core/errors/error_code.h"
#include "core/rec/record_controller.h"
#include "qt_app.h"
#include "record_probe.h"
#include "test_mux_output.h"

#include <QDir>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using core::rec::record_audio_config_s;
using core::rec::record_controller;
using core::rec::record_format_e;
using core::rec::record_state_e;
using rec_test::probe_recording;

constexpr int k_width = 320;
constexpr int k_height = 240;
constexpr qint64 k_frame_us = 33334;

// A picture of noise (so every packet is large) stamped as the n-th frame of a 30 fps camera.
core::av::video_frame_s noise_frame(int n) {
  core::av::video_frame_s frame;
  frame.width = k_width;
  frame.height = k_height;
  frame.stride = k_width * 4;
  frame.format = 1;
  frame.data = QByteArray(k_height * frame.stride, '\0');
  QRandomGenerator random(static_cast<quint32>(n + 1));
  random.fillRange(reinterpret_cast<quint32 *>(frame.data.data()), frame.data.size() / 4);
  frame.timestamp_us = 1'000'000 + n * k_frame_us;
  return frame;
}

// One frame's worth of stereo sound at 48 kHz, stamped like the n-th video frame.
core::av::audio_frame_s sound_block(int n) {
  core::av::audio_frame_s block;
  block.sample_rate = 48000;
  block.channels = 2;
  block.samples = 1600;
  block.data = QByteArray(block.samples * block.channels * 2, '\0');
  block.timestamp_us = 1'000'000 + n * k_frame_us;
  return block;
}

QList<int> states_of(const QSignalSpy &spy) {
  QList<int> states;
  for (const auto &args : spy) states << static_cast<int>(args.at(0).value<record_state_e>());
  return states;
}

QList<int> codes_of(const QSignalSpy &spy) {
  QList<int> codes;
  for (const auto &args : spy) codes << args.at(0).toInt();
  return codes;
}

// Whether this process still holds a descriptor on path.
bool file_held_open(const QString &path) {
  const QString target = QFileInfo(path).absoluteFilePath();
  for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System)) {
    if (fd.symLinkTarget() == target) return true;
  }
  return false;
}

class controller_test : public testing::Test {
 protected:
  void SetUp() override {
    core_test::application();
    ASSERT_TRUE(folder_.isValid());
    recorder_ = std::make_unique<record_controller>();
  }

  QString path_of(const char *name) const { return folder_.filePath(QString::fromUtf8(name)); }

  // Hands frames (and blocks when asked) to the recorder while it records, serving queued events
  // in between so the encode thread's reports arrive.
  void feed(int first, int count, bool sound) {
    for (int n = first; n < first + count; ++n) {
      if (sound) recorder_->on_audio_frame(sound_block(n));
      recorder_->on_frame(noise_frame(n));
      QCoreApplication::processEvents();
    }
  }

  // Feeds frames until the encode thread has written pictures into the file at path: frames still
  // queued at a stop are dropped, so a file is only sure to hold pictures once some reached it.
  // Noise pictures are larger than the muxer's 32 KiB buffer, so the first one shows on disk.
  bool feed_until_written(const QString &path, bool sound) {
    for (int n = 0; n < 300; ++n) {
      feed(n, 1, sound);
      if (QFileInfo(path).size() > 32768) return true;
      QTest::qWait(5);
    }
    return false;
  }

  QTemporaryDir folder_;
  std::unique_ptr<record_controller> recorder_;
};

TEST_F(controller_test, records_frames_with_and_without_sound_into_a_file_that_ends_with_its_index) {
  for (const bool sound : {false, true}) {
    SCOPED_TRACE(sound ? "with sound" : "without sound");
    const QString path = path_of(sound ? "with_sound.mp4" : "silent.mp4");
    QSignalSpy states(recorder_.get(), &record_controller::state_changed);
    QSignalSpy durations(recorder_.get(), &record_controller::duration_changed);
    QSignalSpy errors(recorder_.get(), &record_controller::error_occurred);
    const record_audio_config_s audio{sound, 48000, 2};

    ASSERT_EQ(recorder_->start_recording(path, record_format_e::mp4, k_width, k_height, 30, audio), 0);
    EXPECT_EQ(recorder_->state(), record_state_e::recording);
    ASSERT_GE(durations.count(), 1);
    EXPECT_EQ(durations.at(0).at(0).toLongLong(), 0);
    // Sound handed in while the file has no sound stream is not taken.
    ASSERT_TRUE(feed_until_written(path, true));
    EXPECT_EQ(recorder_->stop_recording(), 0);

    EXPECT_EQ(states_of(states), (QList<int>{1, 0}));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(recorder_->state(), record_state_e::idle);
    EXPECT_FALSE(file_held_open(path));
    const auto probe = probe_recording(path);
    ASSERT_TRUE(probe.opened);
    EXPECT_EQ(probe.streams, sound ? 2 : 1);
    EXPECT_FALSE(probe.video_codec.isEmpty());
    EXPECT_EQ(probe.pixel_format, QStringLiteral("yuv420p"));
    EXPECT_GE(probe.video_packets, 1);
    EXPECT_EQ(probe.audio_packets > 0, sound);
  }
}

TEST_F(controller_test, ignores_frames_while_idle_and_a_stop_without_recording) {
  recorder_->on_frame(noise_frame(0));
  recorder_->on_audio_frame(sound_block(0));
  QSignalSpy states(recorder_.get(), &record_controller::state_changed);
  EXPECT_EQ(recorder_->stop_recording(), 0);
  EXPECT_EQ(recorder_->pause_recording(), 0);
  EXPECT_EQ(recorder_->resume_recording(), 0);
  EXPECT_TRUE(states.isEmpty());
  EXPECT_EQ(recorder_->state(), record_state_e::idle);
}

TEST_F(controller_test, pauses_and_resumes_only_a_running_recording) {
  QSignalSpy states(recorder_.get(), &record_controller::state_changed);
  ASSERT_EQ(recorder_->start_recording(path_of("paused.mp4"), record_format_e::mp4, k_width, k_height, 30, {}), 0);
  EXPECT_EQ(recorder_->resume_recording(), 0);
  EXPECT_EQ(recorder_->pause_recording(), 0);
  EXPECT_EQ(recorder_->pause_recording(), 0);
  EXPECT_EQ(recorder_->state(), record_state_e::paused);
  EXPECT_EQ(recorder_->resume_recording(), 0);
  EXPECT_EQ(recorder_->stop_recording(), 0);
  EXPECT_EQ(states_of(states), (QList<int>{1, 2, 1, 0}));
}

TEST_F(controller_test, a_second_start_finishes_the_running_file_before_opening_the_next) {
  QSignalSpy states(recorder_.get(), &record_controller::state_changed);
  ASSERT_EQ(recorder_->start_recording(path_of("first.avi"), record_format_e::avi, k_width, k_height, 30, {}), 0);
  ASSERT_TRUE(feed_until_written(path_of("first.avi"), false));
  ASSERT_EQ(recorder_->start_recording(path_of("second.mov"), record_format_e::mov, k_width, k_height, 30, {}), 0);
  EXPECT_EQ(states_of(states), (QList<int>{1, 0, 1}));
  const auto first = probe_recording(path_of("first.avi"));
  ASSERT_TRUE(first.opened);
  EXPECT_GE(first.video_packets, 1);
  feed(5, 5, false);
  EXPECT_EQ(recorder_->stop_recording(), 0);
  EXPECT_TRUE(probe_recording(path_of("second.mov")).opened);
}

TEST_F(controller_test, a_refused_open_is_reported_and_leaves_no_file_open) {
  struct case_s {
    const char *name;
    QString path;
    record_audio_config_s audio;
    int code;
  };
  const std::vector<case_s> cases = {
      {"missing folder", path_of("no/such/folder/clip.mp4"), {}, core::file_create_failed},
      {"three channels", path_of("three_channels.mp4"), {true, 48000, 3}, core::video_format_unsupported},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QSignalSpy errors(recorder_.get(), &record_controller::error_occurred);
    QSignalSpy states(recorder_.get(), &record_controller::state_changed);
    EXPECT_EQ(recorder_->start_recording(c.path, record_format_e::mp4, k_width, k_height, 30, c.audio), c.code);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toInt(), c.code);
    EXPECT_EQ(errors.at(0).at(1).toString(), core::error_message(c.code));
    EXPECT_TRUE(states.isEmpty());
    EXPECT_EQ(recorder_->state(), record_state_e::idle);
    EXPECT_FALSE(recorder_->encoder().is_open());
    EXPECT_FALSE(file_held_open(c.path));
  }
}

TEST_F(controller_test, a_write_failure_while_encoding_stops_the_recording_and_is_reported) {
  auto output = std::make_shared<rec_test::test_mux_output>();
  recorder_->encoder().set_mux_output(output);
  QSignalSpy errors(recorder_.get(), &record_controller::error_occurred);
  QSignalSpy states(recorder_.get(), &record_controller::state_changed);
  ASSERT_EQ(recorder_->start_recording(path_of("full.mp4"), record_format_e::mp4, k_width, k_height, 30, {}), 0);
  output->fill_disk();
  // Noise frames fill the output's buffer within a few frames; the failure then stops the recording.
  for (int n = 0; n < 300 && recorder_->state() != record_state_e::idle; ++n) {
    recorder_->on_frame(noise_frame(n));
    errors.wait(20);
  }
  ASSERT_EQ(recorder_->state(), record_state_e::idle);
  ASSERT_FALSE(errors.isEmpty());
  for (const int code : codes_of(errors)) EXPECT_EQ(code, core::encode_write_failed);
  EXPECT_EQ(states_of(states), (QList<int>{1, 0}));
  EXPECT_TRUE(output->closed());
}

TEST_F(controller_test, a_trailer_that_cannot_be_written_makes_stop_report_2003) {
  auto output = std::make_shared<rec_test::test_mux_output>();
  recorder_->encoder().set_mux_output(output);
  QSignalSpy errors(recorder_.get(), &record_controller::error_occurred);
  ASSERT_EQ(recorder_->start_recording(path_of("trailer.mp4"), record_format_e::mp4, k_width, k_height, 30, {}), 0);
  feed(0, 3, false);
  output->fill_disk();
  EXPECT_EQ(recorder_->stop_recording(), core::encode_write_failed);
  ASSERT_FALSE(errors.isEmpty());
  EXPECT_EQ(codes_of(errors).last(), core::encode_write_failed);
  EXPECT_EQ(errors.last().at(1).toString(), core::error_message(core::encode_write_failed));
  EXPECT_EQ(recorder_->state(), record_state_e::idle);
  EXPECT_TRUE(output->closed());
}

TEST_F(controller_test, an_encode_thread_busy_past_a_second_at_stop_gives_2005_and_refuses_later_starts) {
  auto output = std::make_shared<rec_test::test_mux_output>();
  recorder_->encoder().set_mux_output(output);
  QSignalSpy errors(recorder_.get(), &record_controller::error_occurred);
  // The wedged write is let go once the busy thread was reported, so the file can still be finished.
  QObject::connect(recorder_.get(), &record_controller::error_occurred, [&](int code, const QString &) {
    if (code == core::encode_thread_busy) output->release();
  });
  ASSERT_EQ(recorder_->start_recording(path_of("wedged.mp4"), record_format_e::mp4, k_width, k_height, 30, {}), 0);
  output->hold();
  const auto let_go = qScopeGuard([&] { output->release(); });
  // Frames until the encoder hands out a packet (it may keep a few before the first).
  bool entered = false;
  for (int n = 0; n < 200 && !entered; ++n) {
    recorder_->on_frame(noise_frame(n));
    entered = output->wait_entered(50);
  }
  ASSERT_TRUE(entered);

  EXPECT_EQ(recorder_->stop_recording(), 0);
  EXPECT_EQ(codes_of(errors), (QList<int>{core::encode_thread_busy}));
  EXPECT_EQ(errors.at(0).at(1).toString(), core::error_message(core::encode_thread_busy));
  EXPECT_TRUE(output->closed());
  EXPECT_FALSE(recorder_->encoder().is_open());

  errors.clear();
  EXPECT_EQ(recorder_->start_recording(path_of("after.mp4"), record_format_e::mp4, k_width, k_height, 30, {}),
            core::encode_thread_busy);
  EXPECT_TRUE(errors.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(path_of("after.mp4")));
}

TEST_F(controller_test, destruction_while_recording_finishes_the_file) {
  const QString path = path_of("destroyed.mov");
  ASSERT_EQ(recorder_->start_recording(path, record_format_e::mov, k_width, k_height, 30, {true, 48000, 2}), 0);
  ASSERT_TRUE(feed_until_written(path, true));
  recorder_.reset();
  const auto probe = probe_recording(path);
  ASSERT_TRUE(probe.opened);
  EXPECT_EQ(probe.streams, 2);
  EXPECT_GE(probe.video_packets, 1);
}

}  // namespace
