// Recording through the manager (folders, names, containers, parameters, elapsed time, failures
// and the manager's recording errors) and snapshots of the newest frame.
#include <QFile>
#include <QRegularExpression>

#include "core/errors/error_code.h"
#include "view_model_fixture.h"
#include "viewmodels/format_rules.h"

namespace {

using vm_test::signal_log;
using vm_test::view_model_test;

// The text is cut down to whole seconds, not rounded: 59999 ms stays at 59 seconds. 3725400 ms is
// one hour (3600000), two minutes (120000) and 5.4 seconds, so it reads 01:02:05. Hours are padded
// to two digits but not wrapped at a day, so 360000000 ms gives 100 hours.
TEST(record_time_text, shows_hours_minutes_and_seconds_with_as_many_hour_digits_as_needed) {
  const std::pair<qint64, const char *> cases[] = {
      {0, "00:00:00"},       {999, "00:00:00"},        {59999, "00:00:59"},
      {3725400, "01:02:05"}, {360000000, "100:00:00"}, {86399000, "23:59:59"},
  };
  for (const auto &[ms, text] : cases) {
    SCOPED_TRACE(ms);
    EXPECT_EQ(viewmodels::elapsed_time_text(ms), text);
  }
}

// Starts each test from a state in which a start succeeds: a preview is running and the record
// folder can be made. The log is declared after the model it listens to, so it is destroyed first.
class recording : public view_model_test {
 protected:
  void SetUp() override {
    view_model_test::SetUp();
    record_dir_ = root_ + "/records";
    preset("paths/recordDir", record_dir_);
    manager_->previewing = true;
    model_ = make_model();
    log_ = std::make_unique<signal_log>(*model_);
  }

  // The arguments of the one start_recording call, split at commas.
  QStringList start_arguments() const {
    // An empty list comes back unless exactly one start was recorded, so callers clear the
    // manager's calls before a start they want to inspect. The fields are path, container, width,
    // height, fps, audio, rate and channels. The record path must contain no comma, or the later
    // fields would shift.
    const QStringList starts = manager_->calls_of("start_recording(");
    if (starts.size() != 1) return {};
    QString text = starts.first().mid(QStringLiteral("start_recording(").size());
    text.chop(1);
    return text.split(',');
  }

  QString record_dir_;
  std::unique_ptr<camera_view_model> model_;
  std::unique_ptr<signal_log> log_;
};

// The match is case sensitive and falls back to container 0, so "MOV" and "mkv" both get 0 while
// the file keeps the text as its extension. The setting is changed after the model was built,
// which shows that it is read again at each start.
TEST_F(recording, the_format_text_chooses_the_container_and_is_the_extension_as_read) {
  const std::tuple<const char *, int, const char *> cases[] = {
      {"mp4", 0, ".mp4"}, {"avi", 1, ".avi"}, {"mov", 2, ".mov"}, {"MOV", 0, ".MOV"}, {"mkv", 0, ".mkv"},
  };
  for (const auto &[text, container, extension] : cases) {
    SCOPED_TRACE(text);
    preset("video/recordFormat", text);
    manager_->calls.clear();
    model_->toggle_recording();
    const QStringList args = start_arguments();
    ASSERT_EQ(args.size(), 8);
    // The folder and the extension are escaped because a path or a dot would otherwise be read as
    // pattern syntax. The stamp between them is 8, 6 and 3 digits, checked by shape and not by
    // value.
    const QRegularExpression name("^" + QRegularExpression::escape(record_dir_) + "/record_\\d{8}_\\d{6}_\\d{3}" +
                                  QRegularExpression::escape(extension) + "$");
    EXPECT_TRUE(name.match(args[0]).hasMatch()) << args[0].toStdString();
    EXPECT_EQ(args[1].toInt(), container);
    // Stops the recording, since the same toggle would otherwise act as a stop in the next round
    // and no start would be recorded.
    model_->toggle_recording();
  }
}

// Width, height and frame rate fall back one by one when the captured value is not positive. With
// a captured 800 x 0 and a chosen 1280 x 720, the recorder gets 800 from the capture and 720 from
// the choice. The sound format is passed even when audio is off.
TEST_F(recording, the_recorder_gets_the_captured_format_else_the_chosen_one_and_mono_sound_when_wanted) {
  struct case_s {
    const char *name;
    QSize captured;
    int captured_fps;
    bool mic_on;
    QStringList expected;  // width, height, fps, audio, rate, channels
  };
  const case_s cases[] = {
      {"captured", QSize(640, 480), 25, true, {"640", "480", "25", "true", "48000", "1"}},
      {"nothing_captured", QSize(-1, -1), 0, true, {"1280", "720", "30", "true", "48000", "1"}},
      {"height_missing", QSize(800, 0), 0, false, {"800", "720", "30", "false", "48000", "1"}},
  };
  model_->set_resolution("1280 x 720");
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    manager_->resolution = c.captured;
    manager_->frame_rate = c.captured_fps;
    // The microphone state carries over from the case before, and the call only flips it, so it is
    // toggled just when it differs from what the case wants.
    if (model_->is_mic_enabled() != c.mic_on) model_->toggle_mic();
    manager_->calls.clear();
    model_->toggle_recording();
    // Skips the path and the container, which leaves the six fields the case lists.
    EXPECT_EQ(start_arguments().mid(2), c.expected);
    model_->toggle_recording();
  }
}

