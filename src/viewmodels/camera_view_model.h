// The one object through which the windows talk to the core: it forwards device, preview,
// microphone, control, virtual-camera and recording requests to the device manager, re-emits
// the manager's answers, keeps the state the windows show (formats, microphone, recording,
// virtual camera, effects), keeps the video keys of the settings file in step with what the
// camera delivers, and queues the effect settings to the running video pipeline. GUI thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "core/av/video_frame.h"
#include "core/device/device_manager_i.h"
#include "core/rec/record_types.h"
#include "hal/control_codes.h"
#include "hal/device_model.h"
#include "hal/xu_types.h"
#include "platform/capture_devices.h"
#include "platform/virtual_camera_i.h"
#include "viewmodels/beauty_params.h"
#include "viewmodels/effect_tasks.h"

namespace core {
class device_manager;
}

class camera_view_model : public QObject {
  Q_OBJECT

 public:
  // Where effect tasks run: queued to `context` (the pipeline), calling `target` there. Empty
  // while no preview runs.
  struct effect_route_s {
    QObject *context = nullptr;
    std::shared_ptr<viewmodels::effect_target_i> target;
  };
  using effect_route_finder = std::function<effect_route_s()>;

  // Standalone: no device manager; every forwarder answers neutrally.
  explicit camera_view_model(QObject *parent = nullptr);
  // Connects the manager's signals, then starts the first camera and microphone scans and the
  // hot-plug monitor.
  explicit camera_view_model(std::shared_ptr<core::device_manager_i> manager, QObject *parent = nullptr);
  ~camera_view_model() override;

  Q_DISABLE_COPY_MOVE(camera_view_model)

  // Holds the new manager; a non-null one is connected and started as by the constructor.
  void set_device_manager(std::shared_ptr<core::device_manager_i> manager);
  // The held manager as the one implementation; null without a manager.
  core::device_manager *device_manager_impl() const;
  // Replaces how the running pipeline is found for effect tasks (the default asks the device
  // manager implementation for its pipeline).
  void set_effect_route_finder(effect_route_finder finder);

  // Cameras, hot-plug and connection.
  QList<platform::camera_device_info_s> cameras() const;
  void set_current_camera(const QString &device_path);
  void connect_camera(const QString &device_path);
  void release_camera();
  void refresh_cameras();
  QString current_camera_name() const;
  QString current_camera_path() const;
  QString current_camera_instance_id() const;
  bool is_camera_connected() const;
  bool has_device() const { return device_present_; }
  void start_hotplug_monitor();
  void stop_hotplug_monitor();

  // Formats of the connected camera and the chosen one.
  QList<platform::resolution_info_s> resolutions() const { return resolution_list_; }
  QStringList resolution_texts() const;
  QList<int> frame_rates_for(const QString &resolution) const;
  QList<int> current_frame_rates() const { return frame_rates_for(resolution_); }
  QString current_resolution() const { return resolution_; }
  int current_frame_rate() const { return frame_rate_; }

  // Preview.
  void start_preview();
  void stop_preview();
  bool is_previewing() const;
  core::av::video_frame_s latest_frame() const;
  // Ends recording and virtual camera here and every activity of the manager.
  void stop_all_activities();
  void set_hardware_acceleration(bool on);
  void set_osd_time_enabled(bool on);
  void set_osd_info_enabled(bool on);

  // Microphones and the sound switch.
  QList<platform::audio_device_info_s> microphones() const { return mic_list_; }
  QStringList microphone_names() const { return mic_names_; }
  int current_mic_index() const { return mic_index_; }
  QString current_microphone_name() const;
  bool is_mic_enabled() const { return mic_enabled_; }
  bool is_fullscreen() const { return fullscreen_; }

  // Recording.
  bool is_recording() const { return recording_; }
  QString record_time_text() const { return time_text_; }
  void update_record_time_text(qint64 elapsed_ms);

  // Camera controls: copies of the control records, never the control objects.
  QList<hal::uvc_control_info_s> uvc_controls() const;
  // Reads each record's current state again; false without a control session.
  bool refresh_uvc_controls(QList<hal::uvc_control_info_s> &controls) const;
  hal::xu_capabilities_s xu_capabilities() const;
  bool is_pan_supported() const;
  bool is_tilt_supported() const;
  hal::device_model_e current_device_model() const;
  int ptz_mode() const;
  int model_feature_flags() const;
  void set_uvc_control(hal::uvc_control_code_e code, int value, bool auto_mode);
  void query_uvc_control(hal::uvc_control_code_e code);
  void set_xu_toggle(hal::xu_feature_id_e feature, bool on);
  void query_xu_toggle(hal::xu_feature_id_e feature);
  void emit_xu_toggle_state_changed(hal::xu_feature_id_e feature, bool enabled);
  void set_xu_client_settings(hal::client_settings_mode_e mode, int param);
  void query_xu_client_settings();
  void set_follow_mode(hal::follow_mode_e mode);
  void query_follow_mode();
  void set_portrait_screen(hal::portrait_screen_mode_e mode);
  void query_portrait_screen();
  bool is_camera_sleeping() const { return camera_sleeping_; }

