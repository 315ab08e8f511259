// The Upgrade page of the settings window: the burn-mode driver's state, the current camera's
// name and serial, the chosen firmware package and a log of the upgrade. It announces an upgrade
// with upgrade_requested and its end with upgrade_finished.
#pragma once

#include <QString>
#include <QWidget>

class Ui_frm_firmware_upgrade;
class camera_view_model;
class tarnbolt_runner;

class frm_firmware_upgrade : public QWidget {
  Q_OBJECT

 public:
  explicit frm_firmware_upgrade(QWidget *parent = nullptr);
  ~frm_firmware_upgrade() override;

  void set_view_model(camera_view_model *vm);
  // True while the burning tool runs.
  bool is_upgrading() const;
  // A new line in the log view, also written to the program log.
  void append_log(const QString &text);

 signals:
  void upgrade_requested(QString pkg_path);
  void upgrade_finished(bool success);

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  void init_style();
  void init_signals();
  void refresh_driver_status();
  void refresh_device_info();
  void set_upgrading(bool on);
  void on_select_firmware();
  void start_upgrade();
  void on_camera_released();
  void on_upgrade_progress(int percent, const QString &status);
  void on_upgrade_finished(bool success, const QString &message);
  // What a failed run's tool exit code means for the camera and what the user does next; empty
  // when the result text says all there is.
  static QString failure_advice(uint tool_exit_code);

  Ui_frm_firmware_upgrade *ui;
  camera_view_model *view_model = nullptr;
  tarnbolt_runner *runner = nullptr;
  bool upgrade_pending = false;
  QString pending_device_name;
  QString pending_pkg_path;
  QString selected_pkg_path;
};
