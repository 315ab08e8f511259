// The image-parameter panel of the feature column: the camera's UVC image controls as slider
// rows in four collapsible sections, the in-camera HDR and beauty switches, the exposure mode and
// the screen orientation of the extension unit, and a row that puts the controls back to the
// camera's defaults. Every command goes through the view model; reported values are shown
// without being sent back.
#pragma once

#include <QList>
#include <QWidget>

#include <memory>

#include "hal/control_codes.h"
#include "hal/xu_types.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class camera_view_model;

namespace Ui {
class frm_main_setting;
}

class frm_main_setting : public QWidget {
  Q_OBJECT

 public:
  explicit frm_main_setting(QWidget *parent = nullptr);
  ~frm_main_setting() override;

  void set_view_model(camera_view_model *vm);
  // Loads the camera's control list; rows the list does not name keep what they show.
  void set_controls(const QList<hal::uvc_control_info_s> &list);
  void apply_capabilities(const hal::xu_capabilities_s &caps);
  void apply_control_value(hal::uvc_control_code_e code, int value);
  void apply_xu_toggle_state(hal::xu_feature_id_e feature, bool enabled);
  void apply_portrait_screen_mode(hal::portrait_screen_mode_e mode);
  void reset_to_defaults();
  void on_orientation_selected(int id);

 private:
  // A slider row: its slider, its value label and the label's unit.
  struct slider_row_s {
    QSlider *slider = nullptr;
    QLabel *value_label = nullptr;
    const char *unit = "";
  };

  void build_panel_header();
  void build_switch_row(QWidget *row_button, const QString &title, QCheckBox *box, hal::xu_feature_id_e feature);
  void build_section_header(QPushButton *header, const QString &title, QWidget *body, bool &expanded);
  void build_focus_section();
  void build_exposure_section();
  void build_white_balance_section();
  void build_image_quality_section();
  void build_orientation_row();
  void build_restore_row();
  void connect_slider(hal::uvc_control_code_e code);
  void on_slider_moved(hal::uvc_control_code_e code, int value);
  // Turning an auto box off asks for the current values of `manual_codes` to write them back.
  void on_auto_box_changed(hal::uvc_control_code_e code, QSlider *slider, bool checked,
                           const QList<hal::uvc_control_code_e> &manual_codes);
  slider_row_s slider_row(hal::uvc_control_code_e code) const;
  void load_slider(hal::uvc_control_code_e code, const hal::uvc_control_info_s &info);
  void set_focus_row_visible(bool visible);
  void set_colour_temperature_row_visible(bool visible);
  hal::uvc_control_info_s *cached(hal::uvc_control_code_e code);
  bool can_send() const;

  void apply_control_info(const hal::uvc_control_info_s &info);
  void apply_exposure_auto_layout(bool auto_on);

  std::unique_ptr<Ui::frm_main_setting> ui;
  camera_view_model *view_model = nullptr;
  bool controls_ready = false;
  QList<hal::uvc_control_info_s> controls;
  QList<hal::uvc_control_code_e> pending_manual_codes;
  bool panel_expanded = false;
  bool focus_expanded = false;
  bool exposure_expanded = false;
  bool white_balance_expanded = false;
  bool image_quality_expanded = false;
  QCheckBox *hdr_switch = nullptr;
  QCheckBox *camera_beauty_switch = nullptr;
  QButtonGroup *orientation_group = nullptr;
};
