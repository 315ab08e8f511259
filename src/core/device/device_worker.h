// Owns the connected camera's control session on the device manager's worker thread, in that
// thread's COM apartment: opens and closes it on request, reports the camera's pan, tilt and
// extension-unit capabilities and its control list, and creates the virtual camera backend.
#pragma once

#include "hal/control_codes.h"
#include "hal/device_model.h"
#include "hal/device_session.h"
#include "hal/xu_types.h"
#include "platform/capture_devices.h"
#include "platform/thread_scope_i.h"
#include "platform/virtual_camera_i.h"

#include <QList>
#include <QObject>

#include <memory>

namespace core {

class device_worker : public QObject {
  Q_OBJECT

 public:
  explicit device_worker(QObject *parent = nullptr);
  ~device_worker() override;

  // The session's controls; null without a session. Worker thread only.
  hal::uvc_control_i *uvc_control() const;
  hal::xu_client_i *xu_client() const;

 signals:
  void connect_finished(QString device_path, bool success, QString error_msg, hal::device_model_e model);
  void disconnect_finished(QString device_path);
  void preview_first_frame_ready();
  void preview_stopped();
  void capabilities_ready(hal::xu_capabilities_s caps, bool pan_supported, bool tilt_supported);
  void control_session_ready();
  void virtual_camera_backend_created(platform::vcam::virtual_camera_i *backend);
  // The control list read at connect, emitted just before control_session_ready.
  void uvc_controls_read(QList<hal::uvc_control_info_s> controls);

 public slots:
  void do_connect_camera(platform::camera_device_info_s device);
  void do_disconnect_camera();
  void do_create_virtual_camera_backend();
  void on_worker_thread_started();
  void on_worker_thread_finished();

 private:
  std::unique_ptr<hal::device_session> session_;
  // Held from the worker thread's start to its finish.
  std::unique_ptr<platform::thread_scope_i> thread_scope_;
};

}  // namespace core
