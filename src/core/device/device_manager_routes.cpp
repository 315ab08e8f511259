// The device manager's virtual camera and recording routes.
#include "core/capture/ffmpeg_capture.h"
#include "core/device/device_manager.h"
#include "core/errors/error_code.h"
#include "core/pipeline/video_pipeline.h"
#include "core/rec/record_controller.h"
#include "logger/logger.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace core {

namespace {

// Fixes the translation context to "core::device_manager", so a text passed here is looked up
// among the class's own entries; without a match Qt returns the text itself.
QString tr_manager(const char *text) { return QCoreApplication::translate("core::device_manager", text); }

}  // namespace

// Takes ownership of the new backend, which may be null, and replaces the old one. The order
// matters: the sink lets go of the old backend, then the tasks that hold its raw pointer are
// waited for, and only then is it deleted.
void device_manager::on_virtual_camera_backend_created(platform::vcam::virtual_camera_i *backend) {
  if (pipeline_ && vcam_backend_) pipeline_->sink().set_camera(nullptr);
  wait_for_tasks(vcam_tasks_);
  delete vcam_backend_;
  vcam_backend_ = backend;
  // A null backend resets the cache to default capabilities, so listeners do not keep those of the
  // deleted one.
  vcam_caps_ = backend ? backend->capabilities() : platform::vcam::virtual_camera_capabilities_s{};
  emit virtual_camera_capabilities_changed(vcam_caps_);
}

// Asks the live backend whenever there is one; the cached value answers only while no backend
// exists.
platform::vcam::virtual_camera_capabilities_s device_manager::virtual_camera_capabilities() {
  return vcam_backend_ ? vcam_backend_->capabilities() : vcam_caps_;
}

bool device_manager::is_virtual_camera_installed() { return virtual_camera_capabilities().installed; }

bool device_manager::is_virtual_camera_running() { return vcam_backend_ && vcam_backend_->is_running(); }

// Runs the install or removal on Qt's global thread pool and posts the outcome back. The task
// dereferences the pointer copied here, so callers must have checked vcam_backend_ for null.
void device_manager::run_vcam_task(bool install) {
  platform::vcam::virtual_camera_i *backend = vcam_backend_;
  // Running tasks are waited for before the backend is deleted.
  track_task(vcam_tasks_, QtConcurrent::run(QThreadPool::globalInstance(), [this, backend, install] {
               const bool ok = install ? backend->install() : backend->uninstall();
               // The queued call runs in the manager's thread, so vcam_caps_ and the signals are
               // not touched from the pool thread. Qt drops the call if the manager is destroyed
               // before it is delivered.
               QMetaObject::invokeMethod(
                   this,
                   [this, ok, install] {
                     if (install) {
                       on_virtual_camera_install_finished(
                           ok, ok ? QString() : tr_manager("注册虚拟摄像头失败，请确保以管理员权限运行或使用安装程序"));
                       return;
                     }
                     // The backend may have been replaced between the end of the task and this
                     // call, so the member is read again instead of the pointer the task used.
                     if (ok && vcam_backend_) {
                       vcam_caps_ = vcam_backend_->capabilities();
                       emit virtual_camera_capabilities_changed(vcam_caps_);
                     }
                     emit virtual_camera_uninstalled(ok, ok ? QString() : tr_manager("卸载虚拟摄像头失败"));
                   },
                   Qt::QueuedConnection);
             }));
}

// Without a backend the failure is emitted before this call returns; otherwise the result arrives
// later through on_virtual_camera_install_finished.
void device_manager::install_virtual_camera_async() {
  if (!vcam_backend_) {
    emit virtual_camera_installed(false, tr_manager("虚拟摄像头后端不可用"));
    return;
  }
  run_vcam_task(true);
}

void device_manager::uninstall_virtual_camera_async() {
  if (!vcam_backend_) {
    emit virtual_camera_uninstalled(false, tr_manager("虚拟摄像头后端不可用"));
    return;
  }
  // The running virtual camera stops under the sink's lock first, so no frame is being written
  // while the removal unmaps the block.
  if (pipeline_) pipeline_->sink().set_camera(nullptr);
  run_vcam_task(false);
}

// The new capabilities are stored and announced before the result, so a listener that reacts to
// the result already finds them refreshed. A failure leaves the cache as it was.
void device_manager::on_virtual_camera_install_finished(bool success, QString error_msg) {
  if (success && vcam_backend_) {
    vcam_caps_ = vcam_backend_->capabilities();
    emit virtual_camera_capabilities_changed(vcam_caps_);
  }
  emit virtual_camera_installed(success, error_msg);
}

void device_manager::on_virtual_camera_start_finished(bool success, QString error_msg) {
  emit virtual_camera_started(success, error_msg);
}

