/*
 * Leads the user through a firmware upgrade and logs every step. start_upgrade checks the package
 * and the camera, installs the driver if needed, remembers path and device name, and emits
 * upgrade_requested so that the camera gets released. The view model's camera_release_finished
 * then reaches on_camera_released, which starts the runner. Its progress goes to the log, and its
 * end goes to on_upgrade_finished, which resets the form and emits upgrade_finished. The flag
 * upgrade_pending marks the wait between request and release.
 */
#include "frm_firmware_upgrade.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "logger/logger.h"
#include "platform/windows/driver/tarnbolt_driver.h"
#include "tarnbolt_runner.h"
#include "ui_frm_firmware_upgrade.h"
#include "viewmodels/camera_view_model.h"

namespace {

const QString button_style = QStringLiteral(
    "QPushButton { background-color: #1A1D23; border: none; color: #FFFFFF; font-size: 13px; padding: 4px 12px; "
    "border-radius: 4px; }QPushButton:hover { background-color: #3A3D43; }QPushButton:pressed { background-color: "
    "#0E1013; }QPushButton:disabled { color: #555555; }");
const QString log_style = QStringLiteral(
    "QPlainTextEdit { background-color: #2A2D33; border: 1px solid #3A3D44; border-radius: 4px; color: #FFFFFF; "
    "font-size: 13px; padding: 8px; }"
    "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 0px 2px 0px; border: none; }"
    "QScrollBar:horizontal { background: transparent; height: 8px; margin: 0px 2px 0px 2px; border: none; }"
    "QScrollBar::handle:vertical, QScrollBar::handle:horizontal { background: #3A3D43; border-radius: 4px; }"
    "QScrollBar::handle:vertical { min-height: 30px; }QScrollBar::handle:horizontal { min-width: 30px; }"
    "QScrollBar::handle:vertical:hover { background: #4A4D53; }"
    "QScrollBar::add-line, QScrollBar::sub-line, QScrollBar::up-arrow, QScrollBar::down-arrow, "
    "QScrollBar::left-arrow, QScrollBar::right-arrow { width: 0px; height: 0px; border: none; background: none; }"
    "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }");

}  // namespace

frm_firmware_upgrade::frm_firmware_upgrade(QWidget *parent) : QWidget(parent), ui(new Ui_frm_firmware_upgrade) {
  ui->setupUi(this);
  init_style();
  init_signals();
  ui->txtUpgradeLog->setPlainText(tr("注意：固件升级过程中请勿断开设备电源或者关闭软件。"));
  refresh_driver_status();
  refresh_device_info();
}

frm_firmware_upgrade::~frm_firmware_upgrade() { delete ui; }

void frm_firmware_upgrade::set_view_model(camera_view_model *vm) {
  view_model = vm;
  // A null model is allowed and leaves the page showing "not connected" at its next refresh. Call
  // this once per model, since each call adds another set of connections.
  if (!vm) return;
  connect(vm, &camera_view_model::camera_release_finished, this, [this] { on_camera_released(); });
  connect(vm, &camera_view_model::camera_connected, this, [this] { refresh_device_info(); });
  connect(vm, &camera_view_model::camera_disconnected, this, [this] { refresh_device_info(); });
  connect(vm, &camera_view_model::camera_list_changed, this, [this] { refresh_device_info(); });
}

bool frm_firmware_upgrade::is_upgrading() const { return runner && runner->is_running(); }

void frm_firmware_upgrade::append_log(const QString &text) {
  ui->txtUpgradeLog->appendPlainText(text);
  LOGGER_INFO("{}", text.toStdString());
}

// Driver and camera can change while the page is hidden, so both are read again each time it
// appears.
void frm_firmware_upgrade::showEvent(QShowEvent *event) {
  refresh_driver_status();
  refresh_device_info();
  QWidget::showEvent(event);
}

void frm_firmware_upgrade::init_style() {
  for (QPushButton *button : {ui->btnSelectFirmware, ui->btnStartUpgrade}) {
    button->setStyleSheet(button_style);
    button->setCursor(Qt::PointingHandCursor);
  }
  ui->txtUpgradeLog->setStyleSheet(log_style);
  for (QLabel *label : {ui->lblDriverStatus, ui->lblDeviceName, ui->lblDeviceSerial})
    label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
  // Stays disabled until on_select_firmware has a package.
  ui->btnStartUpgrade->setEnabled(false);
}

void frm_firmware_upgrade::init_signals() {
  // Created in the constructor's course and owned by this widget, so start_upgrade and the
  // handlers can use it without a null check.
  runner = new tarnbolt_runner(this);
  connect(ui->btnSelectFirmware, &QPushButton::clicked, this, [this] { on_select_firmware(); });
  connect(ui->btnStartUpgrade, &QPushButton::clicked, this, [this] { start_upgrade(); });
  connect(runner, &tarnbolt_runner::progress, this, &frm_firmware_upgrade::on_upgrade_progress);
  connect(runner, &tarnbolt_runner::finished, this, &frm_firmware_upgrade::on_upgrade_finished);
}

void frm_firmware_upgrade::refresh_driver_status() {
  ui->lblDriverStatusValue->setText(tarnbolt_driver::tarnbolt_driver_is_installed() ? tr("已安装") : tr("未安装"));
}

void frm_firmware_upgrade::refresh_device_info() {
  if (view_model && !view_model->current_camera_path().isEmpty()) {
    ui->lblDeviceNameValue->setText(view_model->current_camera_name());
    ui->lblDeviceSerialValue->setText(view_model->current_camera_instance_id());
  } else {
    ui->lblDeviceNameValue->setText(tr("未连接"));
    ui->lblDeviceSerialValue->setText(tr("未连接"));
  }
}

