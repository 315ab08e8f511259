// The firmware-upgrade page over the view model and a fake device manager: choosing a package,
// the checks before an upgrade, the driver installed from the program folder, the release, the
// runner with a stand-in tool (fake_burn_tool.cpp) and what the log shows.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <compat/compat.h>
#include <compat/device_nodes.h>

#include <memory>

#include "fake_device_manager.h"
#include "frm_firmware_upgrade.h"
#include "modal_driver.h"
#include "qtest_main.h"
#include "shell_test_support.h"
#include "tarnbolt_runner.h"
#include "viewmodels/camera_view_model.h"

namespace {

const QString camera_name = QStringLiteral("VelkCam C614");
const QString camera_serial = QStringLiteral("SN-0042");

// Creates the missing parent folders first, because opening a QFile does not. An existing file is
// replaced, and writing an empty text still counts as success, since 0 bytes written is not an
// error.
bool write_text(const QString &path, const QString &text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0;
}

// Looks a widget up by type and object name. A missing one aborts the whole program through
// qFatal, so callers can use the result without a null check; renaming a widget in the page means
// renaming it here.
template <typename T>
T *child(QWidget *parent, const char *name) {
  T *widget = parent->findChild<T *>(QLatin1String(name));
  if (!widget) qFatal("no child %s", name);
  return widget;
}

// An empty log gives a list with one empty string, not an empty list, because split() keeps empty
// parts.
QStringList log_lines(QWidget *page) { return child<QPlainTextEdit>(page, "txtUpgradeLog")->toPlainText().split('\n'); }

// A burn-mode camera on the machine: a driver installation binds to it, so the check then
// answers "installed".
void plug_burn_mode_node() {
  compat::device_node_s node;
  // Same vendor id as the path in set_camera but another product id, 2018 instead of 0614: in burn
  // mode the camera shows up as a different device.
  node.instance_id = "USB\\VID_6C1D&PID_2018\\0001";
  node.parent = "USB\\ROOT_HUB30\\4&1&0&0";
  node.hardware_ids = {"USB\\VID_6C1D&PID_2018&REV_0100", "USB\\VID_6C1D&PID_2018"};
  node.compatible_ids = {"USB\\Class_FF&SubClass_00&Prot_00", "USB\\Class_FF"};
  node.address = 2;
  compat::save_device_node(node);
}

}  // namespace

// Manager, view model and page are new for each test, while the home folder, the script counter
// and the driver state of the machine last for the whole run. Qt Test calls the slots in the order
// they are declared, so moving a test can change the driver state it meets.
class firmware_upgrade_page_test : public QObject {
  Q_OBJECT

  QTemporaryDir home;
  QString app;
  std::shared_ptr<fake_device_manager> manager;
  // Owned by the test: created without a parent in init() and deleted in cleanup().
  camera_view_model *view_model = nullptr;
  std::unique_ptr<frm_firmware_upgrade> page;
  // Never reset, so each package gets a file name of its own (fw_1.pkg, fw_2.pkg and so on) within
  // the shared home folder.
  int scripts = 0;

  QPushButton *select_button() { return child<QPushButton>(page.get(), "btnSelectFirmware"); }
  QPushButton *start_button() { return child<QPushButton>(page.get(), "btnStartUpgrade"); }

  QString package(const QStringList &lines) {
    const QString path = home.path() + QStringLiteral("/fw_%1.pkg").arg(++scripts);
    write_text(path, lines.join('\n') + '\n');
    return path;
  }
  // Chooses a package through the page's file dialog, as the user does.
  void choose(const QString &path) {
    // The answerer has to exist before the click, because the click returns only once the dialog
    // has been closed.
    panel_test::answer_next<QFileDialog> answer([path](QFileDialog *dialog) {
      dialog->selectFile(path);
      // QFileDialog makes accept() protected while QDialog has it public; the cast gives access,
      // and the virtual call still runs the file dialog's version.
      static_cast<QDialog *>(dialog)->accept();
    });
    select_button()->click();
    // A failed check here returns from this helper only; the calling test records the failure and
    // goes on.
    QVERIFY(answer.answered());
  }
  // Fills both the list and the current device. An empty name gives a camera that is connected but
  // nameless, which is not the same as clearing manager->current.
  void set_camera(const QString &name) {
    platform::camera_device_info_s camera;
    camera.name = name;
    camera.device_path =
        QStringLiteral("\\\\?\\usb#vid_6c1d&pid_0614&mi_00#7&1&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");
    camera.usb_serial_number = camera_serial;
    manager->camera_list = {camera};
    manager->current = camera;
  }

 private slots:
  void initTestCase() {
    shell_test::use_data_home(home);
    QVERIFY(shell_test::use_cjk_font());
    app = home.path() + QStringLiteral("/app");
    QDir().mkpath(app + "/Tool/upgrade");
    QVERIFY(QFile::copy(QStringLiteral(FAKE_BURN_TOOL), app + "/Tool/upgrade/Tarnbolt-simple.exe"));
  }

