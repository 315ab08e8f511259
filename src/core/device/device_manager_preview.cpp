// The device manager's preview: start and stop, the capture format, hardware decoding and the
// microphone while a preview runs (each by a reopen of the capture), and the routes by which a
// failure reaches device_error.
#include "core/capture/ffmpeg_capture.h"
#include "core/capture/ffmpeg_runtime.h"
#include "core/device/device_manager.h"
#include "core/device/device_worker.h"
#include "core/errors/error_code.h"
#include "core/pipeline/video_pipeline.h"
#include "logger/logger.h"

#include <QStringList>

namespace core {

namespace {

// Two requests count as equal when size, rate and decoding choice agree;
// apply_pending_capture_format relies on this to decide whether a reopen is needed.
bool same_format(const av::cap_config_s &a, const av::cap_config_s &b) {
  return a.resolution == b.resolution && a.frame_rate == b.frame_rate &&
         a.hardware_acceleration == b.hardware_acceleration;
}

}  // namespace

av::audio_cap_config_s device_manager::audio_config_for_microphone() {
  // With no microphone selected, a negative index or permission denied, no device path or name is
  // filled in.
  av::audio_cap_config_s audio;
  if (!current_microphone_info_.device_path.isEmpty() && microphone_index_ >= 0) {
    // The permission request runs only when permission is not already held, because || stops at
    // the first true operand.
    audio.enabled = platform::has_microphone_permission() || platform::request_microphone_permission();
    if (audio.enabled) {
      audio.device_path = current_microphone_info_.device_path;
      audio.device_name = current_microphone_info_.name;
    }
  }
  return audio;
}

void device_manager::start_preview_async() {
  if (previewing_ || preview_starting_) return;
  // Blocks a second start until the first frame or a failure. Every early return below has to
  // clear it, or later calls would stop at the check above.
  preview_starting_ = true;
  const platform::camera_device_info_s camera = current_camera_info_;
  if (camera.device_path.isEmpty()) {
    preview_starting_ = false;
    return;
  }
  if (av::ensure_ffmpeg_initialized() != 0) {
    preview_starting_ = false;
    emit device_error(current_camera_info_.device_path, ffmpeg_init_failed, QString());
    return;
  }
  if (!platform::has_camera_permission() && !platform::request_camera_permission()) {
    preview_starting_ = false;
    emit device_error(current_camera_info_.device_path, video_device_open_failed,
                      QString::fromUtf8("摄像头权限被拒绝，请在系统设置中允许访问摄像头"));
    return;
  }
  // The index starts at 0, so without an explicit choice the first listed microphone is taken. An
  // index past the end, such as 2 in a list of two, selects none and the preview starts without
  // one.
  if (current_microphone_info_.device_path.isEmpty() && microphone_index_ >= 0) {
    const QList<platform::audio_device_info_s> list = microphones();
    if (microphone_index_ < list.size()) {
      current_microphone_info_ = list.at(microphone_index_);
      emit current_microphone_changed(current_microphone_info_);
      LOGGER_INFO("device_manager: auto-selected default microphone: {}", current_microphone_info_.name.toStdString());
    }
  }
  const av::audio_cap_config_s audio = audio_config_for_microphone();

  // stop_preview leaves both pointers null, but a pipeline error during start-up clears only
  // preview_starting_, so an earlier pair may still be here. The capture goes first because it
  // feeds the pipeline.
  delete capture_;
  capture_ = new av::ffmpeg_capture();
  delete pipeline_;
  pipeline_ = new av::video_pipeline();
  pipeline_->set_source(capture_);
  // The overlay setters reach only an existing pipeline, so a new one is given the remembered
  // choices here.
  pipeline_->osd_time_enabled.exchange(osd_time_enabled_);
  pipeline_->osd_info_enabled.exchange(osd_info_enabled_);
  capture_->set_audio_config(audio);
  // The frame handler below keeps this number by value and compares it with the member to
  // recognise frames of an ended preview.
  const quint64 generation = ++preview_generation_;

  connect(capture_, &av::ffmpeg_capture::capture_format_changed, this, &device_manager::capture_format_changed);
  connect(capture_, &av::ffmpeg_capture::audio_level_changed, this, &device_manager::audio_level_changed);
  connect(
      pipeline_, &av::video_pipeline::frame_ready, this,
      [this, generation](qulonglong g) {
        // A queued notice can arrive after its preview has stopped: one posted under generation 3
        // is dropped once stop_preview has raised the counter to 4.
        if (generation != preview_generation_) return;
        // The preview counts as running from its first delivered frame, not from the capture's
        // start. Receivers of the signals below may stop it, hence the second generation check
        // before the pending format is applied.
        const bool first = !previewing_;
        if (first) {
          previewing_ = true;
          preview_starting_ = false;
          emit preview_first_frame_ready();
        }
        emit frame_ready(g);
        // A format chosen while the preview started is applied now that it runs.
        if (first && generation == preview_generation_) apply_pending_capture_format();
      },
      Qt::QueuedConnection);
  // Integer division lets codes 4000 to 4999 through: 4003 / 1000 is 4, while 3999 / 1000 is 3.
  connect(pipeline_, &av::video_pipeline::error_occurred, this, [this](int code, const QString &msg) {
    // The capture's own open failures are relayed here too; they reach device_error once,
    // through the reopen failure that always follows them.
    if (code / 1000 != 4) return;
    preview_starting_ = false;
    emit device_error(current_camera_info_.device_path, code, msg);
  });
  connect(capture_, &av::ffmpeg_capture::capture_aborted, this, &device_manager::on_capture_aborted);

  // The default rate goes into this copy only; the stored choice stays as it was set.
  av::cap_config_s format = capture_config_;
  if (format.frame_rate <= 0) format.frame_rate = 30;
  if (!platform::is_supported_camera(camera)) {
    preview_starting_ = false;
    emit device_error(camera.device_path, video_device_not_found, QString::fromUtf8("未找到视频采集设备"));
    stop_preview();
    return;
  }
  // Opening needs no action on a first start, since the first frame marks the preview as running.
  // connect_reopen later replaces this pair of handlers.
  connect(capture_, &av::ffmpeg_capture::reopen_opened, this, [] {});
  connect(capture_, &av::ffmpeg_capture::reopen_failed, this, [this](int code, const QString &msg) {
    preview_starting_ = false;
    emit device_error(current_camera_info_.device_path, code, msg);
    stop_preview();
  });
  // Records the stored choice, not the adjusted copy. With a stored rate of 0, recording 30 would
  // look like a changed format at the first frame and cause a needless reopen.
  capture_request_ = capture_config_;
  capture_->start(camera, format);
}

void device_manager::on_capture_aborted() {
  // The camera went away (or failed) in the middle of the preview.
  if (!capture_ || sender() != capture_) return;
  // Read before stop_preview, which can end a recording and so run receivers that select another
  // camera.
  const QString path = current_camera_info_.device_path;
  stop_preview();
  emit device_error(path, video_device_open_failed, error_message(video_device_open_failed));
}

void device_manager::stop_preview() {
  if (!capture_ && !pipeline_ && !previewing_ && !preview_starting_) return;
  reopen_in_progress_ = false;
  // Makes queued frame notices stale and tells a reopen waiting in end_recording_before_reopen
  // that its preview is gone.
  ++preview_generation_;
  // The members are emptied before the recording is ended, which can serve events: a nested stop
  // then returns at the check above and cannot delete the same objects twice.
  av::ffmpeg_capture *capture = capture_;
  av::video_pipeline *pipeline = pipeline_;
  capture_ = nullptr;
  pipeline_ = nullptr;
  previewing_ = preview_starting_ = false;
  // Must come while the pipeline still exists, because the recorder is fed from its stored frames.
  end_running_recording();
  if (pipeline) {
    pipeline->reset();
    // Its notices are cut, to every receiver; its destruction is not: whoever draws its frames
    // (the preview window) hears it go below and lets go of them before it could paint again.
    disconnect(pipeline, &av::video_pipeline::frame_ready, nullptr, nullptr);
    disconnect(pipeline, &av::video_pipeline::error_occurred, nullptr, nullptr);
  }
  if (capture) {
    // Cut before the stop, so that nothing the capture emits while stopping reaches the handlers
    // here.
    disconnect(capture, nullptr, this, nullptr);
    capture->stop();
  }
  previewing_ = preview_starting_ = false;
  // A capture whose stop ran out of time still runs: it is cut from the pipeline and ended
  // before the pipeline goes, so no frame can reach a deleted pipeline.
  if (pipeline) pipeline->set_source(nullptr);
  delete capture;
  delete pipeline;
}

bool device_manager::stop_all_activities() {
  // Read before stop_preview clears it. A preview that was still starting gives false.
  const bool was_previewing = previewing_;
  if (previewing_ || preview_starting_ || capture_ || pipeline_) stop_preview();
  // The disconnect is only queued, so all_activities_stopped may be emitted before the worker has
  // run it.
  if (session_ready_) to_worker([worker = worker_] { worker->do_disconnect_camera(); });
  emit all_activities_stopped();
  return was_previewing;
}

void device_manager::connect_reopen(bool audio_reopen) {
  // Without this each reopen would add another pair of handlers, and the first start's failure
  // handler would still stop the whole preview.
  disconnect(capture_, &av::ffmpeg_capture::reopen_opened, this, nullptr);
  disconnect(capture_, &av::ffmpeg_capture::reopen_failed, this, nullptr);
  connect(capture_, &av::ffmpeg_capture::reopen_opened, this, [this, audio_reopen] {
    if (audio_reopen && pipeline_ && !capture_) {
      reopen_in_progress_ = false;
      return;
    }
    if (pipeline_ && capture_) pipeline_->set_source(capture_);
    // Reports what the capture actually opened, which may differ from the request.
    if (capture_) emit capture_format_changed(capture_->current_resolution(), capture_->current_frame_rate());
    // Cleared first, because apply_pending_capture_format returns while a reopen is marked as
    // running.
    reopen_in_progress_ = false;
    apply_pending_capture_format();
  });
  connect(capture_, &av::ffmpeg_capture::reopen_failed, this, [this](int code, const QString &msg) {
    // Unlike a failed first start, the preview objects are kept. The failed format is not tried
    // again by itself, since it equals capture_request_; only a different choice made meanwhile
    // starts another reopen.
    reopen_in_progress_ = false;
    emit device_error(current_camera_info_.device_path, code, msg);
    apply_pending_capture_format();
  });
}

bool device_manager::end_recording_before_reopen() {
  const quint64 generation = preview_generation_;
  end_running_recording();
  // Finishing the file serves events, and whoever hears that the recording ended may run more:
  // the preview may have stopped (the camera unplugged meanwhile) or started again since. Then
  // this reopen has nothing left to reopen; the stored format is the next preview's.
  return generation == preview_generation_ && previewing_ && capture_ && pipeline_;
}

void device_manager::apply_pending_capture_format() {
  if (!previewing_ || !capture_ || !pipeline_ || reopen_in_progress_) return;
  if (same_format(capture_config_, capture_request_)) return;
  // A negative size means no resolution was chosen; the empty text then makes set_capture_format
  // keep the stored one.
  const QSize size = capture_config_.resolution;
  const QString text =
      size.width() < 0 || size.height() < 0 ? QString() : QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
  set_capture_format(text, capture_config_.frame_rate);
}

void device_manager::set_capture_format(const QString &size, int fps) {
  if (fps <= 0) fps = 30;
  av::cap_config_s request = capture_config_;
  request.frame_rate = fps;
  if (!size.isEmpty()) {
    // "1920x1080" gives two parts. "1920X1080" gives one, as the separator is case-sensitive, and
    // "0x720" fails the range check; in both cases the stored resolution stays and only the rate
    // changes.
    const QStringList parts = size.split(QLatin1Char('x'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (parts.size() == 2) {
      bool width_ok = false, height_ok = false;
      const int width = parts[0].trimmed().toInt(&width_ok, 10);
      const int height = parts[1].trimmed().toInt(&height_ok, 10);
      if (width_ok && height_ok && width > 0 && height > 0) request.resolution = QSize(width, height);
    }
  }
  // Stored before the checks below, so a choice made without a preview serves the next start, and
  // one made during a reopen is picked up when that ends. Of two choices made meanwhile, only the
  // last is opened.
  capture_config_ = request;
  if (!previewing_ || !capture_ || !pipeline_) return;
  if (reopen_in_progress_) return;
  reopen_in_progress_ = true;
  const av::audio_cap_config_s audio = capture_->audio_config();
  const platform::camera_device_info_s camera = current_camera_info_;
  // The in-progress mark is not cleared on this return: stop_preview already did that, and by now
  // it could belong to a newer preview.
  if (!end_recording_before_reopen()) return;
  pipeline_->reset();
  capture_->set_audio_config(audio);
  connect_reopen(false);
  // Set before the start, so the reopen's handlers compare later choices with this request.
  capture_request_ = request;
  capture_->start(camera, request);
}

void device_manager::set_hardware_acceleration(bool enabled) {
  capture_config_.hardware_acceleration = enabled;
  if (previewing_ && capture_ && pipeline_) {
    const QSize size = capture_->current_resolution();
    // The flag travels in the stored configuration that set_capture_format copies. A text such as
    // "-1x-1" fails its range check, which leaves the stored resolution alone.
    set_capture_format(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), capture_->current_frame_rate());
  }
}

void device_manager::apply_audio_config() {
  if (!previewing_ || !capture_ || !pipeline_ || reopen_in_progress_) return;
  reopen_in_progress_ = true;
  const av::audio_cap_config_s audio = audio_config_for_microphone();
  const platform::camera_device_info_s camera = current_camera_info_;
  av::cap_config_s format = capture_config_;
  // With no resolution chosen, the running format is requested again, so that changing the
  // microphone does not change the picture.
  if (format.resolution.width() < 0 || format.resolution.height() < 0) {
    format.resolution = capture_->current_resolution();
    format.frame_rate = capture_->current_frame_rate();
  }
  if (!end_recording_before_reopen()) return;
  pipeline_->reset();
  capture_->set_audio_config(audio);
  connect_reopen(true);
  // The stored choice is recorded, even if unset, so the substituted format is not mistaken for a
  // pending change once the reopen succeeds.
  capture_request_ = capture_config_;
  capture_->start(camera, format);
}

// Without a capture the size is (-1, -1), which is invalid in Qt, and the rate below is 0.
QSize device_manager::capture_resolution() { return capture_ ? capture_->current_resolution() : QSize(-1, -1); }

int device_manager::capture_frame_rate() { return capture_ ? capture_->current_frame_rate() : 0; }

av::video_frame_s device_manager::latest_frame() {
  return pipeline_ ? pipeline_->store.copy_latest().frame : av::video_frame_s{};
}

void device_manager::set_osd_time_enabled(bool enabled) {
  // Remembered even without a preview; start_preview_async hands it to the next pipeline.
  osd_time_enabled_ = enabled;
  if (pipeline_) pipeline_->osd_time_enabled.exchange(enabled);
}

void device_manager::set_osd_info_enabled(bool enabled) {
  osd_info_enabled_ = enabled;
  if (pipeline_) pipeline_->osd_info_enabled.exchange(enabled);
}

}  // namespace core