  // Virtual camera.
  platform::vcam::virtual_camera_capabilities_s virtual_camera_capabilities() const;
  bool is_virtual_camera_installed() const;
  bool is_virtual_camera_running() const;
  void install_virtual_camera();
  void uninstall_virtual_camera();
  bool is_vcam_active() const { return vcam_active_; }

  // Effects. A beauty panel offers beauty_enabled_changed(bool), beauty_params_changed(params),
  // people_limit_changed(int), params() and people_limit(); a background panel offers
  // bokeh_enabled_changed(bool), background_replace_enabled_changed(bool),
  // bokeh_value_changed(int), background_path_changed(QString) and the four getters read below.
  template <typename Panel>
  void bind_beauty_panel(Panel *panel);
  template <typename Panel>
  void bind_background_panel(Panel *panel);
  void set_eye_contact_enabled(bool on);
  void reset_effects();
  bool is_beauty_enabled() const { return beauty_enabled_; }
  float effective_big_eye() const;
  // Posts the whole stored effect state.
  void apply_effect_settings();
  // Posts the five effect switches.
  void sync_effect_switches();

 signals:
  void camera_list_changed();
  void camera_connected(bool success, const QString &error_msg);
  void camera_disconnected();
  void camera_release_finished();
  void all_activities_stopped();
  void has_device_display_changed(bool has_device);
  void preview_first_frame_ready();
  void preview_frame_ready();
  void preview_error(const QString &error_msg);
  void resolution_changed(const QString &resolution);
  void frame_rate_changed(int fps);
  void audio_level_changed(float level, bool clipping);
  void device_resolutions_changed();
  void mic_index_changed(int index);
  void mic_enabled_changed(bool enabled);
  void recording_changed(bool recording);
  void record_time_changed(const QString &timeText);
  void vcam_changed(bool enabled);
  void beauty_enabled_changed(bool enabled);
  void fullscreen_changed(bool fullscreen);
  void snapshot_saved(const QString &path);
  void snapshot_failed(const QString &reason);
  void record_saved(const QString &path);
  void record_failed(const QString &reason);
  void capabilities_changed(hal::xu_capabilities_s caps, bool pan_supported, bool tilt_supported);
  void control_session_ready();
  void ptz_capability_changed(bool pan_supported, bool tilt_supported);
  void control_value_updated(hal::uvc_control_code_e code, int value);
  void xu_client_settings_updated(hal::client_settings_status_s status);
  void camera_sleep_changed(bool sleeping);
  void xu_toggle_state_changed(hal::xu_feature_id_e feature, bool enabled);
  void xu_toggle_state_queried(hal::xu_feature_id_e feature, bool enabled);
  void xu_portrait_screen_queried(hal::portrait_screen_mode_e mode);
  void xu_follow_mode_queried(hal::follow_mode_e mode);
  void vcam_capabilities_changed(platform::vcam::virtual_camera_capabilities_s caps);
  void vcam_installed(bool success, const QString &error_msg);
  void vcam_uninstalled(bool success, const QString &error_msg);
  void vcam_started(bool success, const QString &error_msg);
  void vcam_stopped();

 public slots:
  void set_resolution(const QString &resolution);
  void set_frame_rate(int fps);
  void set_mic_index(int index);
  void toggle_mic();
  void toggle_recording();
  void toggle_vcam();
  void toggle_fullscreen();
  void take_snapshot();

 private slots:
  void on_camera_list_changed();
  void on_microphone_list_changed();
  void on_camera_connected(const QString &device_path, bool success, const QString &error_msg);
  void on_camera_disconnected(const QString &device_path);
  void on_all_activities_stopped();
  void on_capture_format_changed(QSize resolution, int frame_rate);
  void on_capabilities_changed(hal::xu_capabilities_s caps, bool pan_supported, bool tilt_supported);
  void on_control_session_ready();
  void on_xu_client_settings_updated(hal::client_settings_status_s status);
  void on_vcam_capabilities_changed(platform::vcam::virtual_camera_capabilities_s caps);
  void on_vcam_installed(bool success, const QString &error_msg);
  void on_vcam_uninstalled(bool success, const QString &error_msg);
  void on_vcam_started(bool success, const QString &error_msg);
  void on_vcam_stopped();
  void on_record_error(int code, const QString &text);

