// Camera controls and features forwarded to the device manager, the connected camera's
// capabilities, and the virtual camera.
#include "hal/device_profile.h"
#include "viewmodels/camera_view_model.h"

// ---- controls and features ----

QList<hal::uvc_control_info_s> camera_view_model::uvc_controls() const {
  // Without a device manager the list is empty, which looks the same to callers as a manager that
  // reports no controls.
  return device_manager_ ? device_manager_->uvc_controls() : QList<hal::uvc_control_info_s>{};
}

bool camera_view_model::refresh_uvc_controls(QList<hal::uvc_control_info_s> &controls) const {
  // False without a manager, and the short circuit then leaves the caller's list untouched.
  return device_manager_ && device_manager_->refresh_uvc_controls(controls);
}

hal::xu_capabilities_s camera_view_model::xu_capabilities() const {
  // A default-constructed value stands in when there is no manager, so callers need no null check.
  return device_manager_ ? device_manager_->xu_capabilities() : hal::xu_capabilities_s{};
}

bool camera_view_model::is_pan_supported() const { return device_manager_ && device_manager_->is_pan_supported(); }

bool camera_view_model::is_tilt_supported() const { return device_manager_ && device_manager_->is_tilt_supported(); }

hal::device_model_e camera_view_model::current_device_model() const {
  // UNKNOWN also goes into the profile lookups of ptz_mode() and model_feature_flags() when there
  // is no manager.
  return device_manager_ ? device_manager_->current_device_model() : hal::device_model_e::UNKNOWN;
}

int camera_view_model::ptz_mode() const {
  // The profile is looked up on every call and not cached, so the answer follows the current
  // model. A model without a profile gives 0.
  const hal::device_profile_s *profile = hal::device_profile_for_model(current_device_model());
  return profile ? profile->ptz_mode : 0;
}

int camera_view_model::model_feature_flags() const {
  const hal::device_profile_s *profile = hal::device_profile_for_model(current_device_model());
  // The result is the profile's desktop_top_view value alone, or 0 when the model has no profile.
  return profile ? profile->desktop_top_view : 0;
}

void camera_view_model::set_uvc_control(hal::uvc_control_code_e code, int value, bool auto_mode) {
  // The request is dropped silently without a manager, and this call returns no result to the
  // caller in either case.
  if (device_manager_) device_manager_->set_uvc_control_async(code, value, auto_mode);
}

void camera_view_model::query_uvc_control(hal::uvc_control_code_e code) {
  if (device_manager_) device_manager_->query_uvc_control_async(code);
}

void camera_view_model::set_xu_toggle(hal::xu_feature_id_e feature, bool on) {
  if (device_manager_) device_manager_->set_xu_toggle_async(feature, on);
}

void camera_view_model::query_xu_toggle(hal::xu_feature_id_e feature) {
  if (device_manager_) device_manager_->query_xu_toggle_async(feature);
}

void camera_view_model::emit_xu_toggle_state_changed(hal::xu_feature_id_e feature, bool enabled) {
  // This only raises the signal: no toggle state is stored here and nothing is sent to the device.
  emit xu_toggle_state_changed(feature, enabled);
}

void camera_view_model::set_xu_client_settings(hal::client_settings_mode_e mode, int param) {
  if (device_manager_) device_manager_->set_xu_client_settings_async(mode, param);
}

void camera_view_model::query_xu_client_settings() {
  if (device_manager_) device_manager_->query_xu_client_settings_async();
}

void camera_view_model::set_follow_mode(hal::follow_mode_e mode) {
  if (device_manager_) device_manager_->set_follow_mode_async(mode);
}

void camera_view_model::query_follow_mode() {
  if (device_manager_) device_manager_->query_follow_mode_async();
}

void camera_view_model::set_portrait_screen(hal::portrait_screen_mode_e mode) {
  if (device_manager_) device_manager_->set_portrait_screen_async(mode);
}

