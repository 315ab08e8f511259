// A device manager for view-model tests: records every call as text ("name(arguments)") in call
// order, answers from fields the test sets, and emits its signals when the test says so (or,
// like the real manager, all_activities_stopped inside stop_all_activities).
#pragma once

#include <QStringList>
#include <functional>

#include "core/device/device_manager_i.h"

// The fields are read at the moment of each call, so a test may change them between two calls on
// the same object. The signals come from the base class and are emitted by the test on this
// object. Nothing here is locked, so the view model's calls and the test's own reads have to
// happen on one thread.
class fake_device_manager : public core::device_manager_i {
  Q_OBJECT

 public:
  // Grows until the test clears it. Comparing the whole list checks order and also that nothing
  // extra was called; clear it first when earlier steps don't matter.
  QStringList calls;

  QList<platform::camera_device_info_s> camera_list;
  // Independent of camera_list: the test must set both if they are to agree.
  platform::camera_device_info_s current;
  int state = 0;
  QList<platform::resolution_info_s> resolutions;
  // Not moved by start_preview_async or stop_preview; a test sets it to put the view model in
  // front of a running or stopped preview.
  bool previewing = false;
  QList<platform::audio_device_info_s> microphone_list;
  // Position in microphone_list. With the default 0 and an empty list, current_microphone() gives
  // a default-constructed record.
  int microphone_index = 0;
  // The braces zero plain members, so a test only has to set the bytes it cares about.
  hal::xu_capabilities_s capabilities{};
  bool pan = false;
  bool tilt = false;
  hal::device_model_e model = hal::device_model_e::UNKNOWN;
  platform::vcam::virtual_camera_capabilities_s vcam_capabilities{};
  bool vcam_installed = false;
  // Not tied to virtual_camera_started: emitting that signal leaves this field as it is, so a test
  // that needs both sets both.
  bool vcam_running = false;
  // Read after during_start_recording has run, so the hook can decide the result as well.
  int start_recording_result = 0;
  qint64 duration_ms = 0;
  core::av::video_frame_s frame;
  // Negative sides make QSize::isValid() false, so by default there is no usable capture size.
  QSize resolution{-1, -1};
  int frame_rate = 0;
  // Handed out by value from uvc_controls(); refresh_uvc_controls works on the list it is passed
  // and never writes here.
  QList<hal::uvc_control_info_s> controls;
  // Decides both the return value of refresh_uvc_controls and whether it raises the values in the
  // caller's list.
  bool refresh_result = false;
  // Run inside the call named (after the call is recorded), e.g. to emit record_error.
  std::function<void()> during_refresh_cameras;
  std::function<void()> during_stop_all_activities;  // before all_activities_stopped
  // Runs before start_recording returns, so the view model does not have the result yet when the
  // hook's signals reach it.
  std::function<void()> during_start_recording;
  std::function<void()> during_stop_recording;

  QList<platform::camera_device_info_s> cameras() override;
  platform::camera_device_info_s current_camera() override;
  void set_current_camera(const QString &device_path) override;
  void switch_camera(const QString &device_path) override;
  void release_camera() override;
  void refresh_cameras_async() override;
  int device_state(const QString &device_path) override;
  void set_capture_format(const QString &size, int fps) override;
  void set_hardware_acceleration(bool enabled) override;
  QList<platform::resolution_info_s> current_camera_resolutions() override;
  void start_preview_async() override;
  void stop_preview() override;
  bool is_previewing() override;
  bool stop_all_activities() override;
  QList<platform::audio_device_info_s> microphones() override;
  platform::audio_device_info_s current_microphone() override;
  void set_current_microphone(const QString &device_path) override;
  void refresh_microphones_async() override;
  int current_microphone_index() override;
  void select_microphone(int index) override;
  bool start_hotplug_monitor() override;
  void stop_hotplug_monitor() override;
  hal::uvc_control_i *uvc_control() override;
  hal::xu_client_i *xu_client() override;
  hal::xu_capabilities_s xu_capabilities() override;
  bool is_pan_supported() override;
  bool is_tilt_supported() override;
  hal::device_model_e current_device_model() override;
  void set_uvc_control_async(hal::uvc_control_code_e code, int value, bool auto_mode) override;
  void query_uvc_control_async(hal::uvc_control_code_e code) override;
  void set_xu_toggle_async(hal::xu_feature_id_e feature, bool on) override;
  void query_xu_toggle_async(hal::xu_feature_id_e feature) override;
  void set_xu_client_settings_async(hal::client_settings_mode_e mode, int param) override;
  void set_follow_mode_async(hal::follow_mode_e mode) override;
  void query_xu_client_settings_async() override;
  void set_portrait_screen_async(hal::portrait_screen_mode_e mode) override;
  void query_portrait_screen_async() override;
  void query_follow_mode_async() override;
  platform::vcam::virtual_camera_capabilities_s virtual_camera_capabilities() override;
  bool is_virtual_camera_installed() override;
  void install_virtual_camera_async() override;
  void uninstall_virtual_camera_async() override;
  void start_virtual_camera(int width, int height, int fps) override;
  void stop_virtual_camera() override;
  bool is_virtual_camera_running() override;
  int start_recording(const QString &path, core::rec::record_format_e format, int width, int height, int fps,
                      const core::rec::record_audio_config_s &audio) override;
  void stop_recording() override;
  bool is_recording() override;
  qint64 recording_duration_ms() override;
  core::av::video_frame_s latest_frame() override;
  QSize capture_resolution() override;
  int capture_frame_rate() override;
  void set_osd_time_enabled(bool enabled) override;
  void set_osd_info_enabled(bool enabled) override;
  QList<hal::uvc_control_info_s> uvc_controls() override;
  bool refresh_uvc_controls(QList<hal::uvc_control_info_s> &controls) override;

  // The calls whose text starts with `prefix`.
  QStringList calls_of(const QString &prefix) const;
};