  void init() {
    manager = std::make_shared<fake_device_manager>();
    set_camera(camera_name);
    view_model = new camera_view_model(manager, nullptr);
    page = std::make_unique<frm_firmware_upgrade>();
    page->set_view_model(view_model);
    // Must come before any start, so that the runner takes the tool from the test's folder.
    page->findChild<tarnbolt_runner *>()->set_program_folder(app);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
  }
  void cleanup() {
    // Taken down in the reverse order of init(): the page uses the view model, which in turn was
    // given the manager.
    page.reset();
    delete view_model;
    manager.reset();
  }

  void without_a_package_the_start_button_is_disabled_and_a_cancelled_choice_changes_nothing() {
    QVERIFY(select_button()->isEnabled());
    QVERIFY(!start_button()->isEnabled());
    QCOMPARE(log_lines(page.get()), QStringList{QStringLiteral("注意：固件升级过程中请勿断开设备电源或者关闭软件。")});
    QCOMPARE(child<QLabel>(page.get(), "lblDeviceNameValue")->text(), camera_name);
    QCOMPARE(child<QLabel>(page.get(), "lblDeviceSerialValue")->text(), camera_serial);

    const QString first = package({"exit 0"});
    choose(first);
    QVERIFY(start_button()->isEnabled());
    QCOMPARE(log_lines(page.get()).last(), QStringLiteral("固件路径：") + first);
    const int lines = log_lines(page.get()).size();
    panel_test::answer_next<QFileDialog> cancel([](QFileDialog *dialog) { dialog->reject(); });
    select_button()->click();
    QVERIFY(cancel.answered());
    // An unchanged line count shows that cancelling logs nothing, and the button below that the
    // earlier package is still chosen.
    QCOMPARE(log_lines(page.get()).size(), lines);
    QVERIFY(start_button()->isEnabled());
  }

  void a_start_without_a_camera_only_warns() {
    choose(package({"exit 0"}));
    // The camera goes away after the package was chosen, so the check has to happen at the click.
    manager->current = {};
    const QStringList before = log_lines(page.get());
    QSignalSpy requested(page.get(), &frm_firmware_upgrade::upgrade_requested);
    shell_test::message_box_answerer boxes;
    start_button()->click();
    QCOMPARE(boxes.seen, QStringList{QStringLiteral("提示|未检测到已连接的设备。")});
    QCOMPARE(log_lines(page.get()), before);
    QVERIFY(requested.isEmpty());
    QVERIFY(start_button()->isEnabled());
  }

  // Runs before the driver is installed on this program's machine.
  void a_failed_driver_installation_warns_and_keeps_the_package() {
    const QString exit_code_file = QString::fromUtf8(compat_root()) + "/pnputil/exit_code";
    QVERIFY(write_text(exit_code_file, "1\n"));  // pnputil refuses before doing anything
    choose(package({"exit 0"}));
    QSignalSpy requested(page.get(), &frm_firmware_upgrade::upgrade_requested);
    shell_test::message_box_answerer boxes;
    start_button()->click();
    // The driver lines begin at index 2; the next test compares the full log, with the device name
    // at 0 and the serial number at 1.
    QCOMPARE(log_lines(page.get()).mid(2), (QStringList{QStringLiteral("正在安装升级驱动..."),
                                                        QStringLiteral("升级驱动安装失败。驱动安装失败（退出码 1）")}));
    QCOMPARE(boxes.seen,
             QStringList{QStringLiteral("提示|升级驱动安装失败，请检查权限后重试。\n驱动安装失败（退出码 1）")});
    QVERIFY(requested.isEmpty());
    QVERIFY(start_button()->isEnabled());
    QCOMPARE(child<QLabel>(page.get(), "lblDriverStatusValue")->text(), QStringLiteral("未安装"));
    // Left in place, this file would make the installation in the next test fail too.
    QVERIFY(QFile::remove(exit_code_file));
  }

  // The first upgrade of this program's machine installs the driver from the program folder; the
  // following ones find it installed. Runs before the tests that expect it installed.
  void the_driver_is_installed_from_the_program_folder_then_the_camera_is_released_and_the_tool_runs() {
    plug_burn_mode_node();
    // The plugged node alone does not count as an installed driver.
    QCOMPARE(child<QLabel>(page.get(), "lblDriverStatusValue")->text(), QStringLiteral("未安装"));
    const QString pkg = package({"post 1", "post 3", "post 51", "post 99", "post 100", "exit 0"});
    choose(pkg);
    QSignalSpy requested(page.get(), &frm_firmware_upgrade::upgrade_requested);
    QSignalSpy finished(page.get(), &frm_firmware_upgrade::upgrade_finished);
    start_button()->click();
    // The whole log is compared: the opening notice and the package path are gone, so a start
    // begins the log anew.
    QCOMPARE(log_lines(page.get()),
             (QStringList{QStringLiteral("设备名称：") + camera_name, QStringLiteral("设备序列号：") + camera_serial,
                          QStringLiteral("正在安装升级驱动..."), QStringLiteral("升级驱动安装完成。"),
                          QStringLiteral("正在释放设备...")}));
    QCOMPARE(child<QLabel>(page.get(), "lblDriverStatusValue")->text(), QStringLiteral("已安装"));
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.first().at(0).toString(), pkg);
    QVERIFY(!select_button()->isEnabled());
    QVERIFY(!start_button()->isEnabled());
    QCOMPARE(start_button()->text(), QStringLiteral("升级中..."));
    QVERIFY2(!page->is_upgrading(), "the tool does not run before the camera is released");

