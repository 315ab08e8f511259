// The main window: a narrow frameless window docked at the right edge of the screen. Its start
// page (product carousel, "no device" hint, connection help) shows while no supported camera is
// present; its device page shows the connected camera's card with the camera list and the
// column of feature panels. It owns the camera core and the view model every other window
// shares, connects a camera by itself, feeds the panels when the camera's control session
// opens, polls the camera's client settings, locks itself during a firmware upgrade and hides
// to the tray or ends on close.
#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QTimer>

#include <memory>

#include "frm_base.h"
#include "hal/xu_types.h"
#include "platform/capture_devices.h"

class QAbstractButton;
class QScreen;
class Ui_frm_main;
class app_tray;
class camera_view_model;
class frm_con_help;
class frm_main_background;
class frm_main_beauty;
class frm_main_eye_contact;
class frm_main_gesture;
class frm_main_more_setting;
class frm_main_ptz;
class frm_main_setting;
class frm_preview;
class frm_settings;

namespace core {
class device_manager;
}

class frm_main : public frm_base {
  Q_OBJECT

 public:
  explicit frm_main(QWidget *parent = nullptr);
  ~frm_main() override;

 protected:
  void init_window() override;
  void init_ui() override;
  void init_signals() override;
  void init_data() override;
  void moveEvent(QMoveEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

 private:
  // Child windows.
  void open_preview();
  void open_settings();
  void open_connection_help();
  void close_child_windows();

  // Device list and connection.
  void toggle_device_list(bool checked);
  void rescan_devices();
  void start_async_scan();
  QList<platform::camera_device_info_s> filter_supported_devices(
      const QList<platform::camera_device_info_s> &cameras) const;
  void refresh_device_dropdown();
  void select_device(const QString &device_path, const QString &name, bool was_current);
  void on_camera_list_changed();
  void on_camera_connected(bool success, const QString &error_msg);
  void on_camera_disconnected();
  void on_all_activities_stopped();
  void on_has_device_changed(bool has_device);
  void connect_first_supported(const QList<platform::camera_device_info_s> &supported);

  // Pages and pictures.
  void show_start_page();
  void show_device_page();
  void show_model_image(const platform::camera_device_info_s &camera);
  void init_settings_button();
  void init_page_styles();
  void init_carousel();
  void carousel_step();

  // Screens.
  void track_screen();
  void on_screen_changed(QScreen *screen);
  void on_screen_dpi_changed();
  void fit_to_screen();

  // Feature panels.
  void init_ptz_panel();
  void init_setting_panel();
  void init_gesture_panel();
  void init_beauty_panel();
  void init_background_panel();
  void init_eye_contact_panel();
  void init_more_setting_panel();
  void bind_effect_panels();
  void bind_section_buttons();
  void bind_section_button(QAbstractButton *button, QWidget *target);
  void scroll_to_section(QAbstractButton *button, QWidget *target);
  void load_ptz_controls();
  void load_setting_controls();
  void on_session_ready_gesture();
  void on_control_session_ready();
  void on_capabilities_changed(const hal::xu_capabilities_s &caps, bool pan_supported, bool tilt_supported);
  void on_gesture_menu_visibility(bool visible);
  void on_status_timer();
  bool client_settings_readable() const;
  void clear_panels();
  void on_factory_reset();
  void load_control_lists();

  // Upgrade lock, close mode and tray.
  void on_upgrade_started(const QString &pkg_path);
  void on_upgrade_finished(bool success);
  void resume_after_upgrade(bool success);
  void read_close_mode();
  void init_tray();
  bool confirm_quit();
  void show_upgrade_running_warning();

  Ui_frm_main *ui;
  frm_preview *preview_window = nullptr;
  frm_settings *settings_window = nullptr;
  frm_con_help *help_window = nullptr;
  frm_main_ptz *ptz_panel = nullptr;
  frm_main_setting *setting_panel = nullptr;
  frm_main_gesture *gesture_panel = nullptr;
  frm_main_beauty *beauty_panel = nullptr;
  frm_main_background *background_panel = nullptr;
  frm_main_eye_contact *eye_contact_panel = nullptr;
  frm_main_more_setting *more_setting_panel = nullptr;
  app_tray *tray = nullptr;
  std::shared_ptr<core::device_manager> core_manager;
  camera_view_model *view_model = nullptr;
  bool close_to_tray = false;
  int base_width = 360;
  int base_height = 650;
  QScreen *tracked_screen = nullptr;
  bool screen_fit_busy = false;
  bool auto_connect_started = false;
  bool first_list_handled = false;
  bool user_switching = false;
  bool upgrading = false;
  // The preview window was open when the upgrade began: it opens again when the camera is back.
  bool preview_before_upgrade = false;
  bool quitting = false;          // while the application's quit closes the windows
  bool closing_for_good = false;  // while the window closes with the program, or goes
  QTimer status_timer;
  QTimer carousel_timer;
  QList<QString> carousel_images;
  int carousel_index = 0;
  int carousel_interval_ms = 5000;
  QMetaObject::Connection dpi_connection;
};
