// The device manager: camera and microphone lists with hot-plug handling, the worker thread that
// owns the camera's controls, the capture and pipeline of the running preview, and the virtual
// camera backend. Lives on the GUI thread; every operation is called there.
#pragma once

#include "core/av/capture_config.h"
#include "core/device/device_manager_i.h"
#include "core/device/device_state.h"
#include "core/device/device_worker.h"
#include "platform/hotplug_listener_i.h"

#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

namespace core::av {
class ffmpeg_capture;
class video_pipeline;
}  // namespace core::av

namespace core::rec {
class record_controller;
}  // namespace core::rec

namespace core {

class device_manager : public device_manager_i {
  Q_OBJECT

 public:
  explicit device_manager(QObject *parent = nullptr);
  ~device_manager() override;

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
  bool is_previewing() override { return previewing_; }
  bool stop_all_activities() override;
  QList<platform::audio_device_info_s> microphones() override;
  platform::audio_device_info_s current_microphone() override { return current_microphone_info_; }
  void set_current_microphone(const QString &device_path) override;
  void refresh_microphones_async() override;
  int current_microphone_index() override { return microphone_index_; }
  void select_microphone(int index) override;
  bool start_hotplug_monitor() override;
  void stop_hotplug_monitor() override;
  hal::uvc_control_i *uvc_control() override;
  hal::xu_client_i *xu_client() override;
  hal::xu_capabilities_s xu_capabilities() override { return xu_caps_; }
  bool is_pan_supported() override { return pan_supported_; }
  bool is_tilt_supported() override { return tilt_supported_; }
  hal::device_model_e current_device_model() override { return device_model_; }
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
  int start_recording(const QString &path, rec::record_format_e format, int width, int height, int fps,
                      const rec::record_audio_config_s &audio) override;
  void stop_recording() override;
  bool is_recording() override;
  qint64 recording_duration_ms() override;
  av::video_frame_s latest_frame() override;
  QSize capture_resolution() override;
  int capture_frame_rate() override;
  void set_osd_time_enabled(bool enabled) override;
  void set_osd_info_enabled(bool enabled) override;
  QList<hal::uvc_control_info_s> uvc_controls() override { return uvc_controls_; }
  bool refresh_uvc_controls(QList<hal::uvc_control_info_s> &controls) override;

  // The running preview's pipeline (effect settings are queued to it); null without a preview.
  av::video_pipeline *video_pipeline() const { return pipeline_; }
  // The running preview's capture; null without a preview.
  av::ffmpeg_capture *capture() const { return capture_; }
  // The recorder, made by the first recording that found a preview; null before.
  rec::record_controller *recorder() const { return recorder_; }

  // Keeps the cameras whose model is known and whose extension unit (when the model names one)
  // the device lists.
  static QList<platform::camera_device_info_s> filter_supported_cameras(
      const QList<platform::camera_device_info_s> &cameras);

 private slots:
  void on_connect_finished(QString device_path, bool success, QString error_msg, hal::device_model_e model);
  void on_disconnect_finished(QString device_path);
  void on_preview_first_frame_ready();
  void on_preview_stopped();
  void on_debounce_timeout();
  void on_hotplug_event(platform::hotplug_event_e event, QString device_path);
  void on_capabilities_ready(hal::xu_capabilities_s caps, bool pan_supported, bool tilt_supported);
  void on_control_session_ready();
  void on_virtual_camera_backend_created(platform::vcam::virtual_camera_i *backend);
  void on_virtual_camera_install_finished(bool success, QString error_msg);
  void on_virtual_camera_start_finished(bool success, QString error_msg);

 private:
  void apply_audio_config();
  av::audio_cap_config_s audio_config_for_microphone();
  void connect_reopen(bool audio_reopen);
  // Reopens the running preview in the stored format when it differs from the one its capture was
  // started with: a choice made while the preview started or a reopen ran is not lost, the last wins.
  void apply_pending_capture_format();
  void on_capture_aborted();
  // Queues a functor to the worker thread.
  template <typename F>
  void to_worker(F &&functor) {
    if (worker_) QMetaObject::invokeMethod(worker_, std::forward<F>(functor), Qt::QueuedConnection);
  }
  // Runs `work` on the worker thread and returns when it has run (never call it from there).
  void run_on_worker_and_wait(const std::function<void()> &work);
  void run_vcam_task(bool install);
  // Pool tasks the manager waits for: finished ones are dropped when another is added.
  static void track_task(QList<QFuture<void>> &tasks, QFuture<void> task);
  static void wait_for_tasks(QList<QFuture<void>> &tasks);
  // Copies the newest stored frame into the recorder; runs on the pipeline's thread.
  static void feed_recorder(av::video_pipeline *pipeline, rec::record_controller *recorder);
  void disconnect_recorder_routes();
  // A capture reopen or a preview stop ends a running recording and its routes, and says so.
  void end_running_recording();
  // Ends a running recording before a reopen; false when the preview the reopen began with is
  // no longer the running one afterwards (the reopen must then stop).
  bool end_recording_before_reopen();

  QThread worker_thread_;
  device_worker *worker_ = nullptr;
  platform::hotplug_listener_i *hotplug_listener_ = nullptr;
  // Set once the monitor has been stopped: devices that came and went meanwhile sent no notice.
  bool hotplug_notices_missed_ = false;
  QMutex camera_list_mutex_;
  QList<platform::camera_device_info_s> camera_list_;
  QMutex microphone_list_mutex_;
  QList<platform::audio_device_info_s> microphone_list_;
  platform::camera_device_info_s current_camera_info_;
  platform::audio_device_info_s current_microphone_info_;
  int microphone_index_ = 0;
  QHash<QString, int> device_states_;
  bool previewing_ = false;
  bool preview_starting_ = false;
  quint64 preview_generation_ = 0;
  av::cap_config_s capture_config_;
  // The format the current capture was last started or reopened with.
  av::cap_config_s capture_request_;
  bool reopen_in_progress_ = false;
  bool osd_time_enabled_ = false;
  bool osd_info_enabled_ = false;
  av::ffmpeg_capture *capture_ = nullptr;
  av::video_pipeline *pipeline_ = nullptr;
  rec::record_controller *recorder_ = nullptr;
  QPointer<QTimer> debounce_timer_;
  hal::xu_capabilities_s xu_caps_{};
  bool pan_supported_ = false;
  bool tilt_supported_ = false;
  bool session_ready_ = false;
  hal::device_model_e device_model_ = hal::device_model_e::UNKNOWN;
  platform::vcam::virtual_camera_i *vcam_backend_ = nullptr;
  platform::vcam::virtual_camera_capabilities_s vcam_caps_{};
  qint64 last_camera_refresh_ms_ = 0;
  qint64 last_microphone_refresh_ms_ = 0;
  QList<hal::uvc_control_info_s> uvc_controls_;
  // Camera and microphone scans still running on the pool; finished before the manager goes.
  QList<QFuture<void>> list_tasks_;
  // Installation and removal tasks still running on the pool; finished before the backend goes.
  QList<QFuture<void>> vcam_tasks_;
};

}  // namespace core
