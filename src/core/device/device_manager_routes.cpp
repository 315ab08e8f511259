// The device manager's virtual camera and recording routes.
#include "core/capture/ffmpeg_capture.h"
#include "core/device/device_manager.h"
#include "core/errors/error_code.h"
#include "core/pipeline/video_pipeline.h"
#include "logger/logger.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace core {

namespace {

QString tr_manager(const char *text) { return QCoreApplication::translate("core::device_manager", text); }

}  // namespace

void device_manager::on_virtual_camera_backend_created(platform::vcam::virtual_camera_i *backend) {
  if (pipeline_ && vcam_backend_) pipeline_->sink().set_camera(nullptr);
  for (auto &task : vcam_tasks_) task.waitForFinished();
  vcam_tasks_.clear();
  delete vcam_backend_;
  vcam_backend_ = backend;
  vcam_caps_ = backend ? backend->capabilities() : platform::vcam::virtual_camera_capabilities_s{};
  emit virtual_camera_capabilities_changed(vcam_caps_);
}

platform::vcam::virtual_camera_capabilities_s device_manager::virtual_camera_capabilities() {
  return vcam_backend_ ? vcam_backend_->capabilities() : vcam_caps_;
}

bool device_manager::is_virtual_camera_installed() { return virtual_camera_capabilities().installed; }

bool device_manager::is_virtual_camera_running() { return vcam_backend_ && vcam_backend_->is_running(); }

void device_manager::run_vcam_task(bool install) {
  platform::vcam::virtual_camera_i *backend = vcam_backend_;
  // Finished tasks are forgotten; running ones are waited for before the backend is deleted.
  vcam_tasks_.removeIf([](const QFuture<void> &task) { return task.isFinished(); });
  vcam_tasks_.append(QtConcurrent::run(QThreadPool::globalInstance(), [this, backend, install] {
    const bool ok = install ? backend->install() : backend->uninstall();
    QMetaObject::invokeMethod(
        this,
        [this, ok, install] {
          if (install) {
            on_virtual_camera_install_finished(ok, ok ? QString() : tr_manager("注册虚拟摄像头失败，请确保以管理员权限运行或使用安装程序"));
            return;
          }
          if (ok && vcam_backend_) {
            vcam_caps_ = vcam_backend_->capabilities();
            emit virtual_camera_capabilities_changed(vcam_caps_);
          }
          emit virtual_camera_uninstalled(ok, ok ? QString() : tr_manager("卸载虚拟摄像头失败"));
        },
        Qt::QueuedConnection);
  }));
}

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

void device_manager::start_virtual_camera(int width, int height, int fps) {
  if (!vcam_backend_) {
    emit virtual_camera_started(false, tr_manager("Virtual camera backend not available"));
    return;
  }
  if (!previewing_) {
    emit virtual_camera_started(false, tr_manager("Preview must be started before virtual camera"));
    return;
  }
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
      emit virtual_camera_started(
          false, tr_manager("Failed to configure virtual camera (resolution: %1x%2, fps: %3)").arg(width).arg(height).arg(fps));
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

void device_manager::stop_virtual_camera() {
  if (!vcam_backend_) return;
  if (pipeline_) pipeline_->sink().set_camera(nullptr);
  vcam_backend_->stop();
  vcam_caps_ = vcam_backend_->capabilities();
  emit virtual_camera_capabilities_changed(vcam_caps_);
  emit virtual_camera_stopped();
}

// The recorder joins the pipeline with the recording issue; until then a recording cannot start.
int device_manager::start_recording(const QString &, rec::record_format_e, int, int, int,
                                    const rec::record_audio_config_s &) {
  if (!pipeline_ || !capture_) return video_device_not_found;
  LOGGER_WARN("device_manager: no recorder in this build, recording refused");
  return encoder_not_found;
}

void device_manager::stop_recording() {}

bool device_manager::is_recording() { return false; }

qint64 device_manager::recording_duration_ms() { return 0; }

}  // namespace core
