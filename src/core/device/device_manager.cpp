// Construction and destruction, the device lists, selection and hot-plug handling, the worker's
// answers and the camera commands of the device manager.
#include "core/device/device_manager.h"

#include "core/av/meta_types.h"
#include "core/capture/ffmpeg_capture.h"
#include "core/device/device_worker.h"
#include "core/pipeline/video_pipeline.h"
#include "core/rec/record_controller.h"
#include "hal/device_profile.h"
#include "hal/meta_types.h"
#include "logger/logger.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cstring>
#include <future>

namespace core {

namespace {

QSet<QString> paths_of(const QList<platform::camera_device_info_s> &cameras) {
  QSet<QString> paths;
  for (const auto &camera : cameras) paths.insert(camera.device_path);
  return paths;
}

QSet<QString> paths_of(const QList<platform::audio_device_info_s> &microphones) {
  QSet<QString> paths;
  for (const auto &microphone : microphones) paths.insert(microphone.device_path);
  return paths;
}

// Queued connections copy their arguments through Qt's meta-type system, so the constructor
// registers these types before it makes any connection across threads.
void register_manager_meta_types() {
  av::register_meta_types();
  hal::register_meta_types();
  qRegisterMetaType<platform::vcam::virtual_camera_capabilities_s>("platform::vcam::virtual_camera_capabilities_s");
  qRegisterMetaType<platform::vcam::virtual_camera_i *>("platform::vcam::virtual_camera_i*");
  qRegisterMetaType<platform::hotplug_event_e>("platform::hotplug_event_e");
}

}  // namespace

device_manager::device_manager(QObject *parent) : device_manager_i(parent) {
  register_manager_meta_types();
  // Created without a parent, because Qt refuses to move an object that has one to another thread.
  worker_ = new device_worker();
  worker_->moveToThread(&worker_thread_);
  connect(&worker_thread_, &QThread::started, worker_, &device_worker::on_worker_thread_started);
  connect(&worker_thread_, &QThread::finished, worker_, &device_worker::on_worker_thread_finished);
  // Connected after on_worker_thread_finished, so that slot runs first. Qt still handles deferred
  // deletes while a thread finishes, which destroys the worker on its own thread.
  connect(&worker_thread_, &QThread::finished, worker_, &QObject::deleteLater);
  // The worker lives on another thread, so these signals arrive through the manager's event loop:
  // the slots, and the state they write, stay on the manager's thread.
  connect(worker_, &device_worker::connect_finished, this, &device_manager::on_connect_finished);
  connect(worker_, &device_worker::disconnect_finished, this, &device_manager::on_disconnect_finished);
  connect(worker_, &device_worker::preview_first_frame_ready, this, &device_manager::on_preview_first_frame_ready);
  connect(worker_, &device_worker::preview_stopped, this, &device_manager::on_preview_stopped);
  connect(worker_, &device_worker::capabilities_ready, this, &device_manager::on_capabilities_ready);
  connect(worker_, &device_worker::control_session_ready, this, &device_manager::on_control_session_ready);
  connect(worker_, &device_worker::virtual_camera_backend_created, this,
          &device_manager::on_virtual_camera_backend_created);
  connect(worker_, &device_worker::uvc_controls_read, this,
          [this](QList<hal::uvc_control_info_s> controls) { uvc_controls_ = std::move(controls); });
  worker_thread_.setObjectName(QStringLiteral("DeviceWorker"));
  worker_thread_.start(QThread::InheritPriority);
  // Queued, so the backend is created on the worker thread once its event loop runs; the result
  // comes back through virtual_camera_backend_created.
  QMetaObject::invokeMethod(worker_, &device_worker::do_create_virtual_camera_backend, Qt::QueuedConnection);

  debounce_timer_ = new QTimer(this);
  debounce_timer_->setSingleShot(true);
  connect(debounce_timer_, &QTimer::timeout, this, &device_manager::on_debounce_timeout);
}

device_manager::~device_manager() {
  if (debounce_timer_) debounce_timer_->stop();
  stop_hotplug_monitor();
  // Nothing else runs for the manager once its worker thread and its pool tasks have ended: no
  // worker command emits on it, no list is written under it.
  worker_thread_.quit();
  // quit() only asks the event loop to end; wait() blocks until the command in progress has
  // returned and the thread is gone.
  worker_thread_.wait();
  // The refresh tasks capture this and write the lists under its mutexes, so they must end before
  // those members are destroyed.
  wait_for_tasks(list_tasks_);
  wait_for_tasks(vcam_tasks_);
  // From here the manager tells nobody anything: its receivers may be going away with it.
  blockSignals(true);
  // The preview goes first: the capture stops feeding the pipeline, the pipeline's sink lets go
  // of the backend, and only then can the backend be deleted.
  stop_preview();
  // The recorder's encode thread ends here, while the manager is still whole.
  delete recorder_;
  recorder_ = nullptr;
  // A backend the worker created and handed over by a queued call that has not run yet is
  // adopted now, so it is deleted below like any other.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  delete vcam_backend_;
  vcam_backend_ = nullptr;
}

void device_manager::wait_for_tasks(QList<QFuture<void>> &tasks) {
  for (auto &task : tasks) task.waitForFinished();
  tasks.clear();
}

// Finished futures are dropped at each addition, which keeps the list from growing with every
// refresh.
void device_manager::track_task(QList<QFuture<void>> &tasks, QFuture<void> task) {
  tasks.removeIf([](const QFuture<void> &done) { return done.isFinished(); });
  tasks.append(std::move(task));
}

// Keeps a camera whose model has a profile and which, if that profile names an extension unit
// GUID, reports the same GUID. The order of the input is kept.
QList<platform::camera_device_info_s> device_manager::filter_supported_cameras(
    const QList<platform::camera_device_info_s> &cameras) {
  QList<platform::camera_device_info_s> supported;
  for (const auto &camera : cameras) {
    const hal::device_profile_s *profile = hal::device_profile_for_model(hal::device_model_of(camera.device_path));
    if (!profile) continue;
    static const GUID zero{};
    // A profile with a zero GUID asks for no particular extension unit, so the camera is kept
    // without a match.
    bool keep = std::memcmp(&profile->xu_guid, &zero, sizeof zero) == 0;
    for (const QByteArray &guid : camera.xu_guids) {
      // The size check keeps memcmp inside the array; a shorter entry is passed over.
      if (guid.size() >= 16 && std::memcmp(guid.constData(), &profile->xu_guid, 16) == 0) keep = true;
    }
    if (keep) supported.append(camera);
  }
  return supported;
}

// Returns a copy taken under the lock, so the caller can go through it while a pool task replaces
// the member.
QList<platform::camera_device_info_s> device_manager::cameras() {
  QMutexLocker hold(&camera_list_mutex_);
  return camera_list_;
}

platform::camera_device_info_s device_manager::current_camera() { return current_camera_info_; }

QList<platform::audio_device_info_s> device_manager::microphones() {
  QMutexLocker hold(&microphone_list_mutex_);
  return microphone_list_;
}

// A path with no entry reads as DISCONNECTED, and asking for it adds no entry.
int device_manager::device_state(const QString &device_path) { return device_states_.value(device_path, DISCONNECTED); }

void device_manager::refresh_cameras_async() {
  // The manager waits for the task before it goes, so the task may use it to the end.
  track_task(list_tasks_, QtConcurrent::run(QThreadPool::globalInstance(), [this] {
               // The slow enumeration runs before the lock is taken, so readers on other threads
               // wait only for the list to be replaced.
               auto list = filter_supported_cameras(platform::list_supported_cameras());
               QMutexLocker hold(&camera_list_mutex_);
               camera_list_ = std::move(list);
               last_camera_refresh_ms_ = QDateTime::currentMSecsSinceEpoch();
               // Posted to the manager's thread; a direct emit would run on the pool thread with
               // the mutex still held, and a receiver calling cameras() from it would block.
               QMetaObject::invokeMethod(
                   this, [this] { emit camera_list_changed(); }, Qt::QueuedConnection);
             }));
}

void device_manager::refresh_microphones_async() {
  track_task(list_tasks_, QtConcurrent::run(QThreadPool::globalInstance(), [this] {
               // Follows the same steps as the camera refresh, but the microphones are kept
               // unfiltered.
               auto list = platform::list_microphones();
               QMutexLocker hold(&microphone_list_mutex_);
               microphone_list_ = std::move(list);
               last_microphone_refresh_ms_ = QDateTime::currentMSecsSinceEpoch();
               QMetaObject::invokeMethod(
                   this, [this] { emit microphone_list_changed(); }, Qt::QueuedConnection);
             }));
}

// Changes the selection only: unlike switch_camera it leaves the preview and the worker's
// connection alone. An unknown path or the one already selected is ignored without a signal.
void device_manager::set_current_camera(const QString &device_path) {
  platform::camera_device_info_s found;
  {
    // The match is copied out and the lock released before the signal, because a directly
    // connected receiver may call cameras(), which takes the same mutex.
    QMutexLocker hold(&camera_list_mutex_);
    for (const auto &camera : camera_list_) {
      if (camera.device_path == device_path) {
        found = camera;
        break;
      }
    }
  }
  if (found.device_path.isEmpty() || found.device_path == current_camera_info_.device_path) return;
  current_camera_info_ = found;
  emit current_camera_changed(found);
}

// Selects a camera and asks the worker to connect it. The work ends in camera_connected, sent at
// once for an unknown path and otherwise from on_connect_finished. Choosing the current camera
// again skips the teardown but still asks for a connect.
void device_manager::switch_camera(const QString &device_path) {
  platform::camera_device_info_s found;
  {
    QMutexLocker hold(&camera_list_mutex_);
    for (const auto &camera : camera_list_) {
      if (camera.device_path == device_path) {
        found = camera;
        break;
      }
    }
  }
  if (found.device_path.isEmpty()) {
    emit camera_connected(device_path, false, QString::fromUtf8("设备未找到"));
    return;
  }
  const QString old_path = current_camera_info_.device_path;
  if (!old_path.isEmpty() && old_path != device_path) {
    // previewing_ turns true only at the first frame, so the other three conditions catch a
    // preview that is still starting or whose capture or pipeline exists. It has to stop before
    // the worker is told to disconnect the old camera.
    if (previewing_ || preview_starting_ || capture_ || pipeline_) stop_preview();
    reopen_in_progress_ = false;
    device_states_[old_path] = DISCONNECTED;
    to_worker([worker = worker_] { worker->do_disconnect_camera(); });
  }
  current_camera_info_ = found;
  // Set before the signal, so a receiver that asks device_state() already sees CONNECTING.
  device_states_[device_path] = CONNECTING;
  emit current_camera_changed(found);
  to_worker([worker = worker_, found] { worker->do_connect_camera(found); });
}

// Only hands the request over: the selection stays, and the stored state changes when
// on_disconnect_finished receives the worker's answer.
void device_manager::release_camera() {
  to_worker([worker = worker_] { worker->do_disconnect_camera(); });
}

QList<platform::resolution_info_s> device_manager::current_camera_resolutions() {
  // The lookup goes by name, not by path, so without a selected camera there is nothing to ask the
  // platform.
  if (current_camera_info_.name.isEmpty()) return {};
  return platform::list_capture_resolutions(current_camera_info_.name);
}

// Choosing the same microphone again still emits the signal and applies the audio configuration,
// whereas select_microphone applies it only when the path changes.
void device_manager::set_current_microphone(const QString &device_path) {
  platform::audio_device_info_s found;
  bool known = false;
  {
    QMutexLocker hold(&microphone_list_mutex_);
    for (const auto &microphone : microphone_list_) {
      if (microphone.device_path == device_path) {
        found = microphone;
        known = true;
        break;
      }
    }
  }
  if (!known) return;
  current_microphone_info_ = found;
  emit current_microphone_changed(found);
  apply_audio_config();
}

// The index is stored even when it lies outside the list. With two microphones, -1 or 2 leaves the
// current microphone as it was, so nothing is emitted or applied.
void device_manager::select_microphone(int index) {
  const QString previous = current_microphone_info_.device_path;
  microphone_index_ = index;
  platform::audio_device_info_s entry;
  bool valid = false;
  {
    QMutexLocker hold(&microphone_list_mutex_);
    if (index >= 0 && index < microphone_list_.size()) {
      entry = microphone_list_.at(index);
      valid = true;
    }
  }
  if (valid) {
    current_microphone_info_ = entry;
    emit current_microphone_changed(entry);
  }
  if (current_microphone_info_.device_path != previous) apply_audio_config();
}

bool device_manager::start_hotplug_monitor() {
  // A second call while the monitor runs changes nothing and reports success.
  if (hotplug_listener_) return true;
  auto listener = platform::make_hotplug_listener();
  if (!listener) {
    LOGGER_ERROR("device_manager: no hotplug listener for this platform");
    return false;
  }
  // Ownership passes from the smart pointer to the raw member; from here the listener is given up
  // through deleteLater, below or in stop_hotplug_monitor.
  hotplug_listener_ = listener.release();
  // Connected before start(), so a notice sent as soon as the listener runs is not lost.
  connect(hotplug_listener_, &platform::hotplug_listener_i::device_event, this,
          [this](platform::hotplug_event_e event, const QString &path) { on_hotplug_event(event, path); });
  if (hotplug_listener_->start()) {
    LOGGER_INFO("device_manager: hotplug monitor started");
    // Back after a pause (a firmware upgrade releases the camera and stops the monitor): the bus
    // is looked at as after a notice, so the list and the current camera follow what is plugged.
    if (hotplug_notices_missed_ && debounce_timer_) debounce_timer_->start(300);
    hotplug_notices_missed_ = false;
    return true;
  }
  LOGGER_ERROR("device_manager: hotplug listener start failed");
  hotplug_listener_->deleteLater();
  // Back to null, so a later call builds a new listener instead of taking this one for a running
  // monitor.
  hotplug_listener_ = nullptr;
  return false;
}

void device_manager::stop_hotplug_monitor() {
  if (!hotplug_listener_) return;
  hotplug_listener_->stop();
  hotplug_listener_->deleteLater();
  hotplug_listener_ = nullptr;
  // Makes the next successful start schedule a rescan, since changes during the pause bring no
  // notice.
  hotplug_notices_missed_ = true;
  LOGGER_INFO("device_manager: hotplug monitor stopped");
}

void device_manager::on_hotplug_event(platform::hotplug_event_e event, QString device_path) {
  LOGGER_INFO("device_manager: hotplug event received, type={}, path={}",
              static_cast<int>(event) != 0 ? "REMOVED" : "ARRIVED", device_path.toStdString());
  // Each notice restarts the countdown, so a burst ends in one rescan: notices at 0, 100 and 250
  // ms give a single timeout at about 550 ms. The event's kind and path are only logged; the
  // rescan itself finds out what changed.
  if (debounce_timer_) debounce_timer_->start(300);
}

// Enumerates cameras and then microphones again on the manager's thread and compares them with the
// previous lists by path. A selected device that has gone is replaced from the new list or
// cleared.
void device_manager::on_debounce_timeout() {
  const QList<platform::camera_device_info_s> old_cameras = cameras();
  const QSet<QString> old_paths = paths_of(old_cameras);
  QList<platform::camera_device_info_s> new_cameras = filter_supported_cameras(platform::list_supported_cameras());
  {
    QMutexLocker hold(&camera_list_mutex_);
    camera_list_ = new_cameras;
    last_camera_refresh_ms_ = QDateTime::currentMSecsSinceEpoch();
  }
  const QSet<QString> new_paths = paths_of(new_cameras);
  LOGGER_INFO("device_manager: debounce timeout - arrived={}, removed={}, old={}, new={}",
              !(new_paths - old_paths).isEmpty(), !(old_paths - new_paths).isEmpty(), old_cameras.size(),
              new_paths.size());
  const QString current = current_camera_info_.device_path;
  if (current.isEmpty() || new_paths.contains(current)) {
    // Sent after each rescan in this branch, even when the same cameras came back; old and new are
    // compared only for the log.
    emit camera_list_changed();
  } else {
    LOGGER_INFO("device_manager: current device removed, stopping all activities");
    device_states_[current] = DISCONNECTED;
    platform::camera_device_info_s replacement;
    // Takes the first camera of a known model. If none is found the replacement stays empty, which
    // clears the selection.
    for (const auto &camera : new_cameras) {
      if (hal::is_known_model_path(camera.device_path)) {
        replacement = camera;
        break;
      }
    }
    current_camera_info_ = replacement;
    if (!replacement.device_path.isEmpty()) {
      device_states_[replacement.device_path] = DISCONNECTED;
      LOGGER_INFO("device_manager: auto-selected supported device: {}", replacement.name.toStdString());
    }
    // The selection has already moved on, so code called from here finds the replacement, not the
    // removed camera, in current_camera_info_. The signals follow after the call, once the
    // activities have been told to stop.
    stop_all_activities();
    emit camera_list_changed();
    if (!new_cameras.isEmpty()) emit current_camera_changed(current_camera_info_);
  }

  const QList<platform::audio_device_info_s> old_microphones = microphones();
  QList<platform::audio_device_info_s> new_microphones = platform::list_microphones();
  {
    QMutexLocker hold(&microphone_list_mutex_);
    microphone_list_ = new_microphones;
    last_microphone_refresh_ms_ = QDateTime::currentMSecsSinceEpoch();
  }
  const QSet<QString> old_mic_paths = paths_of(old_microphones);
  const QSet<QString> new_mic_paths = paths_of(new_microphones);
  // Sets ignore order, so a mere reordering is stored above but ends here without a signal.
  if (old_mic_paths == new_mic_paths) return;
  LOGGER_INFO("device_manager: microphone list changed - old={}, new={}", old_microphones.size(),
              new_microphones.size());
  // Also true after the last microphone had gone: the cleared entry has an empty path, so the next
  // one plugged in is picked up here.
  if (!new_mic_paths.contains(current_microphone_info_.device_path)) {
    LOGGER_INFO("device_manager: current microphone removed: {}", current_microphone_info_.device_path.toStdString());
    if (!new_microphones.isEmpty()) {
      // Prefers the microphone marked as default: if only the third of three is marked, pick
      // becomes 2. With none marked, the first is used.
      int pick = 0;
      for (int i = 0; i < new_microphones.size(); ++i) {
        if (new_microphones[i].is_default) {
          pick = i;
          break;
        }
      }
      current_microphone_info_ = new_microphones[pick];
      microphone_index_ = pick;
      emit current_microphone_changed(current_microphone_info_);
      apply_audio_config();
      LOGGER_INFO("device_manager: auto-switched to microphone: {}", current_microphone_info_.name.toStdString());
    } else {
      current_microphone_info_ = platform::audio_device_info_s{};
      // -1 stands for no selection; select_microphone treats it as outside the list too.
      microphone_index_ = -1;
      emit current_microphone_changed(current_microphone_info_);
      apply_audio_config();
      LOGGER_INFO("device_manager: no microphone available, audio capture disabled");
    }
  }
  emit microphone_list_changed();
}

// Stores the outcome before emitting, so a receiver that asks device_state() gets the new value. A
// failed connect leaves device_model_ as it was.
void device_manager::on_connect_finished(QString device_path, bool success, QString error_msg,
                                         hal::device_model_e model) {
  if (success) {
    device_states_[device_path] = CONNECTED;
    device_model_ = model;
  } else {
    device_states_[device_path] = FAILED;
  }
  emit camera_connected(device_path, success, error_msg);
}

void device_manager::on_disconnect_finished(QString device_path) {
  // An empty path means the worker named no camera: the state change then goes to the selected
  // one, and camera_release_finished is sent instead of camera_disconnected.
  const QString key = device_path.isEmpty() ? current_camera_info_.device_path : device_path;
  if (!key.isEmpty()) device_states_[key] = DISCONNECTED;
  // Clearing session_ready_ makes uvc_control(), xu_client() and refresh_uvc_controls() give up
  // without queueing work until on_control_session_ready sets it again.
  session_ready_ = pan_supported_ = tilt_supported_ = false;
  xu_caps_ = hal::xu_capabilities_s{};
  device_model_ = hal::device_model_e::UNKNOWN;
  uvc_controls_.clear();
  if (!device_path.isEmpty())
    emit camera_disconnected(device_path);
  else
    emit camera_release_finished();
}

void device_manager::on_preview_first_frame_ready() {
  previewing_ = true;
  emit preview_first_frame_ready();
}

void device_manager::on_preview_stopped() { previewing_ = false; }

void device_manager::on_capabilities_ready(hal::xu_capabilities_s caps, bool pan_supported, bool tilt_supported) {
  // Stored before both signals, so receivers that read the manager's capabilities find the new
  // ones.
  xu_caps_ = caps;
  pan_supported_ = pan_supported;
  tilt_supported_ = tilt_supported;
  emit device_capabilities_ready(caps, pan_supported, tilt_supported);
  emit ptz_capability_changed(pan_supported, tilt_supported);
}

void device_manager::on_control_session_ready() {
  session_ready_ = true;
  emit control_session_ready();
}

// Must not be called on the worker thread: it would wait for work that only that thread can run.
// The caller is blocked behind whatever the worker has queued already, and because it waits, the
// work may use the caller's locals by reference.
void device_manager::run_on_worker_and_wait(const std::function<void()> &work) {
  // The worker thread runs the queued work and then lets this thread go through a standard
  // promise, so a thread checker sees everything the work wrote as written before the return.
  std::promise<void> finished;
  std::future<void> done = finished.get_future();
  // False means nothing was queued, so waiting would never end. The work is skipped and the
  // callers' results keep their initial null or false.
  if (!QMetaObject::invokeMethod(
          worker_,
          [&work, &finished] {
            work();
            finished.set_value();
          },
          Qt::QueuedConnection)) {
    return;
  }
  done.wait();
}

hal::uvc_control_i *device_manager::uvc_control() {
  // Handed out for the interface's sake only; the user interface reads uvc_controls().
  hal::uvc_control_i *control = nullptr;
  // The pointer is read on the worker thread, in turn with the worker's other queued commands
  // rather than in the middle of one.
  if (worker_ && session_ready_) run_on_worker_and_wait([this, &control] { control = worker_->uvc_control(); });
  return control;
}

hal::xu_client_i *device_manager::xu_client() {
  hal::xu_client_i *client = nullptr;
  if (worker_ && session_ready_) run_on_worker_and_wait([this, &client] { client = worker_->xu_client(); });
  return client;
}

// Updates the caller's list in place from the worker thread while the caller waits. True means the
// queries were made, not that each of them succeeded.
bool device_manager::refresh_uvc_controls(QList<hal::uvc_control_info_s> &controls) {
  if (!worker_ || !session_ready_) return false;
  bool done = false;
  run_on_worker_and_wait([this, &controls, &done] {
    hal::uvc_control_i *control = worker_->uvc_control();
    // session_ready_ was checked on the calling thread, and the session may have closed before
    // this work got its turn.
    if (!control) return;
    for (auto &info : controls) control->query_control(info);
    done = true;
  });
  return done;
}

// The control is looked up when the command runs, not when it is queued, since the session can
// change in between. Without a session the command does nothing.
void device_manager::set_uvc_control_async(hal::uvc_control_code_e code, int value, bool auto_mode) {
  to_worker([worker = worker_, code, value, auto_mode] {
    if (auto *control = worker->uvc_control()) control->set_value(code, value, auto_mode);
  });
}

void device_manager::query_uvc_control_async(hal::uvc_control_code_e code) {
  to_worker([this, worker = worker_, code] {
    auto *control = worker->uvc_control();
    if (!control) return;
    // Emitted on the worker thread, so Qt queues it to receivers that live on other threads. When
    // there is no control or no value nothing is sent, so a caller cannot count on an answer.
    if (auto value = control->get_value(code)) emit control_value_updated(code, *value);
  });
}

void device_manager::set_xu_toggle_async(hal::xu_feature_id_e feature, bool on) {
  to_worker([worker = worker_, feature, on] {
    if (auto *client = worker->xu_client()) client->set_feature(feature, on);
  });
}

void device_manager::query_xu_toggle_async(hal::xu_feature_id_e feature) {
  to_worker([this, worker = worker_, feature] {
    auto *client = worker->xu_client();
    bool on = false;
    // The && keeps get_feature from being called without a client. A failed read emits nothing, so
    // the initial false is never reported as the device's state.
    if (client && client->get_feature(feature, &on)) emit xu_toggle_state_queried(feature, on);
  });
}

void device_manager::set_xu_client_settings_async(hal::client_settings_mode_e mode, int param) {
  to_worker([worker = worker_, mode, param] {
    auto *client = worker->xu_client();
    if (!client) {
      LOGGER_INFO("XU 客户端设置发送失败: mode={}, param={}, reason=no_session", static_cast<int>(mode), param);
      return;
    }
    // The result goes to the log only; no signal tells the caller whether the setting was taken.
    const bool ok = client->set_client_settings(mode, param);
    LOGGER_INFO("XU 客户端设置发送结果: mode={}, param={}, result={}", static_cast<int>(mode), param,
                ok ? "success" : "failure");
  });
}

void device_manager::set_follow_mode_async(hal::follow_mode_e mode) {
  to_worker([worker = worker_, mode] {
    if (auto *client = worker->xu_client()) client->set_follow_mode(mode);
  });
}

void device_manager::query_xu_client_settings_async() {
  to_worker([this, worker = worker_] {
    auto *client = worker->xu_client();
    hal::client_settings_status_s status{};
    // The zeroed status is passed on only after a successful read, so receivers never take it for
    // the device's answer.
    if (client && client->get_client_settings_status(&status)) emit xu_client_settings_updated(status);
  });
}

void device_manager::set_portrait_screen_async(hal::portrait_screen_mode_e mode) {
  to_worker([worker = worker_, mode] {
    if (auto *client = worker->xu_client()) client->set_portrait_screen(mode);
  });
}

void device_manager::query_portrait_screen_async() {
  to_worker([this, worker = worker_] {
    auto *client = worker->xu_client();
    hal::portrait_screen_mode_e mode{};
    if (client && client->get_portrait_screen(&mode)) emit xu_portrait_screen_queried(mode);
  });
}

void device_manager::query_follow_mode_async() {
  to_worker([this, worker = worker_] {
    auto *client = worker->xu_client();
    hal::follow_mode_e mode{};
    // As with the other queries, silence covers both a missing client and a failed read; the
    // value-initialised mode is not sent.
    if (client && client->get_follow_mode(&mode)) emit xu_follow_mode_queried(mode);
  });
}

}  // namespace core
