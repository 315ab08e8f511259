// Recording through the device manager, its elapsed time, and snapshots of the newest frame.
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include "app_config/app_config.h"
#include "core/errors/error_code.h"
#include "core/rec/write_frame_image.h"
#include "viewmodels/camera_view_model.h"
#include "viewmodels/format_rules.h"

namespace {

// A folder that exists, or was created now.
bool ensure_folder(const QString &folder) {
  QDir dir(folder);
  // mkpath(".") creates the folder itself together with missing parents. It fails when the path
  // cannot be made, for example for lack of permission.
  return dir.exists() || dir.mkpath(QStringLiteral("."));
}

}  // namespace

void camera_view_model::toggle_recording() {
  // This check also covers start_recording() and stop_recording(), which use the manager without
  // testing it.
  if (!device_manager_) return;
  if (recording_) {
    stop_recording();
  } else {
    start_recording();
  }
}

void camera_view_model::start_recording() {
  if (!device_manager_->is_previewing()) {
    emit record_failed(tr("采集未启动"));
    return;
  }
  const QString folder = app_config::value(QStringLiteral("paths/recordDir"),
                                           QStandardPaths::writableLocation(QStandardPaths::MoviesLocation))
                             .toString();
  if (!ensure_folder(folder)) {
    emit record_failed(tr("无法创建录像目录：\n%1").arg(folder));
    return;
  }
  // The same text serves as file extension and as the choice of container, so the two stay in
  // step.
  const QString format_text = app_config::value(QStringLiteral("video/recordFormat"), QStringLiteral("mp4")).toString();
  const QString path =
      QDir(folder).absoluteFilePath(QStringLiteral("record_%1.%2").arg(viewmodels::file_time_stamp(), format_text));

  // The size really captured wins. Each side falls back on its own to the chosen resolution, part
  // 0 for the width and part 1 for the height.
  QSize size = device_manager_->capture_resolution();
  if (size.width() < 1) size.setWidth(viewmodels::resolution_part(resolution_, 0));
  if (size.height() < 1) size.setHeight(viewmodels::resolution_part(resolution_, 1));
  const int captured_fps = device_manager_->capture_frame_rate();
  // A captured rate of 0 means frame_rate_ is used; a captured 25 is kept as it is.
  const int fps = captured_fps >= 1 ? captured_fps : frame_rate_;
  core::rec::record_audio_config_s audio;
  // A negative microphone index records without sound even when the microphone is switched on.
  audio.enabled = mic_enabled_ && mic_index_ >= 0;
  audio.sample_rate = 48000;
  audio.channels = 1;

  // While this is set, on_record_error() ignores errors, so a refused start is shown once, through
  // the code below.
  starting_recording_ = true;
  const int code = device_manager_->start_recording(path, viewmodels::container_for(format_text), size.width(),
                                                    size.height(), fps, audio);
  starting_recording_ = false;
  if (code != 0) {
    emit record_failed(tr("开始录制失败: %1").arg(core::error_message(code)));
    return;
  }
  // Set only after the manager accepted the start, so a failure leaves the timer, path and flag as
  // they were.
  recording_ = true;
  record_path_ = path;
  // Shows zero at once and does not wait for the first timer tick.
  update_record_time_text(0);
  record_timer_.start();
  emit recording_changed(true);
  emit record_time_changed(time_text_);
}

void camera_view_model::stop_recording() {
  record_timer_.stop();
  // Cleared before the manager is told to stop. If on_recording_ended() is called during that stop
  // it returns early, and record_saved is not sent twice.
  recording_ = false;
  emit recording_changed(false);
  // An error the recorder reports while it finishes the file means the file is not usable.
  stopping_recording_ = true;
  stop_failed_ = false;
  // An error that arrives during this call sets stop_failed_ through on_record_error(), which also
  // emits record_failed; record_saved is then held back.
  device_manager_->stop_recording();
  stopping_recording_ = false;
  const QString path = record_path_;
  record_path_.clear();
  if (!path.isEmpty() && !stop_failed_) emit record_saved(path);
}

void camera_view_model::on_recording_ended() {
  // The manager finished the file itself (a format or microphone change, a capture that ended):
  // the user learns it as from the Stop button. A failed finish already ended the state.
  if (!recording_) return;
  record_timer_.stop();
  recording_ = false;
  emit recording_changed(false);
  // The path is copied and cleared first, so a slot that starts a new recording does not have its
  // path wiped afterwards.
  const QString path = record_path_;
  record_path_.clear();
  if (!path.isEmpty()) emit record_saved(path);
}

void camera_view_model::end_recording_state() {
  record_timer_.stop();
  recording_ = false;
  emit recording_changed(false);
  // The path is dropped without record_saved, since this ending follows an error.
  record_path_.clear();
}

void camera_view_model::on_record_error(int, const QString &text) {
  // A refused start is reported through its result code.
  if (starting_recording_) return;
  if (stopping_recording_) stop_failed_ = true;
  // During a normal stop recording_ is already false, so the state is not ended, nor
  // recording_changed sent, a second time.
  if (recording_) end_recording_state();
  emit record_failed(text);
}

void camera_view_model::on_record_timer() {
  // Skips a tick that finds no recording running, so the last elapsed time stays on display.
  if (!recording_ || !device_manager_) return;
  update_record_time_text(device_manager_->recording_duration_ms());
  emit record_time_changed(time_text_);
}

void camera_view_model::update_record_time_text(qint64 elapsed_ms) {
  time_text_ = viewmodels::elapsed_time_text(elapsed_ms);
}

void camera_view_model::take_snapshot() {
  QString folder;
  {
    // The inner scope releases the settings object before the folder and frame work starts.
    const std::unique_ptr<QSettings> settings = app_config::open_settings();
    folder = settings
                 ->value(QStringLiteral("paths/snapshotDir"),
                         QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))
                 .toString();
  }
  if (!ensure_folder(folder)) {
    emit snapshot_failed(tr("无法创建抓拍目录：\n%1").arg(folder));
    return;
  }
  if (!device_manager_ || !device_manager_->is_previewing()) {
    emit snapshot_failed(tr("采集未启动"));
    return;
  }
  const core::av::video_frame_s frame = device_manager_->latest_frame();
  // Previewing does not guarantee a frame, so the newest one is checked before it is written.
  if (!core::av::is_valid_frame(frame)) {
    emit snapshot_failed(tr("无可用帧"));
    return;
  }
  const QString path =
      QDir(folder).absoluteFilePath(QStringLiteral("snapshot_%1.jpg").arg(viewmodels::file_time_stamp()));
  const int code = core::rec::write_frame_image(frame, path, false);
  // Zero is success; any other code is turned into text for the user.
  if (code == 0) {
    emit snapshot_saved(path);
  } else {
    emit snapshot_failed(tr("抓拍失败: %1").arg(core::error_message(code)));
  }
}
