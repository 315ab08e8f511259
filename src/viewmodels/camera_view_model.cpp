// Construction, the wiring to the device manager, cameras, preview, formats and microphones.
#include "viewmodels/camera_view_model.h"

#include <QCoreApplication>
#include <QSettings>

#include "app_config/app_config.h"
#include "core/device/device_manager.h"
#include "logger/logger.h"
#include "viewmodels/format_rules.h"

using viewmodels::resolution_text;

namespace {

// Has to be spelled the way resolution_text spells a size, because on_camera_connected looks it up
// among those texts.
const QString default_resolution = QStringLiteral("1920 x 1080");
const QString key_resolution = QStringLiteral("video/defaultResolution");
const QString key_frame_rate = QStringLiteral("video/defaultFrameRate");
const QString key_hardware_acceleration = QStringLiteral("video/hardwareAcceleration");
const QString key_osd_time = QStringLiteral("video/osdTimeEnabled");
const QString key_osd_info = QStringLiteral("video/osdInfoEnabled");

}  // namespace

camera_view_model::camera_view_model(QObject *parent) : QObject(parent) {
  time_text_ = QStringLiteral("00:00:00");
  record_timer_.setInterval(200);
  record_timer_.setSingleShot(false);
  connect(&record_timer_, &QTimer::timeout, this, &camera_view_model::on_record_timer);
  read_video_settings();
}

// Delegates first, so the settings are read and the record timer is configured before the manager
// can call in. The signals are connected before the scans start, so that no early answer is
// missed.
camera_view_model::camera_view_model(std::shared_ptr<core::device_manager_i> manager, QObject *parent)
    : camera_view_model(parent) {
  device_manager_ = std::move(manager);
  if (!device_manager_) return;
  connect_device_manager();
  start_device_manager();
}

camera_view_model::~camera_view_model() {
  // The view model may hold the last share of the manager, which then goes with it: cut it off
  // from the manager and drop the calls already queued to it, so nothing reaches this object
  // while the manager (and the threads it waits for) winds down.
  record_timer_.stop();
  // With null for signal and slot this cuts every connection from the manager to this object, the
  // lambdas included, since they were connected with this object as their context.
  if (device_manager_) disconnect(device_manager_.get(), nullptr, this, nullptr);
  QCoreApplication::removePostedEvents(this);
  device_manager_.reset();
}

// Fills the members directly, without signals and without telling the manager; start_preview hands
// the values over later. A key that is absent yields the default given beside it.
void camera_view_model::read_video_settings() {
  const std::unique_ptr<QSettings> settings = app_config::open_settings();
  resolution_ = settings->value(key_resolution, default_resolution).toString();
  hardware_acceleration_ = settings->value(key_hardware_acceleration, true).toBool();
  osd_time_enabled_ = settings->value(key_osd_time, false).toBool();
  osd_info_enabled_ = settings->value(key_osd_info, false).toBool();
}

void camera_view_model::save_format_settings() {
  const std::unique_ptr<QSettings> settings = app_config::open_settings();
  settings->setValue(key_resolution, resolution_);
  settings->setValue(key_frame_rate, frame_rate_);
}

void camera_view_model::set_device_manager(std::shared_ptr<core::device_manager_i> manager) {
  device_manager_ = std::move(manager);
  if (!device_manager_) return;
  connect_device_manager();
  start_device_manager();
}

void camera_view_model::start_device_manager() {
  device_manager_->refresh_cameras_async();
  device_manager_->refresh_microphones_async();
  device_manager_->start_hotplug_monitor();
}

// Also null when the held manager is another implementation of the interface, so a caller has to
// test the result even when a manager is set.
core::device_manager *camera_view_model::device_manager_impl() const {
  return dynamic_cast<core::device_manager *>(device_manager_.get());
}

