// The settings window: General (folders, language, close behaviour, auto start), Video
// (hardware acceleration, OSD, recording format), Upgrade (the firmware-upgrade page) and About
// (version, build date, privacy policy, licence, user manual). Every editor writes its key of
// config.ini the moment it changes; the changes running parts must follow are announced by
// signals. Closing hides the window and saves every key and its geometry.
#pragma once

#include <QString>

#include "frm_base.h"

class QAction;
class QCloseEvent;
class Ui_frm_settings;
class camera_view_model;
class frm_firmware_upgrade;

class frm_settings : public frm_base {
  Q_OBJECT

 public:
  explicit frm_settings(QWidget *parent = nullptr);
  ~frm_settings() override;

  void set_view_model(camera_view_model *vm);
  QString record_format() const;
  bool close_to_tray() const;

 signals:
  void recordFormatChanged(QString format);
  void upgrade_requested(QString pkg_path);
  void upgrade_finished(bool success);
  void hardwareAccelerationChanged(bool enabled);
  void osdTimeEnabledChanged(bool enabled);
  void osdInfoEnabledChanged(bool enabled);
  void closeModeChanged(bool closeToTray);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void init_ui() override;
  void init_window() override;
  void init_signals() override;
  void init_data() override;

 private:
  void show_version_info();
  void load_settings();
  void save_settings();
  void choose_save_directory(bool record_dir);
  void open_document(const QString &link, bool license_tab);
  void open_user_manual(const QString &link);

  Ui_frm_settings *ui;
  frm_firmware_upgrade *upgrade_page = nullptr;
  QAction *snapshot_dir_action = nullptr;
  QAction *record_dir_action = nullptr;
  int osd_click_count = 0;
  qint64 osd_last_click_ms = 0;
};