TEST_F(recording, a_start_is_refused_without_preview_without_a_folder_or_by_the_manager_and_changes_nothing) {
  struct case_s {
    const char *name;
    std::function<void()> arrange;
    QString reason;
  };
  // A plain file stands where a parent folder would be needed, so making a folder below it fails
  // without depending on access rights.
  QFile blocker(root_ + "/plain-file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QString unmakeable = root_ + "/plain-file/records";
  const case_s cases[] = {
      {"no_preview", [&] { manager_->previewing = false; }, QString::fromUtf8("采集未启动")},
      {"folder_cannot_be_made", [&] { preset("paths/recordDir", unmakeable); },
       QString::fromUtf8("无法创建录像目录：\n") + unmakeable},
      {"manager_refuses", [&] { manager_->start_recording_result = core::encoder_not_found; },
       QString::fromUtf8("开始录制失败: ") + core::error_message(core::encoder_not_found)},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes what the previous case arranged, so that each refusal has a single cause. A result of
    // 0 from the manager means the start succeeded.
    manager_->previewing = true;
    manager_->start_recording_result = 0;
    preset("paths/recordDir", record_dir_);
    c.arrange();
    model_->toggle_recording();
    // The whole log is compared: a refused start must send its reason and nothing else, so no
    // recording_changed(true) may slip out before the manager has accepted.
    EXPECT_EQ(log_->take(), QStringList{"record_failed(" + c.reason + ")"});
    EXPECT_FALSE(model_->is_recording());
  }
}

TEST_F(recording, a_recording_shows_its_time_and_reports_the_file_after_the_state) {
  model_->toggle_recording();
  ASSERT_TRUE(model_->is_recording());
  EXPECT_EQ(log_->take(), (QStringList{"recording_changed(true)", "record_time_changed(00:00:00)"}));
  EXPECT_TRUE(QFileInfo(record_dir_).isDir());
  // The path has to be taken here, because the manager's calls are cleared before the stop that
  // reports it.
  const QString path = start_arguments().value(0);

  // No signal announces the new duration: the model has to ask the manager for it on its next
  // tick. Waiting on the spy runs the event loop that lets the tick happen.
  manager_->duration_ms = 3725400;
  QSignalSpy ticks(model_.get(), &camera_view_model::record_time_changed);
  ASSERT_TRUE(ticks.wait(2000));
  EXPECT_EQ(ticks.last().at(0).toString(), "01:02:05");
  EXPECT_EQ(model_->record_time_text(), "01:02:05");
  log_->take();

  manager_->calls.clear();
  model_->toggle_recording();
  EXPECT_EQ(log_->take(), (QStringList{"recording_changed(false)", "record_saved(" + path + ")"}));
  EXPECT_EQ(manager_->calls, QStringList{"stop_recording()"});
  // The last time stays shown until the next start.
  EXPECT_EQ(model_->record_time_text(), "01:02:05");
}

// Whichever way the error arrives, the state goes false first, the failure follows once, and no
// record_saved is sent. Two cases raise the error from inside a stop call that the view model
// itself is making, so its handler runs while that stop is still in progress.
TEST_F(recording, a_recorder_error_ends_the_recording_and_is_reported_instead_of_the_file) {
  struct case_s {
    const char *name;
    std::function<void(camera_view_model &, fake_device_manager &)> act;
    QStringList expected;
  };
  const QString text = QString::fromUtf8("编码写入失败，磁盘可能已满");
  const case_s cases[] = {
      {"while_recording",
       [&](camera_view_model &, fake_device_manager &m) { emit m.record_error(core::encode_write_failed, text); },
       {"recording_changed(false)", "record_failed(" + text + ")"}},
      {"while_stopping",
       [&](camera_view_model &vm, fake_device_manager &m) {
         m.during_stop_recording = [&] { emit m.record_error(core::encode_write_failed, text); };
         vm.toggle_recording();
       },
       {"recording_changed(false)", "record_failed(" + text + ")"}},
      {"while_the_view_model_stops_everything",
       [&](camera_view_model &vm, fake_device_manager &m) {
         m.during_stop_all_activities = [&] { emit m.record_error(core::encode_write_failed, text); };
         vm.stop_all_activities();
         // Removes the hook so that a later stop of everything does not raise the error again.
         m.during_stop_all_activities = nullptr;
       },
       {"recording_changed(false)", "record_failed(" + text + ")", "all_activities_stopped()"}},
      {"while_the_manager_stops_everything",
       [&](camera_view_model &, fake_device_manager &m) {
         emit m.record_error(core::encode_write_failed, text);
         emit m.all_activities_stopped();
       },
       {"recording_changed(false)", "record_failed(" + text + ")", "all_activities_stopped()"}},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    manager_->during_stop_recording = nullptr;
    model_->toggle_recording();
    ASSERT_TRUE(model_->is_recording());
    log_->take();
    c.act(*model_, *manager_);
    EXPECT_EQ(log_->take(), c.expected);
    EXPECT_FALSE(model_->is_recording());
  }
  // The next toggle starts a new recording.
  manager_->calls.clear();
  // If the error had left the model believing it still records, this toggle would stop instead of
  // start.
  model_->toggle_recording();
  EXPECT_EQ(manager_->calls_of("start_recording(").size(), 1);
}

// The manager can finish a recording without being asked to. The model then reports the path it
// remembered from the start, as recording_ended carries none. In the last case the error has
// already closed the recording, so the recording_ended after it must not add a record_saved.
TEST_F(recording, a_recording_the_manager_ends_is_reported_as_a_stop_would_be_and_only_once) {
  struct case_s {
    const char *name;
    std::function<void(fake_device_manager &)> act;
    QStringList expected;  // %1: the file
  };
  const QString text = QString::fromUtf8("编码写入失败，磁盘可能已满");
  const case_s cases[] = {
      {"ended",
       [](fake_device_manager &m) { emit m.recording_ended(); },
       {"recording_changed(false)", "record_saved(%1)"}},
      {"ended_then_all_stopped",
       [](fake_device_manager &m) {
         emit m.recording_ended();
         emit m.all_activities_stopped();
       },
       {"recording_changed(false)", "record_saved(%1)", "all_activities_stopped()"}},
      {"finish_failed",
       [&](fake_device_manager &m) {
         emit m.record_error(core::encode_write_failed, text);
         emit m.recording_ended();
       },
       {"recording_changed(false)", "record_failed(" + text + ")"}},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    manager_->calls.clear();
    model_->toggle_recording();
    ASSERT_TRUE(model_->is_recording());
    const QString path = start_arguments().value(0);
    log_->take();
    c.act(*manager_);
    QStringList expected;
    // Fills in the path only where the placeholder occurs, because QString::arg warns when there
    // is nothing to replace.
    for (const QString &line : c.expected) expected << (line.contains("%1") ? line.arg(path) : line);
    EXPECT_EQ(log_->take(), expected);
    EXPECT_FALSE(model_->is_recording());
    // The timer is stopped with the state: no tick follows.
    QSignalSpy ticks(model_.get(), &camera_view_model::record_time_changed);
    // The wait gives false only if the full 300 ms pass without a tick, so here the timeout is the
    // success.
    EXPECT_FALSE(ticks.wait(300));
    // The next toggle starts a new recording rather than stopping the ended one.
    manager_->calls.clear();
    model_->toggle_recording();
    EXPECT_EQ(manager_->calls_of("start_recording(").size(), 1);
    EXPECT_TRUE(manager_->calls_of("stop_recording(").isEmpty());
    model_->toggle_recording();
    log_->take();
  }
}

// The failure arrives twice, once as a signal during the start call and once as its return value.
// The report built from the return value wins, and the signal's own text, "open failed", does not
// appear.
TEST_F(recording, a_refused_start_is_reported_once_even_when_the_manager_also_signals_it) {
  manager_->start_recording_result = core::encoder_open_failed;
  manager_->during_start_recording = [&] { emit manager_->record_error(core::encoder_open_failed, "open failed"); };
  model_->toggle_recording();
  EXPECT_EQ(log_->take(), QStringList{"record_failed(" + QString::fromUtf8("开始录制失败: ") +
                                      core::error_message(core::encoder_open_failed) + ")"});
}

class snapshot : public view_model_test {
 protected:
  void SetUp() override {
    view_model_test::SetUp();
    snapshot_dir_ = root_ + "/pictures";
    preset("paths/snapshotDir", snapshot_dir_);
    manager_->previewing = true;
    model_ = make_model();
    log_ = std::make_unique<signal_log>(*model_);
  }

  // Fills stride times height bytes with one grey value, so padding at the row ends is included:
  // 16 x 8 with a stride of 64 holds 512 bytes.
  static core::av::video_frame_s frame(int width, int height, int stride, int format) {
    core::av::video_frame_s f;
    f.width = width;
    f.height = height;
    f.stride = stride;
    f.format = format;
    f.data = QByteArray(stride * height, char(0x80));
    return f;
  }

  QString snapshot_dir_;
  std::unique_ptr<camera_view_model> model_;
  std::unique_ptr<signal_log> log_;
};

// A frame is usable when its format is known, its stride covers a row and its data covers all
// rows. Formats 1 and 2 take 4 bytes a pixel, so 16 pixels need 64 and a stride of 48 is refused;
// format 3 takes 3, so 48 is enough. A larger stride, such as 80, is accepted as padding.
TEST_F(snapshot, saves_a_usable_frame_as_a_jpeg_named_by_the_time) {
  struct case_s {
    const char *name;
    core::av::video_frame_s frame;
    bool saved;
  };
  core::av::video_frame_s short_data = frame(16, 8, 64, 1);
  // One byte less than the 512 that the stride and height call for, the smallest shortage that
  // must be noticed.
  short_data.data.chop(1);
  const case_s cases[] = {
      {"rgba", frame(16, 8, 64, 1), true},
      {"bgra_padded_rows", frame(16, 8, 80, 2), true},
      {"rgb24_tight", frame(16, 8, 48, 3), true},
      {"rgba_with_an_rgb24_stride", frame(16, 8, 48, 1), false},
      {"unknown_format", frame(16, 8, 64, 4), false},
      {"no_pixels", core::av::video_frame_s{}, false},
      {"short_data", short_data, false},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    manager_->frame = c.frame;
    model_->take_snapshot();
    const QStringList emitted = log_->take();
    ASSERT_EQ(emitted.size(), 1);
    if (!c.saved) {
      EXPECT_EQ(emitted[0], QString::fromUtf8("snapshot_failed(无可用帧)"));
      continue;
    }
    const QRegularExpression name("^snapshot_saved\\((" + QRegularExpression::escape(snapshot_dir_) +
                                  "/snapshot_\\d{8}_\\d{6}_\\d{3}\\.jpg)\\)$");
    // The group in the pattern lifts the path out of the logged signal, so the file opened next is
    // the very one that was reported.
    const QRegularExpressionMatch match = name.match(emitted[0]);
    ASSERT_TRUE(match.hasMatch()) << emitted[0].toStdString();
    QFile file(match.captured(1));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // FF D8 is the marker that opens a JPEG stream, which proves the encoding and not just the
    // extension.
    EXPECT_TRUE(file.read(2) == QByteArray("\xFF\xD8", 2)) << "a JPEG file";
  }
}

// The first snapshot has a good folder and no preview, so it names the preview. The second has
// both problems and names the folder, which fixes the order of the two checks.
TEST_F(snapshot, a_folder_that_cannot_be_made_is_reported_before_the_missing_preview) {
  QFile blocker(root_ + "/plain-file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  manager_->previewing = false;
  model_->take_snapshot();
  preset("paths/snapshotDir", root_ + "/plain-file/pictures");
  model_->take_snapshot();
  EXPECT_EQ(log_->take(),
            (QStringList{QString::fromUtf8("snapshot_failed(采集未启动)"),
                         QString::fromUtf8("snapshot_failed(无法创建抓拍目录：\n") + root_ + "/plain-file/pictures)"}));
  camera_view_model standalone;
  signal_log standalone_log(standalone);
  // A good folder is restored first, as the folder error would otherwise hide the answer under
  // test: without a manager, a snapshot fails just as it does without a preview.
  preset("paths/snapshotDir", snapshot_dir_);
  standalone.take_snapshot();
  EXPECT_EQ(standalone_log.take(), QStringList{QString::fromUtf8("snapshot_failed(采集未启动)")});
}

}  // namespace