// Three kinds of connection are made: signals passed straight on, slots that update the stored
// state before they emit, and lambdas that lead to plain methods. This object is the receiver or
// context of each, so what the manager emits on another thread is queued to this object's thread.
void camera_view_model::connect_device_manager() {
  using m = core::device_manager_i;
  using vm = camera_view_model;
  m *manager = device_manager_.get();
  connect(manager, &m::camera_list_changed, this, &vm::on_camera_list_changed);
  connect(manager, &m::microphone_list_changed, this, &vm::on_microphone_list_changed);
  connect(manager, &m::camera_connected, this, &vm::on_camera_connected);
  connect(manager, &m::camera_disconnected, this, &vm::on_camera_disconnected);
  connect(manager, &m::camera_release_finished, this, &vm::camera_release_finished);
  connect(manager, &m::all_activities_stopped, this, &vm::on_all_activities_stopped);
  connect(manager, &m::preview_first_frame_ready, this, [this] { on_preview_first_frame(); });
  connect(manager, &m::frame_ready, this, [this](qulonglong generation) { on_frame_ready(generation); });
  connect(manager, &m::device_error, this,
          [this](const QString &path, int code, const QString &message) { on_device_error(path, code, message); });
  connect(manager, &m::capture_format_changed, this, &vm::on_capture_format_changed);
  connect(manager, &m::audio_level_changed, this, &vm::audio_level_changed);
  connect(manager, &m::device_capabilities_ready, this, &vm::on_capabilities_changed);
  connect(manager, &m::control_session_ready, this, &vm::on_control_session_ready);
  connect(manager, &m::ptz_capability_changed, this, &vm::ptz_capability_changed);
  connect(manager, &m::control_value_updated, this, &vm::control_value_updated);
  connect(manager, &m::xu_client_settings_updated, this, &vm::on_xu_client_settings_updated);
  connect(manager, &m::xu_toggle_state_queried, this, &vm::xu_toggle_state_queried);
  connect(manager, &m::xu_portrait_screen_queried, this, &vm::xu_portrait_screen_queried);
  connect(manager, &m::xu_follow_mode_queried, this, &vm::xu_follow_mode_queried);
  connect(manager, &m::virtual_camera_capabilities_changed, this, &vm::on_vcam_capabilities_changed);
  connect(manager, &m::virtual_camera_installed, this, &vm::on_vcam_installed);
  connect(manager, &m::virtual_camera_uninstalled, this, &vm::on_vcam_uninstalled);
  connect(manager, &m::virtual_camera_started, this, &vm::on_vcam_started);
  connect(manager, &m::virtual_camera_stopped, this, &vm::on_vcam_stopped);
  connect(manager, &m::record_error, this, &vm::on_record_error);
  connect(manager, &m::recording_ended, this, &vm::on_recording_ended);
}

// ---- cameras and hot-plug ----

QList<platform::camera_device_info_s> camera_view_model::cameras() const {
  return device_manager_ ? device_manager_->cameras() : QList<platform::camera_device_info_s>{};
}

void camera_view_model::set_current_camera(const QString &device_path) {
  if (device_manager_) device_manager_->set_current_camera(device_path);
}

void camera_view_model::connect_camera(const QString &device_path) {
  if (device_manager_) device_manager_->switch_camera(device_path);
}

void camera_view_model::release_camera() {
  if (device_manager_) device_manager_->release_camera();
}

void camera_view_model::refresh_cameras() {
  if (device_manager_) device_manager_->refresh_cameras_async();
}

QString camera_view_model::current_camera_name() const {
  return device_manager_ ? device_manager_->current_camera().name : QString();
}

QString camera_view_model::current_camera_path() const {
  return device_manager_ ? device_manager_->current_camera().device_path : QString();
}

// The answer is the usb_serial_number field of the current camera.
QString camera_view_model::current_camera_instance_id() const {
  return device_manager_ ? device_manager_->current_camera().usb_serial_number : QString();
}

bool camera_view_model::is_camera_connected() const {
  if (!device_manager_) return false;
  const QString path = device_manager_->current_camera().device_path;
  // The path is tested first, so no state is asked for while no camera is current.
  return !path.isEmpty() && device_manager_->device_state(path) == 1;
}

void camera_view_model::start_hotplug_monitor() {
  if (device_manager_) device_manager_->start_hotplug_monitor();
}

void camera_view_model::stop_hotplug_monitor() {
  if (device_manager_) device_manager_->stop_hotplug_monitor();
}

