// The more-settings panel of the feature column: a switch that mutes the camera's own microphone
// and a button that restores the camera's factory settings, both client-settings commands of the
// camera's extension unit sent through the view model.
#pragma once

#include <QWidget>

#include <memory>

#include "hal/xu_types.h"

class QLabel;
class camera_view_model;

namespace Ui {
class frm_main_more_setting;
}

class frm_main_more_setting : public QWidget {
  Q_OBJECT

 public:
  explicit frm_main_more_setting(QWidget *parent = nullptr);
  ~frm_main_more_setting() override;

  void set_view_model(camera_view_model *vm);
  // Shows the camera's reported mute state without sending it back.
  void apply_client_settings(const hal::client_settings_status_s &status);

 signals:
  void factory_reset_triggered();

 private:
  void on_header_clicked();
  void on_mute_toggled(bool checked);
  void on_factory_reset_clicked();

  std::unique_ptr<Ui::frm_main_more_setting> ui;
  camera_view_model *view_model = nullptr;
  bool applying_status = false;
  QLabel *header_arrow = nullptr;
};
