/*
 * Turns the commands a view model sends into lines of text in `calls` and answers its queries from
 * public fields, so a test can compare the exact sequence of requests. No command changes a state
 * field: after start_preview_async, is_previewing still gives what the test put in `previewing`.
 * Plain getters such as cameras() leave no trace, while device_state, uvc_control, xu_client and
 * refresh_uvc_controls are recorded as well as answered. Four calls run an optional hook after
 * their entry is written, so whatever the hook sets off is recorded behind it.
 */
#include "fake_device_manager.h"

namespace {

// Passed straight to QString::arg a bool would come out as 1 or 0; the expected texts have the
// word, as in set_uvc_control_async(2,-5,true).
QString text_of(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// The cast also takes scoped enums, which do not convert to int by themselves, so the recorded
// text has the enumerator's numeric value.
template <typename E>
int number_of(E value) {
  return static_cast<int>(value);
}

}  // namespace

QList<platform::camera_device_info_s> fake_device_manager::cameras() { return camera_list; }
platform::camera_device_info_s fake_device_manager::current_camera() { return current; }
// `current` is left alone, so current_camera() does not follow the request; a test that needs the
// switch to take effect sets the field itself.
void fake_device_manager::set_current_camera(const QString &path) { calls << "set_current_camera(" + path + ")"; }
void fake_device_manager::switch_camera(const QString &path) { calls << "switch_camera(" + path + ")"; }
void fake_device_manager::release_camera() { calls << "release_camera()"; }
void fake_device_manager::refresh_cameras_async() {
  calls << "refresh_cameras_async()";
  // Calling an empty std::function is an error, hence the check; an unset hook simply means
  // nothing happens here.
  if (during_refresh_cameras) during_refresh_cameras();
}
int fake_device_manager::device_state(const QString &path) {
  calls << "device_state(" + path + ")";
  // The same answer goes out for any path; only the recorded text tells which device was asked
  // about.
  return state;
}
void fake_device_manager::set_capture_format(const QString &size, int fps) {
  calls << QStringLiteral("set_capture_format(%1,%2)").arg(size).arg(fps);
}
void fake_device_manager::set_hardware_acceleration(bool on) {
  calls << "set_hardware_acceleration(" + text_of(on) + ")";
}
QList<platform::resolution_info_s> fake_device_manager::current_camera_resolutions() { return resolutions; }
void fake_device_manager::start_preview_async() { calls << "start_preview_async()"; }
void fake_device_manager::stop_preview() { calls << "stop_preview()"; }
bool fake_device_manager::is_previewing() { return previewing; }
bool fake_device_manager::stop_all_activities() {
  calls << "stop_all_activities()";
  // The hook comes before the signal, so a test can make something else, such as a recording
  // error, arrive ahead of all_activities_stopped. Directly connected slots have run by the time
  // the caller gets true.
  if (during_stop_all_activities) during_stop_all_activities();
  emit all_activities_stopped();
  return true;
}
QList<platform::audio_device_info_s> fake_device_manager::microphones() { return microphone_list; }
platform::audio_device_info_s fake_device_manager::current_microphone() {
  // QList::value gives a default-constructed microphone when the index is out of range, so an
  // empty list or an index of -1 is fine here.
  return microphone_list.value(microphone_index);
}
void fake_device_manager::set_current_microphone(const QString &path) {
  calls << "set_current_microphone(" + path + ")";
}
void fake_device_manager::refresh_microphones_async() { calls << "refresh_microphones_async()"; }
int fake_device_manager::current_microphone_index() { return microphone_index; }
// microphone_index stays as it was, so current_microphone() still answers with the earlier choice.
void fake_device_manager::select_microphone(int index) { calls << QStringLiteral("select_microphone(%1)").arg(index); }
bool fake_device_manager::start_hotplug_monitor() {
  calls << "start_hotplug_monitor()";
  return true;
}
void fake_device_manager::stop_hotplug_monitor() { calls << "stop_hotplug_monitor()"; }
// Callers get null, but the request is recorded, which lets a test prove that nobody asked for the
// control object.
hal::uvc_control_i *fake_device_manager::uvc_control() {
  calls << "uvc_control()";
  return nullptr;
}
hal::xu_client_i *fake_device_manager::xu_client() {
  calls << "xu_client()";
  return nullptr;
}
hal::xu_capabilities_s fake_device_manager::xu_capabilities() { return capabilities; }
bool fake_device_manager::is_pan_supported() { return pan; }
bool fake_device_manager::is_tilt_supported() { return tilt; }
hal::device_model_e fake_device_manager::current_device_model() { return model; }
void fake_device_manager::set_uvc_control_async(hal::uvc_control_code_e code, int value, bool auto_mode) {
  calls << QStringLiteral("set_uvc_control_async(%1,%2,%3)").arg(number_of(code)).arg(value).arg(text_of(auto_mode));
}
void fake_device_manager::query_uvc_control_async(hal::uvc_control_code_e code) {
  calls << QStringLiteral("query_uvc_control_async(%1)").arg(number_of(code));
}
void fake_device_manager::set_xu_toggle_async(hal::xu_feature_id_e feature, bool on) {
  calls << QStringLiteral("set_xu_toggle_async(%1,%2)").arg(number_of(feature)).arg(text_of(on));
}
void fake_device_manager::query_xu_toggle_async(hal::xu_feature_id_e feature) {
  calls << QStringLiteral("query_xu_toggle_async(%1)").arg(number_of(feature));
}
void fake_device_manager::set_xu_client_settings_async(hal::client_settings_mode_e mode, int param) {
  calls << QStringLiteral("set_xu_client_settings_async(%1,%2)").arg(number_of(mode)).arg(param);
}
void fake_device_manager::set_follow_mode_async(hal::follow_mode_e mode) {
  calls << QStringLiteral("set_follow_mode_async(%1)").arg(number_of(mode));
}
void fake_device_manager::query_xu_client_settings_async() { calls << "query_xu_client_settings_async()"; }
void fake_device_manager::set_portrait_screen_async(hal::portrait_screen_mode_e mode) {
  calls << QStringLiteral("set_portrait_screen_async(%1)").arg(number_of(mode));
}
void fake_device_manager::query_portrait_screen_async() { calls << "query_portrait_screen_async()"; }
void fake_device_manager::query_follow_mode_async() { calls << "query_follow_mode_async()"; }
platform::vcam::virtual_camera_capabilities_s fake_device_manager::virtual_camera_capabilities() {
  return vcam_capabilities;
}
bool fake_device_manager::is_virtual_camera_installed() { return vcam_installed; }
void fake_device_manager::install_virtual_camera_async() { calls << "install_virtual_camera_async()"; }
void fake_device_manager::uninstall_virtual_camera_async() { calls << "uninstall_virtual_camera_async()"; }
void fake_device_manager::start_virtual_camera(int width, int height, int fps) {
  calls << QStringLiteral("start_virtual_camera(%1,%2,%3)").arg(width).arg(height).arg(fps);
}
void fake_device_manager::stop_virtual_camera() { calls << "stop_virtual_camera()"; }
bool fake_device_manager::is_virtual_camera_running() { return vcam_running; }
int fake_device_manager::start_recording(const QString &path, core::rec::record_format_e format, int width, int height,
                                         int fps, const core::rec::record_audio_config_s &audio) {
  // The audio settings are flattened into the last three arguments: enabled as a word, then sample
  // rate and channels. The format appears as its number.
  calls << QStringLiteral("start_recording(%1,%2,%3,%4,%5,%6,%7,%8)")
               .arg(path)
               .arg(number_of(format))
               .arg(width)
               .arg(height)
               .arg(fps)
               .arg(text_of(audio.enabled))
               .arg(audio.sample_rate)
               .arg(audio.channels);
  // Runs while the caller still waits for the result, so a signal emitted here reaches the view
  // model in the middle of its own start call. The result is read afterwards, so the hook may
  // still change it.
  if (during_start_recording) during_start_recording();
  return start_recording_result;
}
void fake_device_manager::stop_recording() {
  calls << "stop_recording()";
  if (during_stop_recording) during_stop_recording();
}
// Constant, whatever start_recording and stop_recording were asked; no field stands behind it.
bool fake_device_manager::is_recording() { return false; }
qint64 fake_device_manager::recording_duration_ms() { return duration_ms; }
core::av::video_frame_s fake_device_manager::latest_frame() { return frame; }
QSize fake_device_manager::capture_resolution() { return resolution; }
int fake_device_manager::capture_frame_rate() { return frame_rate; }
void fake_device_manager::set_osd_time_enabled(bool on) { calls << "set_osd_time_enabled(" + text_of(on) + ")"; }
void fake_device_manager::set_osd_info_enabled(bool on) { calls << "set_osd_info_enabled(" + text_of(on) + ")"; }
QList<hal::uvc_control_info_s> fake_device_manager::uvc_controls() { return controls; }
bool fake_device_manager::refresh_uvc_controls(QList<hal::uvc_control_info_s> &list) {
  calls << "refresh_uvc_controls()";
  if (refresh_result) {
    // Raises every value in the caller's list by one, so a refresh can be told from an untouched
    // list: 10 becomes 11. The `controls` field keeps its values, and on failure the list stays as
    // it came.
    for (auto &control : list) control.current += 1;
  }
  return refresh_result;
}

QStringList fake_device_manager::calls_of(const QString &prefix) const {
  QStringList matching;
  for (const QString &call : calls) {
    // The match is case-sensitive and keeps call order. Including the bracket, as in
    // "uvc_control()", keeps out longer names that begin alike; an empty prefix matches every
    // call.
    if (call.startsWith(prefix)) matching << call;
  }
  return matching;
}