void camera_view_model::on_camera_list_changed() {
  if (device_manager_) {
    const bool present = !device_manager_->cameras().isEmpty();
    // Announced only when the list turns from empty to filled or back: going from one camera to
    // two emits camera_list_changed alone.
    if (present != device_present_) {
      device_present_ = present;
      emit has_device_display_changed(present);
    }
  }
  emit camera_list_changed();
}

// Fits the stored format to what the new camera offers, then passes the result on. A failed
// connection or an empty resolution list leaves the stored format and the settings file as they
// are, but camera_connected is emitted in each case.
void camera_view_model::on_camera_connected(const QString &, bool success, const QString &error_msg) {
  if (success && device_manager_) {
    resolution_list_ = device_manager_->current_camera_resolutions();
    if (!resolution_list_.isEmpty()) {
      const QStringList texts = resolution_texts();
      bool resolution_changed_here = false;
      if (!texts.contains(resolution_)) {
        // The stored choice is kept if offered, else the default is taken, else the first entry.
        // With 3840 x 2160 stored and a camera offering 1280 x 720 and 1920 x 1080, the result is
        // 1920 x 1080.
        resolution_ = texts.contains(default_resolution) ? default_resolution : texts.first();
        resolution_changed_here = true;
      }
      // Has to follow the choice of resolution, because the rates on offer belong to one
      // resolution.
      const int fps = viewmodels::negotiate_frame_rate(frame_rates_for(resolution_), frame_rate_);
      const bool frame_rate_changed_here = fps != frame_rate_;
      frame_rate_ = fps;
      save_format_settings();
      // The new list is announced before the chosen values, so a directly connected listener can
      // refill its choices before it has to select one. All members are already up to date at this
      // point.
      emit device_resolutions_changed();
      if (resolution_changed_here) emit resolution_changed(resolution_);
      if (frame_rate_changed_here) emit frame_rate_changed(frame_rate_);
      if (resolution_changed_here || frame_rate_changed_here)
        device_manager_->set_capture_format(resolution_, frame_rate_);
    }
  }
  emit camera_connected(success, error_msg);
}

// The chosen resolution and frame rate survive the disconnection, and the next camera is tried
// with them first. Activities are stopped before camera_disconnected goes out, so its listeners
// already see the recording as ended.
void camera_view_model::on_camera_disconnected(const QString &device_path) {
  LOGGER_INFO("ViewModel: camera disconnected, path={}", device_path.toStdString());
  if (!resolution_list_.isEmpty()) {
    resolution_list_.clear();
    emit device_resolutions_changed();
  }
  stop_all_activities();
  emit camera_disconnected();
}

// ---- formats ----

QStringList camera_view_model::resolution_texts() const {
  QStringList texts;
  for (const auto &info : resolution_list_) texts << resolution_text(info.size);
  return texts;
}

// Empty both for a text that cannot be parsed and for a size the camera does not list;
// set_resolution then keeps the current rate. If a size is listed twice, the first entry counts.
QList<int> camera_view_model::frame_rates_for(const QString &resolution) const {
  const std::optional<QSize> size = viewmodels::parse_resolution_text(resolution);
  if (!size) return {};
  for (const auto &info : resolution_list_) {
    if (info.size == *size) return info.frame_rates;
  }
  return {};
}

void camera_view_model::set_resolution(const QString &resolution) {
  // Besides saving work, this ends the loop when a listener of resolution_changed sets the same
  // value back: the member is stored before the signal is emitted.
  if (resolution == resolution_) return;
  resolution_ = resolution;
  bool frame_rate_changed_here = false;
  const QList<int> offered = frame_rates_for(resolution);
  // At 60 fps, a change to a resolution that offers 15 and 30 gets its rate from
  // fallback_frame_rate. The rate has to be settled before set_capture_format, which takes both
  // values together.
  if (!offered.isEmpty() && !offered.contains(frame_rate_)) {
    const int old = frame_rate_;
    frame_rate_ = viewmodels::fallback_frame_rate(offered);
    LOGGER_WARN("帧率自适应降级: 分辨率={} 不支持 {}fps，降级到 {}fps", resolution.toStdString(), old, frame_rate_);
    app_config::set_value(key_frame_rate, frame_rate_);
    frame_rate_changed_here = true;
  }
  if (device_manager_) device_manager_->set_capture_format(resolution_, frame_rate_);
  apply_effect_settings();
  emit resolution_changed(resolution_);
  if (frame_rate_changed_here) emit frame_rate_changed(frame_rate_);
}

