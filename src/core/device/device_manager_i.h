// The only core type the user interface holds: every device, preview, recording, control and
// virtual-camera operation, called on the GUI thread, with its answers as signals.
#pragma once

#include "core/av/audio_frame.h"
#include "core/av/video_frame.h"
#include "core/rec/record_types.h"
#include "hal/control_codes.h"
#include "hal/device_model.h"
#include "hal/uvc_control_i.h"
#include "hal/xu_client_i.h"
#include "hal/xu_types.h"
#include "platform/capture_devices.h"
#include "platform/virtual_camera_i.h"

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

namespace core {

class device_manager_i : public QObject {
  Q_OBJECT

 public:
  explicit device_manager_i(QObject *parent = nullptr) : QObject(parent) {}
  ~device_manager_i() override = default;

  virtual QList<platform::camera_device_info_s> cameras() = 0;
  virtual platform::camera_device_info_s current_camera() = 0;
  virtual void set_current_camera(const QString &device_path) = 0;
  virtual void switch_camera(const QString &device_path) = 0;
  virtual void release_camera() = 0;
  virtual void refresh_cameras_async() = 0;
  virtual int device_state(const QString &device_path) = 0;
  virtual void set_capture_format(const QString &size, int fps) = 0;
  virtual void set_hardware_acceleration(bool enabled) = 0;
  virtual QList<platform::resolution_info_s> current_camera_resolutions() = 0;
  virtual void start_preview_async() = 0;
  virtual void stop_preview() = 0;
  virtual bool is_previewing() = 0;
  virtual bool stop_all_activities() = 0;
  virtual QList<platform::audio_device_info_s> microphones() = 0;
  virtual platform::audio_device_info_s current_microphone() = 0;
  virtual void set_current_microphone(const QString &device_path) = 0;
  virtual void refresh_microphones_async() = 0;
  virtual int current_microphone_index() = 0;
  virtual void select_microphone(int index) = 0;
  virtual bool start_hotplug_monitor() = 0;
  virtual void stop_hotplug_monitor() = 0;
  virtual hal::uvc_control_i *uvc_control() = 0;
  virtual hal::xu_client_i *xu_client() = 0;
  virtual hal::xu_capabilities_s xu_capabilities() = 0;
  virtual bool is_pan_supported() = 0;
  virtual bool is_tilt_supported() = 0;
  virtual hal::device_model_e current_device_model() = 0;
  virtual void set_uvc_control_async(hal::uvc_control_code_e code, int value, bool auto_mode) = 0;
  virtual void query_uvc_control_async(hal::uvc_control_code_e code) = 0;
  virtual void set_xu_toggle_async(hal::xu_feature_id_e feature, bool on) = 0;
  virtual void query_xu_toggle_async(hal::xu_feature_id_e feature) = 0;
  virtual void set_xu_client_settings_async(hal::client_settings_mode_e mode, int param) = 0;
  virtual void set_follow_mode_async(hal::follow_mode_e mode) = 0;
  virtual void query_xu_client_settings_async() = 0;
  virtual void set_portrait_screen_async(hal::portrait_screen_mode_e mode) = 0;
  virtual void query_portrait_screen_async() = 0;
  virtual void query_follow_mode_async() = 0;
  virtual platform::vcam::virtual_camera_capabilities_s virtual_camera_capabilities() = 0;
  virtual bool is_virtual_camera_installed() = 0;
  virtual void install_virtual_camera_async() = 0;
  virtual void uninstall_virtual_camera_async() = 0;
  virtual void start_virtual_camera(int width, int height, int fps) = 0;
  virtual void stop_virtual_camera() = 0;
  virtual bool is_virtual_camera_running() = 0;
  virtual int start_recording(const QString &path, rec::record_format_e format, int width, int height, int fps,
                              const rec::record_audio_config_s &audio) = 0;
  virtual void stop_recording() = 0;
  virtual bool is_recording() = 0;
  virtual qint64 recording_duration_ms() = 0;
  virtual av::video_frame_s latest_frame() = 0;
  virtual QSize capture_resolution() = 0;
  virtual int capture_frame_rate() = 0;
  virtual void set_osd_time_enabled(bool enabled) = 0;
  virtual void set_osd_info_enabled(bool enabled) = 0;
  // The control list the worker read when the session opened (a copy; empty without a session).
  // The user interface reads controls only through these two, never through uvc_control().
  virtual QList<hal::uvc_control_info_s> uvc_controls() = 0;
  // Reads each record's current state again on the worker thread; false without a session.
  virtual bool refresh_uvc_controls(QList<hal::uvc_control_info_s> &controls) = 0;

 signals:
  void camera_list_changed();
  void microphone_list_changed();
  void current_camera_changed(platform::camera_device_info_s device);
  void current_microphone_changed(platform::audio_device_info_s device);
  void camera_connected(QString device_path, bool success, QString error_msg);
  void camera_disconnected(QString device_path);
  void camera_release_finished();
  void preview_first_frame_ready();
  void frame_ready(qulonglong generation);
  void all_activities_stopped();
  void record_duration_changed(qlonglong elapsed_ms);
  void device_error(QString device_path, int error_code, QString message);
  void capture_format_changed(QSize resolution, int frame_rate);
  void audio_level_changed(float level, bool clipping);
  void device_capabilities_ready(hal::xu_capabilities_s caps, bool pan_supported, bool tilt_supported);
  void control_session_ready();
  void ptz_capability_changed(bool pan_supported, bool tilt_supported);
  void control_value_updated(hal::uvc_control_code_e code, int value);
  void xu_client_settings_updated(hal::client_settings_status_s status);
  void xu_toggle_state_queried(hal::xu_feature_id_e feature, bool enabled);
  void xu_portrait_screen_queried(hal::portrait_screen_mode_e mode);
  void xu_follow_mode_queried(hal::follow_mode_e mode);
  void virtual_camera_installed(bool success, QString error_msg);
  void virtual_camera_uninstalled(bool success, QString error_msg);
  void virtual_camera_started(bool success, QString error_msg);
  void virtual_camera_stopped();
  void virtual_camera_capabilities_changed(platform::vcam::virtual_camera_capabilities_s caps);
  // A recording failed: the recorder reported an error (the recording was stopped), or the file
  // could not be finished when it was stopped. Emitted on the GUI thread.
  void record_error(int code, QString text);
  // The manager ended a running recording on its own (a capture reopen or stop, a capture that
  // ended, a preview stop): the file is finished (a failed finish was reported as record_error
  // first). Not emitted for stop_recording. Emitted on the GUI thread.
  void recording_ended();
};

}  // namespace core
