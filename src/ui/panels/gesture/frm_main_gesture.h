// The panel of the camera's on-board AI functions, reached through its extension unit: the
// gesture switch and the per-gesture switches, the framing (follow) modes and the desktop top
// view. It shows only what the camera's capability record offers, sends the user's choices
// through the view model and, while shown, polls the camera every 5000 ms so that changes made on
// the camera itself (by gestures) appear here.
#pragma once

#include <QWidget>

#include <memory>

#include "hal/xu_types.h"

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;
class QTimer;
class camera_view_model;

namespace Ui {
class frm_main_gesture;
}

class frm_main_gesture : public QWidget {
  Q_OBJECT

 public:
  explicit frm_main_gesture(QWidget *parent = nullptr);
  ~frm_main_gesture() override;

  void set_view_model(camera_view_model *vm);
  void apply_capabilities(const hal::xu_capabilities_s &caps);
  // Camera answers: shown with the widgets' signals blocked, so nothing is echoed back.
  void apply_client_settings(const hal::client_settings_status_s &status);
  void apply_xu_toggle_state(hal::xu_feature_id_e feature, bool enabled);
  void apply_follow_mode(hal::follow_mode_e mode);
  void refresh_states();

 signals:
  void menu_visibility_changed(bool visible);
  void desktop_top_view_changed(bool enabled);

 protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

 private:
  void init_ui();
  void init_cam_ai_header();
  void init_gesture_header();
  void init_track_header();
  void init_styles();
  void init_groups();
  QLabel *add_header_layout(QPushButton *header, QLabel *title);

  void maybe_start_refresh();
  void apply_desktop_top_view(bool on);
  void send_follow_mode();
  void read_back_pan_tilt();

  void on_cam_ai_clicked();
  void on_gesture_header_clicked();
  void on_track_header_clicked();
  void on_gesture_switch_changed(int state);
  void on_ok_solo_clicked(int id);
  void on_palm_pondo_clicked(int id);
  void on_thumb_white_board_clicked(int id);
  void on_follow_button_clicked(QAbstractButton *button);
  void on_desktop_top_view_toggled(int state);

  bool cap(int index) const;
  bool follow_mode_supported() const;
  bool anything_supported() const;
  bool anything_readable() const;

  std::unique_ptr<Ui::frm_main_gesture> ui;
  camera_view_model *view_model = nullptr;
  hal::xu_capabilities_s capabilities{};
  bool applying = false;
  QTimer *refresh_timer = nullptr;
  bool gesture_expanded = false;
  bool tracking_expanded = false;
  bool desktop_top_view_state = false;
  QLabel *cam_ai_title = nullptr;
  QLabel *gesture_title = nullptr;
  QButtonGroup *ok_solo_group = nullptr;
  QButtonGroup *palm_pondo_group = nullptr;
  QButtonGroup *thumb_white_board_group = nullptr;
  QButtonGroup *follow_group = nullptr;
  QLabel *cam_ai_arrow = nullptr;
  QLabel *gesture_arrow = nullptr;
  QLabel *track_arrow = nullptr;
};