// The rate is not compared with the offered ones here. If the camera delivers another,
// on_capture_format_changed puts the delivered rate in its place.
void camera_view_model::set_frame_rate(int fps) {
  if (fps == frame_rate_) return;
  frame_rate_ = fps;
  if (device_manager_) device_manager_->set_capture_format(resolution_, fps);
  apply_effect_settings();
  emit frame_rate_changed(fps);
}

// What the camera delivers wins over what was asked for: with 60 fps stored and 30 reported, the
// stored rate becomes 30, is announced and is saved. The format is not sent back to the manager
// from here, which would invite another report.
void camera_view_model::on_capture_format_changed(QSize resolution, int frame_rate) {
  // A negative size or a rate below 1 is dropped before it can reach the members or the settings
  // file.
  if (resolution.width() < 0 || resolution.height() < 0 || frame_rate < 1) return;
  const QString actual = resolution_text(resolution);
  // An empty resolution or a rate of 0 counts as nothing requested, so it gives no warning, though
  // the update below still happens.
  if ((!resolution_.isEmpty() && resolution_ != actual) || (frame_rate_ > 0 && frame_rate_ != frame_rate)) {
    LOGGER_WARN("Capture format mismatch: requested resolution={}, actual={}, requested fps={}, actual={}",
                resolution_.toStdString(), actual.toStdString(), frame_rate_, frame_rate);
  }
  bool changed = false;
  if (resolution_ != actual) {
    LOGGER_INFO("Updating resolution: {} -> {}", resolution_.toStdString(), actual.toStdString());
    resolution_ = actual;
    changed = true;
    emit resolution_changed(resolution_);
  }
  if (frame_rate_ != frame_rate) {
    LOGGER_INFO("Updating frame rate: {} -> {}", frame_rate_, frame_rate);
    frame_rate_ = frame_rate;
    changed = true;
    emit frame_rate_changed(frame_rate);
  }
  if (changed) {
    qDebug().noquote() << QStringLiteral("3***********") + resolution_ + QStringLiteral("-") +
                              QString::number(frame_rate_);
    save_format_settings();
  }
  apply_effect_settings();
}

// ---- preview ----

void camera_view_model::start_preview() {
  if (!device_manager_) return;
  // The settings go to the manager before the preview starts. This is needed because
  // read_video_settings did not pass them on and the setters ignore a value equal to the stored
  // one.
  if (!resolution_.isEmpty() && frame_rate_ > 0) device_manager_->set_capture_format(resolution_, frame_rate_);
  device_manager_->set_hardware_acceleration(hardware_acceleration_);
  device_manager_->set_osd_time_enabled(osd_time_enabled_);
  device_manager_->set_osd_info_enabled(osd_info_enabled_);
  device_manager_->start_preview_async();
}

void camera_view_model::stop_preview() {
  if (device_manager_) device_manager_->stop_preview();
}

bool camera_view_model::is_previewing() const { return device_manager_ && device_manager_->is_previewing(); }

core::av::video_frame_s camera_view_model::latest_frame() const {
  return device_manager_ ? device_manager_->latest_frame() : core::av::video_frame_s{};
}

// Effect tasks have nowhere to run while no preview is running, so the whole stored state is
// posted again once the first frame shows that the pipeline works.
void camera_view_model::on_preview_first_frame() {
  apply_effect_settings();
  emit preview_first_frame_ready();
}

void camera_view_model::on_frame_ready(qulonglong) { emit preview_frame_ready(); }

void camera_view_model::on_device_error(const QString &, int, const QString &message) { emit preview_error(message); }

