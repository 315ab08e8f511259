// The live-preview window: a frameless window with its own title bar, a video area that shows
// the camera picture (drawn by the OpenGL widget, or on the CPU as a fall-back), an overlay with
// status marks and the recording timer, and a tool bar with the record, snapshot, resolution,
// frame-rate, virtual-camera, mirror and microphone controls. It talks to the camera only
// through the view model. Closing it hides it and stops the view model's activities; the owner
// keeps the object and shows it again.
#pragma once

#include <QRect>
#include <QTimer>

#include "frm_base.h"

class QMovie;
class camera_view_model;
class gl_video_widget;
class preview_beauty_popup_i;
class Ui_frm_preview;

class frm_preview : public frm_base {
  Q_OBJECT

 public:
  static constexpr const char *loading_animation_path = ":/resources/video/control_preview.gif";
  static constexpr const char *no_signal_picture_path = ":/resources/video/control_wgt_no_signal.png";

  // With a view model of its own (no device manager); for default construction only.
  explicit frm_preview(QWidget *parent = nullptr);
  // With the shared view model, which it does not own.
  explicit frm_preview(camera_view_model *view_model, QWidget *parent = nullptr);
  ~frm_preview() override;

  // Sizes the window so that the video keeps its aspect at that height (96-DPI units); for a
  // portrait picture the screen's available height is used instead.
  void fit_to_height(int height);
  // Remembers the anchor and moves the window to its left, tops level, kept on the screen.
  void place_beside(const QRect &anchor);
  // Remembers the anchor and its height without moving or resizing now.
  void set_anchor_rect(const QRect &rect);
  void start_preview_display();
  void stop_preview_display();
  void show_no_signal(const QString &text);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void changeEvent(QEvent *event) override;
  void init_ui() override;
  void init_window() override;
  void init_signals() override;
  void init_data() override;

 private:
  void construct();
  void build_video_surface();
  void layout_video_surface();
  double aspect() const;
  void place_exit_fullscreen_button();
  bool anchor_valid() const;
  void refit_beside_anchor();

  void show_loading();
  void clear_video_surface();
  void stop_loading_animation();
  void set_black_video_styles();
  void unbind_gl_widget();
  void on_first_frame_ready();
  void on_preview_frame_ready();
  void fallback_to_cpu_rendering();
  bool paint_latest_frame();

  void show_resolution_menu();
  void show_frame_rate_menu();
  void show_mic_menu();
  void choose_resolution(const QString &text);
  void choose_frame_rate(int rate);
  void choose_microphone(int data);
  void update_frame_rate_tip(const QString &resolution);

  void toggle_mirror();
  void set_mirror_state(bool on);
  void toggle_beauty();
  void show_beauty_state(bool on);

  void on_recording_changed(bool recording);
  void on_vcam_changed(bool on);
  void on_beauty_enabled_changed(bool on);
  void on_camera_sleep_changed(bool sleeping);
  void on_fullscreen_changed(bool full);
  void on_resolution_changed(const QString &text);
  void on_device_resolutions_changed();
  void on_frame_rate_changed(int fps);
  void on_mic_enabled_changed(bool on);
  void on_audio_level_changed(float level, bool clipping);
  void on_mic_index_changed(int index);
  void decay_mic_level();

  Ui_frm_preview *ui = nullptr;
  camera_view_model *view_model_ = nullptr;
  bool view_model_given_ = false;
  int target_height_ = 0;
  QRect anchor_;
  preview_beauty_popup_i *beauty_popup_ = nullptr;
  bool running_ = false;
  bool sleeping_ = false;
  bool mirror_ = false;
  bool refit_pending_ = false;
  int aspect_width_ = 16;
  int aspect_height_ = 9;
  QMovie *loading_animation_ = nullptr;
  QMovie *blink_animation_ = nullptr;
  QTimer refresh_timer_;
  QTimer level_timer_;
  int level_percent_ = 0;
  int level_ticks_ = 0;
  gl_video_widget *gl_widget_ = nullptr;
  bool gpu_drawing_ = false;
  QMetaObject::Connection pipeline_gone_;  // to the destruction of the pipeline the GL widget draws
  int not_ready_count_ = 0;
};