// Needs a backend and a running preview. The outcome is told only through virtual_camera_started,
// which carries a text for each refusal.
void device_manager::start_virtual_camera(int width, int height, int fps) {
  if (!vcam_backend_) {
    emit virtual_camera_started(false, tr_manager("Virtual camera backend not available"));
    return;
  }
  if (!previewing_) {
    emit virtual_camera_started(false, tr_manager("Preview must be started before virtual camera"));
    return;
  }
  // One missing dimension is enough to replace both. With a latest frame of 1920x1080, a request
  // for 0x0 or 1280x0 becomes 1920x1080; with no valid frame it becomes 1280x720.
  if ((width <= 0 || height <= 0) && pipeline_) {
    const av::frame_store::info_s info = pipeline_->store.latest_frame_info();
    if (info.valid && info.size.width() > 0 && info.size.height() > 0) {
      width = info.size.width();
      height = info.size.height();
    } else {
      width = 1280;
      height = 720;
    }
  }
  if (pipeline_) {
    av::virtual_camera_sink &sink = pipeline_->sink();
    sink.set_camera(vcam_backend_);
    if (!sink.configure(width, height, fps)) {
      emit virtual_camera_started(false, tr_manager("Failed to configure virtual camera (resolution: %1x%2, fps: %3)")
                                             .arg(width)
                                             .arg(height)
                                             .arg(fps));
      return;
    }
    if (!sink.start()) {
      emit virtual_camera_started(false, tr_manager("Failed to start virtual camera"));
      return;
    }
  }
  vcam_caps_ = vcam_backend_->capabilities();
  emit virtual_camera_capabilities_changed(vcam_caps_);
  emit virtual_camera_started(true, QString());
}

// The sink lets go of the backend before the backend stops, so the pipeline does not write a frame
// into a camera that is shutting down.
void device_manager::stop_virtual_camera() {
  if (!vcam_backend_) return;
  if (pipeline_) pipeline_->sink().set_camera(nullptr);
  vcam_backend_->stop();
  vcam_caps_ = vcam_backend_->capabilities();
  emit virtual_camera_capabilities_changed(vcam_caps_);
  emit virtual_camera_stopped();
}

// Runs on the thread that emits frame_ready, so it gets both objects as arguments and touches no
// member of the manager. The latest stored frame is copied out, which lets the recorder take it by
// move without disturbing the store. An invalid frame is skipped.
void device_manager::feed_recorder(av::video_pipeline *pipeline, rec::record_controller *recorder) {
  av::video_frame_s frame = pipeline->store.copy_latest().frame;
  if (!av::is_valid_frame(frame)) return;
  recorder->on_frame(std::move(frame));
}

// Returns 0 on success, video_device_not_found without a pipeline or capture, and otherwise the
// recorder's own code. The routes are connected only after the recorder has accepted the start.
int device_manager::start_recording(const QString &path, rec::record_format_e format, int width, int height, int fps,
                                    const rec::record_audio_config_s &audio) {
  if (!pipeline_ || !capture_) return video_device_not_found;
  // The recorder is made once and kept for later recordings. Its error connection is made here
  // too, so repeated starts do not report one failure several times.
  if (!recorder_) {
    recorder_ = new rec::record_controller(this);
    // Every recorder failure reaches the view model, including a finish that fails inside stop.
    connect(recorder_, &rec::record_controller::error_occurred, this, &device_manager_i::record_error);
  }
  const int result = recorder_->start_recording(path, format, width, height, fps, audio);
  // Routes of an earlier recording (one this start replaced, or one that outlived a capture
  // reopen) are cut, so nothing feeds twice and a refused start leaves nothing connected.
  disconnect_recorder_routes();
  if (result != 0) return result;

  // Pictures and sound go straight from the pipeline's and the capture's threads into the
  // recorder's locked queues: a GUI thread busy drawing the preview must not hold them up. The
  // pipeline is alive while it emits, and the recorder outlives every pipeline and capture.
  av::video_pipeline *pipeline = pipeline_;
  rec::record_controller *recorder = recorder_;
  // The recorder is given as the context object so that disconnect_recorder_routes can find this
  // connection by its receiver; a lambda cannot be named in a disconnect call.
  connect(
      pipeline_, &av::video_pipeline::frame_ready, recorder_,
      [pipeline, recorder](qulonglong) { feed_recorder(pipeline, recorder); }, Qt::DirectConnection);
  connect(recorder_, &rec::record_controller::duration_changed, this, &device_manager_i::record_duration_changed);
  if (audio.enabled) {
    connect(capture_, &av::ffmpeg_capture::audio_frame_ready, recorder_, &rec::record_controller::on_audio_frame,
            Qt::DirectConnection);
  }
  return result;
}

// Callers must have a recorder: Qt treats a null receiver as a match for every receiver and would
// cut unrelated connections. The null slot removes whatever links the signal to the recorder,
// including the lambda. The error connection is left in place on purpose, since it is made only
// once.
void device_manager::disconnect_recorder_routes() {
  if (pipeline_) disconnect(pipeline_, &av::video_pipeline::frame_ready, recorder_, nullptr);
  if (capture_) disconnect(capture_, &av::ffmpeg_capture::audio_frame_ready, recorder_, nullptr);
  disconnect(recorder_, &rec::record_controller::duration_changed, this, &device_manager_i::record_duration_changed);
}

// The routes are cut first, so no new picture or sound is sent in while the recorder finishes its
// file.
void device_manager::stop_recording() {
  if (!recorder_) return;
  disconnect_recorder_routes();
  recorder_->stop_recording();
}

// Unlike stop_recording, this acts only while the recorder's state is recording, and it announces
// the end itself. Calling it while idle emits nothing.
void device_manager::end_running_recording() {
  if (!recorder_ || recorder_->state() != rec::record_state_e::recording) return;
  disconnect_recorder_routes();
  recorder_->stop_recording();
  emit recording_ended();
}

bool device_manager::is_recording() { return recorder_ && recorder_->state() == rec::record_state_e::recording; }

qint64 device_manager::recording_duration_ms() { return recorder_ ? recorder_->duration_ms() : 0; }

}  // namespace core