// Clears the recording state at once instead of waiting for the manager, so
// on_all_activities_stopped later finds recording_ false and skips its recording branch.
// vcam_active_ is not cleared directly here; if still set, it is cleared when the manager reports
// that everything has stopped.
void camera_view_model::stop_all_activities() {
  if (recording_) {
    // The manager finishes the file when it stops the preview.
    record_timer_.stop();
    recording_ = false;
    emit recording_changed(false);
    record_path_.clear();
  }
  if (vcam_active_ && device_manager_) {
    if (core::device_manager *impl = device_manager_impl()) impl->stop_virtual_camera();
  }
  if (device_manager_) {
    device_manager_->stop_all_activities();
  } else {
    // Without a manager nobody would answer, so the signal is emitted here for callers that wait
    // for it.
    emit all_activities_stopped();
  }
}

// Brings the flags into line when the manager has stopped everything. Recording and virtual camera
// are settled first, so listeners of all_activities_stopped see both as off.
void camera_view_model::on_all_activities_stopped() {
  if (recording_) {
    record_timer_.stop();
    recording_ = false;
    emit recording_changed(false);
    if (!record_path_.isEmpty()) {
      // Copied and cleared before the signal, so a listener that starts a new recording does not
      // have its path wiped afterwards.
      const QString path = record_path_;
      record_path_.clear();
      emit record_saved(path);
    }
  }
  if (vcam_active_) {
    vcam_active_ = false;
    emit vcam_changed(false);
  }
  emit all_activities_stopped();
}

// Like the two OSD setters below, this saves the value even without a manager and emits no signal.
void camera_view_model::set_hardware_acceleration(bool on) {
  if (on == hardware_acceleration_) return;
  hardware_acceleration_ = on;
  app_config::set_value(key_hardware_acceleration, on);
  if (device_manager_) device_manager_->set_hardware_acceleration(on);
}

void camera_view_model::set_osd_time_enabled(bool on) {
  if (on == osd_time_enabled_) return;
  osd_time_enabled_ = on;
  app_config::set_value(key_osd_time, on);
  if (device_manager_) device_manager_->set_osd_time_enabled(on);
}

void camera_view_model::set_osd_info_enabled(bool on) {
  if (on == osd_info_enabled_) return;
  osd_info_enabled_ = on;
  app_config::set_value(key_osd_info, on);
  if (device_manager_) device_manager_->set_osd_info_enabled(on);
}

void camera_view_model::toggle_fullscreen() {
  fullscreen_ = !fullscreen_;
  emit fullscreen_changed(fullscreen_);
}

// ---- microphones ----

void camera_view_model::on_microphone_list_changed() {
  if (!device_manager_) return;
  mic_list_ = device_manager_->microphones();
  mic_names_.clear();
  for (const auto &mic : mic_list_) mic_names_ << mic.name;
  // A valid index from the manager wins. Otherwise the old index stays while it still fits the new
  // list: 1 stays with three microphones, but 2 falls back to 0 when one is left.
  const int index = device_manager_->current_microphone_index();
  const int old = mic_index_;
  const int count = static_cast<int>(mic_names_.size());
  if (index >= 0 && index < count) {
    mic_index_ = index;
    if (index == old) return;
    device_manager_->select_microphone(index);
    emit mic_index_changed(index);
    return;
  }
  if (old < count) return;
  mic_index_ = 0;
  if (old == 0) return;
  // An empty list leaves nothing to select, yet a change from another index to 0 is still
  // announced.
  if (count > 0) device_manager_->select_microphone(0);
  emit mic_index_changed(0);
}

// Choosing a microphone also switches the sound on, which is announced before the new index. The
// manager is told even when the index is unchanged; an index outside the list is ignored.
void camera_view_model::set_mic_index(int index) {
  if (index < 0 || index >= mic_names_.size()) return;
  const int old = mic_index_;
  mic_index_ = index;
  if (!mic_enabled_) {
    mic_enabled_ = true;
    emit mic_enabled_changed(true);
  }
  if (device_manager_) device_manager_->select_microphone(index);
  if (index != old) emit mic_index_changed(index);
}

QString camera_view_model::current_microphone_name() const {
  // The range test matters with an empty list, where the index is 0 but there is no entry to read.
  return mic_index_ >= 0 && mic_index_ < mic_names_.size() ? mic_names_.at(mic_index_) : QString();
}

void camera_view_model::toggle_mic() {
  mic_enabled_ = !mic_enabled_;
  emit mic_enabled_changed(mic_enabled_);
}
