/*
 * Carries out each request in a slot and answers by signal. A connect drops the former session,
 * opens a new one and then reports in a fixed order: the result, the capabilities, the control
 * list and last that the session is ready. Without a control backend the connect still counts as a
 * success, but there is no session and both accessors return null. The thread scope has to enclose
 * the life of every session, so it is entered when the thread starts and left when it finishes.
 */
#include "core/device/device_worker.h"

#include "hal/factories.h"
#include "hal/meta_types.h"
#include "logger/logger.h"

namespace core {

device_worker::device_worker(QObject *parent) : QObject(parent) { hal::register_meta_types(); }

device_worker::~device_worker() = default;

hal::uvc_control_i *device_worker::uvc_control() const { return session_ ? session_->uvc_control() : nullptr; }

hal::xu_client_i *device_worker::xu_client() const { return session_ ? session_->xu_client() : nullptr; }

void device_worker::on_worker_thread_started() {
  // A second start signal must not enter the scope again while the first is still held.
  if (!thread_scope_) thread_scope_ = platform::enter_device_thread();
}

void device_worker::on_worker_thread_finished() {
  // The session goes first, because its control objects need the thread's apartment while they are
  // released.
  session_.reset();
  thread_scope_.reset();
}

void device_worker::do_connect_camera(platform::camera_device_info_s device) {
  LOGGER_INFO("device_worker: connect_camera device={}, path={}", device.name.toStdString(),
              device.device_path.toStdString());
  // The former session is closed before the next one opens, so reconnecting the same camera does
  // not hold it twice.
  session_.reset();
  auto control = hal::create_uvc_control();
  if (!control) {
    LOGGER_WARN("device_worker: no UVC control backend for this platform, camera connected without control session");
    // This path ends here: it emits neither capabilities nor control_session_ready, so a listener
    // must not wait for them after every successful connect.
    emit connect_finished(device.device_path, true, QString(), hal::device_model_e::UNKNOWN);
    return;
  }
  const hal::device_model_e model = hal::device_model_of(device.device_path);
  auto extension = hal::create_uvc_extension(static_cast<int>(model));
  hal::device_description_s description;
  description.device_path = device.device_path;
  description.friendly_name = device.name;
  description.open_path = device.device_path;
  description.spare_flag = 0;
  description.resolve_model();
  session_ = std::make_unique<hal::device_session>(std::move(control), std::move(extension), description);
  if (!session_->open()) {
    LOGGER_ERROR("device_worker: device_session open failed");
    emit connect_finished(device.device_path, false, QString::fromUtf8("设备控制句柄打开失败"), model);
    return;
  }
  LOGGER_INFO("device_worker: device_session opened, model={}, extension_ready={}", static_cast<int>(model),
              session_->is_xu_ready());
  emit connect_finished(device.device_path, true, QString(), model);
  bool pan = false, tilt = false;
  QList<hal::uvc_control_info_s> controls;
  if (hal::uvc_control_i *uvc = session_->uvc_control()) {
    controls = uvc->list_controls();
    // Pan and tilt stay false both when the list lacks their entry and when the entry is marked
    // unsupported.
    for (const auto &info : controls) {
      if (static_cast<int>(info.code) == 4108) pan = info.supported;
      if (static_cast<int>(info.code) == 4109) tilt = info.supported;
    }
  }
  hal::xu_capabilities_s caps;
  if (hal::xu_client_i *client = session_->xu_client()) caps = client->capabilities();
  bool xu_any = false;
  for (int i = 0; i < 20; ++i) {
    // Bytes 16 and 17 do not count here. If only byte 16 is set, the log shows xu_any=false, yet
    // the signal still carries the whole block.
    if ((i < 16 || i >= 18) && caps.bytes[i] != 0) xu_any = true;
  }
  LOGGER_INFO("device_worker: capabilities ready - pan={}, tilt={}, xu_any={}", pan, tilt, xu_any);
  emit capabilities_ready(caps, pan, tilt);
  emit uvc_controls_read(controls);
  emit control_session_ready();
}

void device_worker::do_disconnect_camera() {
  LOGGER_INFO("device_worker: disconnect_camera");
  session_.reset();
  emit disconnect_finished(QString());
}

void device_worker::do_create_virtual_camera_backend() {
  LOGGER_INFO("device_worker: creating virtual camera backend");
  // Ownership leaves with the raw pointer, as a signal cannot carry a unique_ptr easily; the
  // receiving slot must delete it. Null is emitted too, so the receiver learns that there is no
  // backend.
  platform::vcam::virtual_camera_i *backend = platform::vcam::make_virtual_camera().release();
  if (backend)
    LOGGER_INFO("device_worker: virtual camera backend created successfully");
  else
    LOGGER_WARN("device_worker: virtual camera backend creation failed (platform may not support)");
  emit virtual_camera_backend_created(backend);
}

}  // namespace core