void camera_view_model::query_portrait_screen() {
  if (device_manager_) device_manager_->query_portrait_screen_async();
}

void camera_view_model::on_capabilities_changed(hal::xu_capabilities_s caps, bool pan_supported, bool tilt_supported) {
  emit capabilities_changed(caps, pan_supported, tilt_supported);
}

void camera_view_model::on_control_session_ready() { emit control_session_ready(); }

void camera_view_model::on_xu_client_settings_updated(hal::client_settings_status_s status) {
  // Effects are posted again only when the sleep state flips. A repeated status with the same
  // sleep value goes straight to the last signal, so regular updates do not flood the pipeline
  // with tasks.
  if (status.sleep != camera_sleeping_) {
    // Must be stored before apply_effect_settings(), which reads this member to decide between
    // switching effects off and restoring them.
    camera_sleeping_ = status.sleep;
    emit camera_sleep_changed(camera_sleeping_);
    // A sleeping camera gets every effect switched off, an awake one its stored state back.
    apply_effect_settings();
  }
  // Sent for every status, changed or not, and after camera_sleep_changed when both apply.
  emit xu_client_settings_updated(status);
}

// ---- virtual camera ----

platform::vcam::virtual_camera_capabilities_s camera_view_model::virtual_camera_capabilities() const {
  return device_manager_ ? device_manager_->virtual_camera_capabilities()
                         : platform::vcam::virtual_camera_capabilities_s{};
}

bool camera_view_model::is_virtual_camera_installed() const {
  return device_manager_ && device_manager_->is_virtual_camera_installed();
}

bool camera_view_model::is_virtual_camera_running() const {
  return device_manager_ && device_manager_->is_virtual_camera_running();
}

void camera_view_model::install_virtual_camera() {
  if (device_manager_) device_manager_->install_virtual_camera_async();
}

void camera_view_model::uninstall_virtual_camera() {
  if (device_manager_) device_manager_->uninstall_virtual_camera_async();
}

void camera_view_model::toggle_vcam() {
  if (!device_manager_) return;
  // The flag is not changed here. on_vcam_started and on_vcam_stopped set it once the manager
  // reports the outcome.
  if (vcam_active_) {
    device_manager_->stop_virtual_camera();
  } else if (!device_manager_->is_previewing()) {
    // A refused start is reported as a failed vcam_started. vcam_changed is left out because the
    // active state did not change. Preview is tested before installation, so when both are missing
    // the user reads about the preview first.
    emit vcam_started(false, tr("请先启动预览后再开启虚拟摄像头"));
  } else if (!device_manager_->is_virtual_camera_installed()) {
    emit vcam_started(false, tr("虚拟摄像头未安装，请先以管理员权限运行注册脚本"));
  } else {
    // The virtual camera takes the current frame's size.
    device_manager_->start_virtual_camera(0, 0, 30);
  }
}

void camera_view_model::on_vcam_capabilities_changed(platform::vcam::virtual_camera_capabilities_s caps) {
  emit vcam_capabilities_changed(caps);
}

void camera_view_model::on_vcam_installed(bool success, const QString &error_msg) {
  emit vcam_installed(success, error_msg);
}

void camera_view_model::on_vcam_uninstalled(bool success, const QString &error_msg) {
  emit vcam_uninstalled(success, error_msg);
}

void camera_view_model::on_vcam_started(bool success, const QString &error_msg) {
  // A failed start also lands here and clears the flag, so the next toggle tries to start again
  // and not to stop.
  vcam_active_ = success;
  // State goes out before the result: a slot on vcam_started can rely on vcam_changed having been
  // emitted already.
  emit vcam_changed(success);
  emit vcam_started(success, error_msg);
}

void camera_view_model::on_vcam_stopped() {
  // Cleared before both signals, so a directly connected slot that calls toggle_vcam() takes the
  // start path.
  vcam_active_ = false;
  emit vcam_changed(false);
  emit vcam_stopped();
}