    // The test plays the manager's part here. The page holds the upgrade back until this signal,
    // which is why the state in between can be checked without a race.
    emit manager->camera_release_finished();
    QVERIFY(page->is_upgrading());
    QVERIFY(finished.wait(15000));
    QCOMPARE(finished.first().at(0).toBool(), true);
    // Skips the five lines checked above. The 0% line comes from the runner before any step. Step
    // 51 gives 10 + (51 - 4) * 80 / 94 = 50%. Step 100 adds no line of its own; the 100% line
    // comes with exit code 0.
    QCOMPARE(log_lines(page.get()).mid(5),
             (QStringList{QStringLiteral("正在初始化环境... 0%"), QStringLiteral("正在启动设备... 2%"),
                          QStringLiteral("正在擦除 Flash... 10%"), QStringLiteral("正在烧写固件... 50%"),
                          QStringLiteral("正在校验固件... 95%"), QStringLiteral("设备升级完成 100%"),
                          QStringLiteral("设备升级成功！！！")}));
    // A package must be chosen again.
    QVERIFY(select_button()->isEnabled());
    QVERIFY(!start_button()->isEnabled());
    QCOMPARE(start_button()->text(), QStringLiteral("设备升级"));
    QVERIFY(!page->is_upgrading());
  }

  void with_the_driver_present_three_lines_precede_the_release_and_a_failure_shows_the_runner_text() {
    QCOMPARE(child<QLabel>(page.get(), "lblDriverStatusValue")->text(), QStringLiteral("已安装"));
    choose(package({"post 2", "exit 32"}));
    QSignalSpy finished(page.get(), &frm_firmware_upgrade::upgrade_finished);
    // The driver was installed by the preceding test, so no installation lines appear this time.
    start_button()->click();
    QCOMPARE(log_lines(page.get()),
             (QStringList{QStringLiteral("设备名称：") + camera_name, QStringLiteral("设备序列号：") + camera_serial,
                          QStringLiteral("正在释放设备...")}));
    emit manager->camera_release_finished();
    QVERIFY(finished.wait(15000));
    QCOMPARE(finished.first().at(0).toBool(), false);
    // The runner's text, then what became of the camera and what to do.
    QCOMPARE(log_lines(page.get()).mid(log_lines(page.get()).size() - 2),
             (QStringList{QStringLiteral("升级失败：烧写工具执行失败（退出码 32）"),
                          QStringLiteral("烧写失败，固件包可能已损坏，设备仍处于升级模式：请拔下设备后重新插入，"
                                         "再用完好的固件包重新升级。")}));
    // Once the tool has run, the package must be chosen again even after a failure, whereas a
    // failed driver installation keeps it.
    QVERIFY(!start_button()->isEnabled());
    // A later release starts nothing.
    emit manager->camera_release_finished();
    // The first release used up the pending upgrade, so a second one finds nothing to start.
    QVERIFY(!page->is_upgrading());
    QCOMPARE(finished.count(), 1);
  }

  void a_release_without_a_pending_upgrade_is_ignored() {
    QSignalSpy finished(page.get(), &frm_firmware_upgrade::upgrade_finished);
    emit manager->camera_release_finished();
    QVERIFY(!page->is_upgrading());
    QVERIFY(finished.isEmpty());
  }

  void a_camera_without_a_name_ends_the_upgrade_without_the_tool() {
    // The camera is still present, so the check at the click passes and the missing name shows
    // only after the release.
    set_camera(QString());
    choose(package({"exit 0"}));
    QSignalSpy finished(page.get(), &frm_firmware_upgrade::upgrade_finished);
    QSignalSpy progress(page->findChild<tarnbolt_runner *>(), &tarnbolt_runner::progress);
    start_button()->click();
    emit manager->camera_release_finished();
    // No waiting is needed: without a process to start, the failure is reported while the release
    // signal is still being handled.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).toBool(), false);
    QCOMPARE(log_lines(page.get()).last(), QStringLiteral("升级失败：未获取到设备名称"));
    // A started runner reports 0% first, so an empty spy proves that it never began.
    QVERIFY2(progress.isEmpty(), "the runner was not started");
    QVERIFY(select_button()->isEnabled());
    QVERIFY(!start_button()->isEnabled());
  }
};

SUITE_QTEST_MAIN(firmware_upgrade_page_test)
#include "firmware_upgrade_page_test.moc"
