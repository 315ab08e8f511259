// The pan, tilt and zoom section of the feature column. It moves the connected camera by single
// UVC writes (pan, tilt, zoom) and, where the camera's extension unit takes client settings, by
// continuous moves that run while a pad button is held. It hosts the direction pad, the position
// map, the zoom row, the speed buttons, the mirror and inverted-mount switches and up to six
// named preset points per camera model, kept in config.ini under "ptz/<model>".
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "hal/control_codes.h"
#include "hal/device_model.h"
#include "hal/xu_types.h"

class GaugePtzMap;
class QButtonGroup;
class QGridLayout;
class QLabel;
class QPushButton;
class QTimer;
class camera_view_model;
class focus_slider;

namespace Ui {
class frm_main_ptz;
}

// One preset point: where the camera looked (raw pan and tilt values, zoom in percent).
struct ptz_preset_s {
  QString name;
  int pan = 0;
  int tilt = 0;
  int zoom = 50;
  QPushButton *button = nullptr;  // its button in the grid; not stored
};

class frm_main_ptz : public QWidget {
  Q_OBJECT

 public:
  static constexpr int max_presets = 6;
  static constexpr int read_back_delay_ms = 150;

  explicit frm_main_ptz(QWidget *parent = nullptr);
  ~frm_main_ptz() override;

  void set_view_model(camera_view_model *model);
  // The camera's pan, tilt and zoom records (empty on disconnect); re-read from the camera at once.
  void set_controls(const QList<hal::uvc_control_info_s> &list);
  void set_device_model(hal::device_model_e model);
  // 0 none, 1 UVC pan and tilt with the position map, 2 or more the pad with speed and the
  // extension-unit route.
  void set_ptz_mode(int mode);
  void apply_ptz_capability(bool pan, bool tilt);
  void set_desktop_top_view(bool on);
  // Factory reset: slow speed, both switches off, no presets.
  void reset_to_defaults();

 private slots:
  void on_control_value_updated(hal::uvc_control_code_e code, int value);

 private:
  void init_ptz_btn();
  void init_zoom_row();
  void init_settings_section();
  void init_preset_section();
  void init_speed_buttons();
  void refresh_visibility();

  // The pad and the map.
  void on_pad_clicked(int position);
  void on_pad_long_pressed(int position);
  void on_pad_released(int position);
  void on_map_dragged(int pan_target, int tilt_target);
  void on_zoom_slider_changed(int value);
  void on_speed_clicked(int id);
  void on_mirror_changed();
  void on_inverted_mount_changed();
  void toggle_ptz_section();
  void toggle_settings_section();
  void toggle_presets_section();
  // Opens or closes a sub-section with its arrow, whether or not its header takes clicks.
  void show_settings_section(bool open);
  void show_presets_section(bool open);

  void control_ptz(int position, int step);
  void start_xu_ptz(int position);
  void stop_xu_ptz();
  void stop_ptz();
  void apply_client_settings(hal::client_settings_status_s status);
  int actual_position(int position) const;
  void update_map_position();
  void show_zoom_percent(int percent);

  // Presets.
  void create_add_button();
  void add_preset_point();
  void delete_preset_point(int index);
  void call_preset_point(int index);
  void create_preset_button(const QString &name, int pan, int tilt, int zoom);
  void show_preset_menu(QPushButton *button);
  void rebuild_preset_grid();
  void clear_presets();

  // Settings.
  QString settings_group() const;
  void load_settings();
  void save_settings();
  void load_presets();
  void save_presets();

  hal::uvc_control_info_s *find_control(hal::uvc_control_code_e code);
  static int step_target(int position, int current, int step, int min, int max);
  bool xu_ptz_available() const;

  Ui::frm_main_ptz *ui;
  camera_view_model *view_model = nullptr;
  QLabel *title_label = nullptr;
  QLabel *ptz_arrow = nullptr;
  QLabel *settings_arrow = nullptr;
  QLabel *presets_arrow = nullptr;
  QList<hal::uvc_control_info_s> controls;
  bool mirrored = false;
  bool inverted_mount = false;
  bool mount_option = false;
  bool xu_active = false;
  bool pan_supported = false;
  bool tilt_supported = false;
  int ptz_mode = 0;
  hal::device_model_e device_model = hal::device_model_e::UNKNOWN;
  bool desktop_top_view = false;
  bool ptz_expanded = false;
  bool settings_expanded = false;
  bool presets_expanded = false;
  int speed_index = 0;
  focus_slider *zoom_slider = nullptr;
  QLabel *zoom_value_label = nullptr;
  int zoom_percent = 50;
  GaugePtzMap *ptz_map = nullptr;
  QList<ptz_preset_s> presets;
  QGridLayout *preset_grid = nullptr;
  QPushButton *add_button = nullptr;
  QButtonGroup *speed_group = nullptr;
  // After a pad release the camera's real pan and tilt are read back once it has stopped.
  QTimer *read_back_timer = nullptr;
};