 private:
  struct background_state_s {
    bool blur = false;
    bool replace = false;
    int value = 0;
    QString path;
  };

  void connect_device_manager();
  void start_device_manager();
  void read_video_settings();
  void save_format_settings();
  void on_preview_first_frame();
  void on_frame_ready(qulonglong generation);
  void on_device_error(const QString &device_path, int error_code, const QString &message);
  void on_record_timer();
  void start_recording();
  void stop_recording();
  void end_recording_state();
  // The manager ended the running recording on its own.
  void on_recording_ended();
  struct beauty_panel_state_s {
    beauty_params_s params;
    int people_limit = 1;
  };
  // The panel is read after the switch was announced.
  void on_beauty_enabled_changed(bool on, const std::function<beauty_panel_state_s()> &read_panel);
  void on_beauty_params_changed(const beauty_params_s &params);
  void on_people_limit_changed(int limit);
  void on_background_changed(const background_state_s &state);
  void store_background(const background_state_s &state);
  viewmodels::effect_state_s effect_state() const;
  void post(const viewmodels::effect_task &task);
  effect_route_s default_effect_route() const;

  template <typename Params>
  static beauty_params_s beauty_params_of(const Params &p) {
    return {p.smooth, p.sharpen, p.whiten, p.thin_face, p.big_eye, p.lipstick, p.blusher};
  }

  std::shared_ptr<core::device_manager_i> device_manager_;
  QList<platform::resolution_info_s> resolution_list_;
  QStringList mic_names_;
  QList<platform::audio_device_info_s> mic_list_;
  QString resolution_;
  int frame_rate_ = 30;
  int mic_index_ = 0;
  bool mic_enabled_ = true;
  bool hardware_acceleration_ = true;
  bool osd_time_enabled_ = false;
  bool osd_info_enabled_ = false;
  bool recording_ = false;
  bool vcam_active_ = false;
  bool fullscreen_ = false;
  QString time_text_;
  QTimer record_timer_;
  QString record_path_;
  bool device_present_ = false;
  bool beauty_enabled_ = false;
  int people_limit_ = 1;
  bool camera_sleeping_ = false;
  bool eye_contact_enabled_ = false;
  bool bokeh_enabled_ = false;
  bool background_replace_enabled_ = false;
  float bokeh_value_ = 0.f;
  QString background_path_;
  viewmodels::beauty_values_s beauty_;
  // The manager's start_recording or stop_recording is running; an error reported during a stop
  // marks the file as failed.
  bool starting_recording_ = false;
  bool stopping_recording_ = false;
  bool stop_failed_ = false;
  effect_route_finder effect_route_finder_;
};

template <typename Panel>
void camera_view_model::bind_beauty_panel(Panel *panel) {
  if (!panel) return;
  // The panel is alive whenever it emits; the connections end with it.
  connect(panel, &Panel::beauty_enabled_changed, this, [this, panel](bool on) {
    on_beauty_enabled_changed(on, [panel] {
      return beauty_panel_state_s{beauty_params_of(panel->params()), panel->people_limit()};
    });
  });
  connect(panel, &Panel::beauty_params_changed, this,
          [this](const auto &params) { on_beauty_params_changed(beauty_params_of(params)); });
  connect(panel, &Panel::people_limit_changed, this, [this](int limit) { on_people_limit_changed(limit); });
  people_limit_ = panel->people_limit();
  post(viewmodels::face_count_task(people_limit_));
}

template <typename Panel>
void camera_view_model::bind_background_panel(Panel *panel) {
  if (!panel) return;
  // Each signal's argument stands for the getter it reports; the other three are read again.
  auto state_of = [panel] {
    return background_state_s{panel->is_bokeh_enabled(), panel->is_background_replace_enabled(), panel->bokeh_value(),
                              panel->selected_background_path()};
  };
  connect(panel, &Panel::bokeh_enabled_changed, this, [this, state_of](bool on) {
    background_state_s state = state_of();
    state.blur = on;
    on_background_changed(state);
  });
  connect(panel, &Panel::background_replace_enabled_changed, this, [this, state_of](bool on) {
    background_state_s state = state_of();
    state.replace = on;
    on_background_changed(state);
  });
  connect(panel, &Panel::bokeh_value_changed, this, [this, state_of](int value) {
    background_state_s state = state_of();
    state.value = value;
    on_background_changed(state);
  });
  connect(panel, &Panel::background_path_changed, this, [this, state_of](const QString &path) {
    background_state_s state = state_of();
    state.path = path;
    on_background_changed(state);
  });
  on_background_changed(state_of());
}