// Switches the two buttons between idle and busy. Going idle enables the start button only if a
// package is still selected, so the caller has to settle selected_pkg_path first.
void frm_firmware_upgrade::set_upgrading(bool on) {
  ui->btnSelectFirmware->setEnabled(!on);
  if (on) {
    ui->btnStartUpgrade->setEnabled(false);
    ui->btnStartUpgrade->setText(tr("升级中..."));
  } else {
    ui->btnStartUpgrade->setEnabled(!selected_pkg_path.isEmpty());
    ui->btnStartUpgrade->setText(tr("设备升级"));
  }
}

void frm_firmware_upgrade::on_select_firmware() {
  const QString path = QFileDialog::getOpenFileName(this, tr("选择固件"), QString(), tr("固件包 (*.pkg)"));
  // Cancelling keeps the package chosen before.
  if (path.isEmpty()) return;
  selected_pkg_path = path;
  append_log(tr("固件路径：%1").arg(path));
  ui->btnStartUpgrade->setEnabled(true);
}

void frm_firmware_upgrade::start_upgrade() {
  if (runner->is_running()) return;
  if (selected_pkg_path.isEmpty()) return;
  if (!view_model || view_model->current_camera_path().isEmpty()) {
    QMessageBox::warning(this, tr("提示"), tr("未检测到已连接的设备。"), QMessageBox::Ok);
    return;
  }
  ui->txtUpgradeLog->clear();
  append_log(tr("设备名称：%1").arg(view_model->current_camera_name()));
  append_log(tr("设备序列号：%1").arg(view_model->current_camera_instance_id()));
  if (!tarnbolt_driver::tarnbolt_driver_is_installed()) {
    append_log(tr("正在安装升级驱动..."));
    // Lets the log line above appear before the install call, which holds up the event loop until
    // it returns.
    QCoreApplication::processEvents();
    QString error;
    if (!tarnbolt_driver::tarnbolt_driver_install(&error)) {
      append_log(tr("升级驱动安装失败。") + error);
      QMessageBox::warning(this, tr("提示"), tr("升级驱动安装失败，请检查权限后重试。") + "\n" + error,
                           QMessageBox::Ok);
      return;
    }
    append_log(tr("升级驱动安装完成。"));
    refresh_driver_status();
  }
  // The runner starts after the camera has been released, when the view model may no longer report
  // it, so path and name are copied now.
  pending_pkg_path = selected_pkg_path;
  pending_device_name = view_model->current_camera_name();
  // Set before the signal is emitted: a directly connected receiver could release the camera
  // during the emit, and on_camera_released would ignore that release if the flag were still
  // false.
  upgrade_pending = true;
  set_upgrading(true);
  append_log(tr("正在释放设备..."));
  emit upgrade_requested(pending_pkg_path);
}

void frm_firmware_upgrade::on_camera_released() {
  // Releases for other reasons pass; the first one after a request ends the wait.
  if (!upgrade_pending) return;
  // Cleared before anything else, so that another release during the upgrade cannot start the
  // runner a second time.
  upgrade_pending = false;
  if (pending_pkg_path.isEmpty()) return;
  if (pending_device_name.isEmpty()) {
    // The tool needs the camera's name to switch it into burn mode; without one the upgrade
    // ends here, so that the main window leaves its upgrade mode.
    on_upgrade_finished(false, tr("升级失败：未获取到设备名称"));
    return;
  }
  runner->start(pending_device_name, pending_pkg_path);
}

// The status "Erase" with 40 logs "Erase 40%", and an empty status logs "40%". The two-argument
// arg() replaces both marks in one pass, so a status containing "%2" is not altered.
void frm_firmware_upgrade::on_upgrade_progress(int percent, const QString &status) {
  if (status.isEmpty())
    append_log(QStringLiteral("%1%").arg(percent));
  else
    append_log(QStringLiteral("%1 %2%").arg(status, QString::number(percent)));
}

// Turns the tool's exit code into a hint on what to do next. 32 and 0xC0000005 ask for the device
// to be replugged before a retry, 1001 for a new package, and 1003 says this device cannot be
// upgraded. Any other code gives an empty string, and the caller then logs no hint.
QString frm_firmware_upgrade::failure_advice(uint tool_exit_code) {
  switch (tool_exit_code) {
    case 32:
      return tr("烧写失败，固件包可能已损坏，设备仍处于升级模式：请拔下设备后重新插入，再用完好的固件包重新升级。");
    case 0xC0000005u: return tr("烧写中断，设备可能仍处于升级模式：请拔下设备后重新插入，再重新升级。");
    case 1001: return tr("固件包已损坏或不是有效的固件包，请重新获取固件包后再升级。");
    case 1003: return tr("未能让设备进入升级模式，此设备无法升级。");
    default: return {};
  }
}

void frm_firmware_upgrade::on_upgrade_finished(bool success, const QString &message) {
  // `message` is used on failure only; success has its own fixed text.
  append_log(success ? tr("设备升级成功！！！") : message);
  if (!success) {
    const QString advice = failure_advice(runner->tool_exit_code());
    if (!advice.isEmpty()) append_log(advice);
  }
  // Emptied before set_upgrading, which reads it: the start button stays disabled after success
  // and failure alike until a package is chosen again.
  selected_pkg_path.clear();
  set_upgrading(false);
  // A driver staged before the upgrade is bound once the burn-mode device has arrived.
  refresh_driver_status();
  // Comes last, so receivers find the page already reset.
  emit upgrade_finished(success);
}
