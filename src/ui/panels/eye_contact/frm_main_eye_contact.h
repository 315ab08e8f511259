// The eye-contact section of the feature column: a collapsible header, a hint about the graphics
// hardware the effect needs and one switch. The switch is stored in config.ini
// ("eye_contact/enabled") and announced with eye_contact_enabled_changed; the view model turns
// it into the effect.
#pragma once

#include <QWidget>

class QLabel;

namespace Ui {
class frm_main_eye_contact;
}

class frm_main_eye_contact : public QWidget {
  Q_OBJECT

 public:
  explicit frm_main_eye_contact(QWidget *parent = nullptr);
  ~frm_main_eye_contact() override;

  bool is_eye_contact_enabled() const { return eye_contact_enabled; }
  // Factory reset: the switch goes off (stored and announced only when it was on).
  void reset_to_defaults();

 signals:
  void eye_contact_enabled_changed(bool enabled);

 private:
  void init_ui();
  void init_signals();
  void load_settings();
  void on_switch_toggled(bool checked);
  void toggle_body();

  Ui::frm_main_eye_contact *ui;
  QLabel *arrow_label = nullptr;
  bool eye_contact_enabled = false;
};
