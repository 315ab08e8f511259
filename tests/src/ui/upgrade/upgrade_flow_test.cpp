// Whole firmware upgrades as a user meets them, under Xvfb: the main window over the real camera
// core and the device host's stock sample scenario (its C614 carries the update control on the
// extension unit at node 2), the settings window's upgrade page, a package made by pkgtool at test time,
// the real burning tool from the program folder's Tool/upgrade, the driver hosted by the device
// host and the simulated burn-mode device. Pictures of the page during the burn go to artifacts/.
#include <QFile>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <compat/compat.h>
#include <compat/devhost.h>
#include <pkgtool_lib.h>

#include <signal.h>

#include <dirent.h>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "burn_test_package.h"
#include "devhost/host_process.h"
#include "frm_firmware_upgrade.h"
#include "frm_main.h"
#include "frm_settings.h"
#include "input_events.h"
#include "modal_driver.h"
#include "platform/windows/controls/win_hal_registration.h"
#include "qtest_main.h"
#include "register_resources.h"
#include "shell_test_support.h"
#include "tarnbolt_runner.h"
#include "viewmodels/camera_view_model.h"
#include "xvfb_display.h"

namespace {

xvfb_display display;

const QString camera_name = QStringLiteral("VelkCam C614");
const QString success_text = QStringLiteral("设备升级成功！！！");
const QString burn_failed = QStringLiteral("升级失败：烧写工具执行失败（退出码 32）");
const QString close_refused = QStringLiteral("提示|固件升级进行中，无法退出程序，请等待升级完成。");
// What the page adds to a failure: what became of the camera and what to do now.
const QString burn_advice =
    QStringLiteral("烧写失败，固件包可能已损坏，设备仍处于升级模式：请拔下设备后重新插入，再用完好的固件包重新升级。");
const QString crash_advice = QStringLiteral("烧写中断，设备可能仍处于升级模式：请拔下设备后重新插入，再重新升级。");
const QString package_advice = QStringLiteral("固件包已损坏或不是有效的固件包，请重新获取固件包后再升级。");
const QString cannot_upgrade = QStringLiteral("未能让设备进入升级模式，此设备无法升级。");
const QString update_unit_guid = QStringLiteral("{6C1D2018-6311-4A2E-BA2C-6890EB334016}");

std::string verb(const std::string &name, const std::string &target, const std::string &payload = "") {
  compat::devhost::reply_s reply;
  if (!compat::devhost::request(name, target, payload, reply) || reply.status != 0) return "";
  return reply.payload;
}

// A main stage that falls silent part of the way through its partitions. Every burn-mode device,
// the main stage's included (a new device after the loader stage), is armed as soon as it is listed
// to fall silent at its second storage write, once the writer stamped the watchdog: the tool waits
// after an arrival before it starts its stage, so a fast burn cannot finish before the silence,
// however the machine is loaded. on_silent gets the device's path once it fell silent.
class silence_at_second_storage_write {
 public:
  explicit silence_at_second_storage_write(std::function<void(const std::string &)> on_silent)
      : on_silent_(std::move(on_silent)) {
    QObject::connect(&poll_, &QTimer::timeout, [this] { look(); });
    poll_.start(2);
  }

 private:
  void look() {
    std::istringstream paths(verb("burn.list", ""));
    for (std::string path; std::getline(paths, path);) {
      const std::string faults = path.empty() ? std::string() : verb("burn.fault", path, "keep=1");
      if (faults.find(" silent=1") != std::string::npos) on_silent_(path);
      if (faults.find("silent_after_writes=-1") != std::string::npos)
        verb("burn.fault", path, "keep=1 silent_after_writes=1");
    }
  }

  std::function<void(const std::string &)> on_silent_;
  QTimer poll_;
};

// A whole firmware: the loader stage and a full, verified burn of the main stage.
burn_test_package::package_s firmware() {
  burn_test_package::package_s spec;
  spec.main_items = true;
  return spec;
}

std::string camera_path_in_host(const QString &name = camera_name) {
  auto state = compat::devhost::read_state();
  if (!state) return {};
  for (const auto &camera : state->cameras)
    if (camera.name == name.toStdString()) return camera.path;
  return {};
}

// The preview window, when one is open.
bool preview_open() {
  for (QWidget *top : QApplication::topLevelWidgets())
    if (top->inherits("frm_preview") && top->isVisible()) return true;
  return false;
}

// Whether the camera list and the current camera show the camera: both do, or neither does.
bool model_shows(camera_view_model *model, const std::string &path) {
  const QString wanted = QString::fromStdString(path);
  bool listed = false;
  for (const auto &camera : model->cameras())
    listed = listed || camera.device_path.compare(wanted, Qt::CaseInsensitive) == 0;
  return listed && model->current_camera_path().compare(wanted, Qt::CaseInsensitive) == 0;
}
bool model_shows_no_camera(camera_view_model *model) {
  return model->cameras().isEmpty() && model->current_camera_path().isEmpty();
}

// The process id of the running tool, found by its image name under the machine root.
pid_t tool_pid() {
  const std::string folder = std::string(compat_root()) + "/processes";
  pid_t found = -1;
  if (DIR *dir = opendir(folder.c_str())) {
    while (dirent *entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.size() < 5 || name.compare(name.size() - 4, 4, ".run") != 0) continue;
      std::ifstream record(folder + "/" + name);
      std::string start, image;
      std::getline(record, start);
      std::getline(record, image);
      if (image == tarnbolt_runner::tool_program) found = static_cast<pid_t>(std::stol(name));
    }
    closedir(dir);
  }
  return found;
}

QStringList log_lines(frm_firmware_upgrade *page) {
  return page->findChild<QPlainTextEdit *>("txtUpgradeLog")->toPlainText().split('\n');
}

// The last two lines of the page's log: the result and what the page adds to it.
QStringList ending(const QStringList &log) { return log.mid(log.size() - 2); }

// The package with one byte of its kernel changed, as a broken download leaves it.
bool damage_kernel(const QString &pkg) {
  pkgtool::bytes bytes;
  pkgtool::package_info info;
  if (!pkgtool::read_file(pkg.toStdString(), bytes) || !pkgtool::read_package(bytes, info, nullptr)) return false;
  for (const auto &item : info.items)
    if (item.name == "kernel") bytes[info.data_base + item.data_offset + item.item_len / 2] ^= 0x01;
  return pkgtool::write_file(pkg.toStdString(), bytes);
}

}  // namespace

class upgrade_flow_test : public QObject {
  Q_OBJECT

  QTemporaryDir home;
  devhost::host_process host;

  struct run_s {
    bool success = false;
    QStringList log;
    QStringList boxes;            // message boxes seen while the upgrade ran
    bool unlocked = false;        // the main window closes again after the upgrade
    qint64 ms = 0;                // from the start button to the page's end of the upgrade
    bool reconnected = false;     // the camera came back and was connected after the upgrade
    bool controls_bound = false;  // ...and its control session opened with the vendor unit's controls
    QString tool_log;
    QString driver_before, driver_after;  // the page's driver status before the start and at the end
  };

  // The device host on a scenario (the stock sample by default) with only `camera` of its cameras
  // plugged.
  bool start_host(const QString &camera = camera_name, const QString &scenario = DEVHOST_SAMPLE_SCENARIO) {
    std::string error;
    if (host.running()) host.stop();
    // The device host keeps the machine's clock, whatever clock the tool is given.
    const QByteArray tool_clock = qgetenv("COMPAT_CLOCK_SCALE");
    qunsetenv("COMPAT_CLOCK_SCALE");
    const bool host_started = host.start(test_support::program_folder(), scenario.toStdString(), error);
    if (!tool_clock.isEmpty()) qputenv("COMPAT_CLOCK_SCALE", tool_clock);
    if (!host_started) {
      qWarning("device host: %s", error.c_str());
      return false;
    }
    auto state = compat::devhost::read_state();
    if (!state) return false;
    for (const auto &other : state->cameras)
      if (other.name != camera.toStdString())
        devhost::run_devhost(test_support::program_folder(), {"--unplug", other.path});
    return true;
  }

  // One upgrade through the windows on the device host's C614 alone. `prepare` runs once the
  // camera is connected (the unit's security state, say); with `pictures`, the settings window is
  // pictured at each progress.
  run_s upgrade(const QString &pkg, const std::function<void(frm_firmware_upgrade *)> &prepare = {},
                const QString &pictures = {}) {
    if (!start_host()) return {};
    frm_main window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return {};
    run_s result = upgrade_in(window, camera_name, pkg, prepare, pictures);
    // Unlocked again: the title bar's close now closes the window without a word.
    shell_test::message_box_answerer after;
    result.unlocked = window.close() && !window.isVisible() && after.seen.isEmpty();
    return result;
  }

  // One upgrade of `camera` from the settings window's upgrade page of a shown main window.
  run_s upgrade_in(frm_main &window, const QString &camera, const QString &pkg,
                   const std::function<void(frm_firmware_upgrade *)> &prepare = {}, const QString &pictures = {}) {
    run_s result;
    auto *model = window.findChild<camera_view_model *>();
    QSignalSpy connected(model, &camera_view_model::camera_connected);
    QSignalSpy session(model, &camera_view_model::control_session_ready);
    if (!QTest::qWaitFor([&] { return model->current_camera_name() == camera && model->is_camera_connected(); },
                         20000)) {
      qWarning("the camera did not connect");
      return result;
    }
    connected.clear();
    if (!session.isEmpty() || session.wait(20000)) session.clear();

    window.findChild<QPushButton *>("btnSettings")->click();
    frm_settings *settings = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
      if (auto *s = qobject_cast<frm_settings *>(top)) settings = s;
    if (!settings) return result;
    settings->findChild<QPushButton *>("navUpgrade")->click();
    auto *page = settings->findChild<frm_firmware_upgrade *>();
    auto *runner = page->findChild<tarnbolt_runner *>();
    if (prepare) prepare(page);

    // The listeners below read this call's locals: they end with it, so that a later upgrade in the
    // same window does not reach a finished call's stack.
    QObject this_call;
    // The tool's own log (its debugger output), shown when an upgrade ends otherwise than expected.
    auto *tool = runner->findChild<QProcess *>();
    QObject::connect(tool, &QProcess::readyReadStandardError, &this_call,
                     [&result, tool] { result.tool_log += QString::fromLocal8Bit(tool->readAllStandardError()); });
    QObject::connect(tool, &QProcess::readyReadStandardOutput, &this_call,
                     [&result, tool] { result.tool_log += QString::fromLocal8Bit(tool->readAllStandardOutput()); });
    int picture = 0;
    QObject::connect(runner, &tarnbolt_runner::progress, &this_call, [&](int percent, const QString &) {
      if (!pictures.isEmpty())
        panel_test::save_picture(
            settings, QStringLiteral("%1_%2_%3").arg(pictures).arg(++picture, 2, 10, QChar('0')).arg(percent));
    });

    {
      panel_test::answer_next<QFileDialog> choose([pkg](QFileDialog *dialog) {
        dialog->selectFile(pkg);
        static_cast<QDialog *>(dialog)->accept();
      });
      page->findChild<QPushButton *>("btnSelectFirmware")->click();
    }
    QSignalSpy finished(page, &frm_firmware_upgrade::upgrade_finished);
    auto *driver_status = page->findChild<QLabel *>("lblDriverStatusValue");
    result.driver_before = driver_status->text();
    shell_test::message_box_answerer boxes;
    QElapsedTimer clock;
    clock.start();
    page->findChild<QPushButton *>("btnStartUpgrade")->click();
    // Locked while the upgrade runs: the title bar's close is refused with a warning.
    if (window.close() || !window.isVisible()) qWarning("the main window closed during the upgrade");
    // A quick failure may have ended the upgrade already, inside the refused close's message box.
    if (finished.isEmpty() && !finished.wait(180000)) {
      qWarning("no end of the upgrade; log:\n%s", qPrintable(log_lines(page).join('\n')));
      return result;
    }
    result.ms = clock.elapsed();
    result.success = finished.first().at(0).toBool();
    result.log = log_lines(page);
    result.driver_after = driver_status->text();
    result.boxes = boxes.seen;
    if (!pictures.isEmpty()) panel_test::save_picture(settings, pictures + QStringLiteral("_end"));
    if (result.success) {
      // 3000 ms later the hot-plug monitor is back and the camera, in its normal mode again, is
      // connected once more.
      result.reconnected =
          connected.wait(30000) && connected.last().at(0).toBool() && model->current_camera_name() == camera;
      result.controls_bound = result.reconnected && (!session.isEmpty() || session.wait(20000)) &&
                              !model->uvc_controls().isEmpty() && model->xu_capabilities().can_read(9);
    }
    qInfo("upgrade of %s with %s: %lld ms, %s; last line: %s", qPrintable(camera),
          qPrintable(QFileInfo(pkg).fileName()), static_cast<long long>(result.ms),
          result.success ? "success" : "failure", qPrintable(result.log.last()));
    return result;
  }

  QString package_file(const QString &name, const burn_test_package::package_s &spec) {
    const QString path = home.path() + "/" + name;
    std::string error;
    if (!burn_test_package::write_package(path.toStdString(), spec, error)) qWarning("package: %s", error.c_str());
    return path;
  }

  // The camera's burn-mode unit made before the camera restarts, so that its chip can be set up.
  static void secure_the_chip(const std::string &camera_path, unsigned version) {
    const std::string path = verb("burn.plug", camera_path, "stage=loader start=0");
    verb("burn.unplug", path);
    verb("burn.setup", camera_path,
         "efuse=1 sec_ver=" + std::to_string(version) +
             " sec_flag=1 sec_hash=" + burn_test_package::hex(burn_test_package::root_hash()));
  }

 private slots:
  void initTestCase() {
    QVERIFY2(display.error().isEmpty(), qPrintable(display.error()));
    register_application_resources();
    platform::register_hal_platform_creators();
    shell_test::use_data_home(home);
    QVERIFY(shell_test::use_cjk_font());
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY(QFile::exists(QCoreApplication::applicationDirPath() + "/Tool/upgrade/Tarnbolt-simple.exe"));
  }
  void cleanupTestCase() {
    if (host.running()) host.stop();
  }

  // With the package the build makes for the sample scenario's C614 ("pkgtool firmware", the
  // same firmware as firmware() here). The first upgrade on the machine installs the burn-mode
  // driver; once the burn-mode device arrived, the driver counts as installed.
  void a_full_upgrade_burns_the_package_and_the_camera_comes_back() {
    const burn_test_package::package_s spec = firmware();
    const QString pkg = QStringLiteral(SAMPLE_FIRMWARE_DIR "/VelkCam_C614.pkg");
    QVERIFY(QFile::exists(pkg));
    std::string camera_path;
    const run_s run = upgrade(
        pkg, [&](frm_firmware_upgrade *) { camera_path = camera_path_in_host(); }, QStringLiteral("upgrade_page"));
    if (!run.success) {
      for (const QString &line : run.tool_log.split('\n')) qWarning("tool: %s", qPrintable(line));
    }
    QVERIFY2(run.success, qPrintable(run.log.join('\n')));
    QVERIFY(run.boxes.contains(close_refused));
    // The log: the camera, the release, then the runner's progress with percentages, then success.
    QCOMPARE(run.log.at(0), QStringLiteral("设备名称：") + camera_name);
    QVERIFY(run.log.contains(QStringLiteral("正在释放设备...")));
    QVERIFY(run.log.contains(QStringLiteral("正在初始化环境... 0%")));
    QVERIFY(run.log.contains(QStringLiteral("正在启动设备... 2%")));
    QVERIFY(run.log.contains(QStringLiteral("正在擦除 Flash... 10%")));
    QVERIFY(run.log.filter(QRegularExpression(QStringLiteral("^正在烧写固件... \\d+%$"))).size() >= 3);
    QVERIFY(run.log.contains(QStringLiteral("正在校验固件... 95%")));
    QCOMPARE(run.log.mid(run.log.size() - 2), (QStringList{QStringLiteral("设备升级完成 100%"), success_text}));
    QCOMPARE(run.driver_before, QStringLiteral("未安装"));
    QVERIFY(run.log.contains(QStringLiteral("正在安装升级驱动...")));
    QCOMPARE(run.driver_after, QStringLiteral("已安装"));
    QVERIFY(run.reconnected);
    QVERIFY(run.controls_bound);
    QVERIFY(run.unlocked);
    // The simulated device's storage holds the package's images.
    for (const auto &part : burn_test_package::partitions(spec)) {
      if (!part.with_image) continue;
      const auto image = burn_test_package::partition_image(spec, part.name);
      const std::string stored =
          verb("burn.peek", camera_path,
               "3 " + std::to_string(part.start_sector * 512) + " " + std::to_string(image.size()));
      QVERIFY2(stored == std::string(image.begin(), image.end()), part.name);
    }
  }

  void a_file_that_is_no_package_ends_with_the_package_error() {
    const QString pkg = home.path() + "/wrong.pkg";
    QFile file(pkg);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    const run_s run = upgrade(pkg);
    QVERIFY(!run.success);
    QCOMPARE(ending(run.log), (QStringList{QStringLiteral("升级失败：pkg 包错误（退出码 1001）"), package_advice}));
    QVERIFY(run.unlocked);
  }

  void a_package_whose_signature_fails_on_a_secured_chip_is_refused() {
    burn_test_package::package_s spec = firmware();
    spec.secure = true;
    spec.firm_ver = 6;
    const QString pkg = package_file("tampered.pkg", spec);
    // One byte of the kernel's data changed after signing.
    pkgtool::bytes bytes;
    pkgtool::package_info info;
    QVERIFY(pkgtool::read_file(pkg.toStdString(), bytes));
    QVERIFY(pkgtool::read_package(bytes, info, nullptr));
    for (const auto &item : info.items)
      if (item.name == "kernel") bytes[info.data_base + item.data_offset + item.item_len / 2] ^= 0x01;
    QVERIFY(pkgtool::write_file(pkg.toStdString(), bytes));
    const run_s run = upgrade(pkg, [](frm_firmware_upgrade *) { secure_the_chip(camera_path_in_host(), 5); });
    QVERIFY(!run.success);
    QCOMPARE(ending(run.log), (QStringList{burn_failed, burn_advice}));
    QVERIFY2(run.tool_log.contains("RSA verify pkg fail"), qPrintable(run.tool_log.right(2000)));
    QVERIFY(run.unlocked);
  }

  void an_older_package_is_refused_by_the_chips_anti_rollback() {
    burn_test_package::package_s spec = firmware();
    spec.secure = true;
    spec.firm_ver = 4;
    const run_s run = upgrade(package_file("older.pkg", spec),
                              [](frm_firmware_upgrade *) { secure_the_chip(camera_path_in_host(), 5); });
    QVERIFY(!run.success);
    QCOMPARE(ending(run.log), (QStringList{burn_failed, burn_advice}));
    QVERIFY2(run.tool_log.contains("sec_ver_file p0:4 < IC p0:5"), qPrintable(run.tool_log.right(2000)));
    QVERIFY(run.unlocked);
  }

  void a_device_unplugged_during_the_main_stage_fails_the_burn() {
    bool pulled = false;
    silence_at_second_storage_write silence([&](const std::string &path) {
      if (!pulled) verb("burn.unplug", path);
      pulled = true;
    });
    const run_s run = upgrade(package_file("firmware.pkg", firmware()));
    QVERIFY(pulled);
    QVERIFY(!run.success);
    QCOMPARE(ending(run.log), (QStringList{burn_failed, burn_advice}));
    QVERIFY(run.unlocked);
  }

  // The engine's watchdog gives up 90 s after the last transfer. The tool, started from here,
  // runs on a clock twenty times as fast (compat reads COMPAT_CLOCK_SCALE when a process starts),
  // so that takes about 4.5 s; this process and the device host keep the machine's clock.
  void a_device_that_stops_answering_in_the_main_stage_is_given_up_by_the_engine_watchdog() {
    bool silenced = false;
    silence_at_second_storage_write silence([&](const std::string &) { silenced = true; });
    qputenv("COMPAT_CLOCK_SCALE", "20");
    const run_s run = upgrade(package_file("firmware.pkg", firmware()));
    qunsetenv("COMPAT_CLOCK_SCALE");
    QVERIFY(silenced);
    QVERIFY(!run.success);
    QCOMPARE(ending(run.log), (QStringList{burn_failed, burn_advice}));
    // The watchdog's transfer error (108); the tool ends on it before the watchdog logs anything more.
    const bool watchdog_error = run.tool_log.contains("DORVAT_ERROR: usbID=2") && run.tool_log.contains("[108]");
    if (!watchdog_error) {
      for (const QString &line : run.tool_log.right(3000).split('\n')) qWarning("tool: %s", qPrintable(line));
    }
    QVERIFY(watchdog_error);
    QVERIFY(run.unlocked);
  }

  void a_tool_ended_by_a_segmentation_fault_reports_the_crash() {
    // The fault comes while the tool waits on a device that fell silent, so the burn cannot end first.
    bool crashed = false;
    silence_at_second_storage_write silence([&](const std::string &) {
      const pid_t pid = crashed ? 0 : tool_pid();
      if (pid > 0) crashed = kill(pid, SIGSEGV) == 0;
    });
    const run_s run = upgrade(package_file("firmware.pkg", firmware()));
    QVERIFY(crashed);
    QVERIFY(!run.success);
    QCOMPARE(ending(run.log),
             (QStringList{QStringLiteral("升级失败：烧写工具执行崩溃（退出码 3221225477）"), crash_advice}));
    QVERIFY(run.unlocked);
  }

  void a_missing_tool_ends_the_upgrade_with_its_path() {
    QTemporaryDir empty;
    const run_s run = upgrade(package_file("firmware.pkg", firmware()), [&](frm_firmware_upgrade *page) {
      page->findChild<tarnbolt_runner *>()->set_program_folder(empty.path());
    });
    QVERIFY(!run.success);
    QCOMPARE(run.log.last(), QStringLiteral("未找到升级工具: ") + empty.path() + "/Tool/upgrade/Tarnbolt-simple.exe");
    QVERIFY(run.unlocked);
  }

  // The C614 upgraded twice in a row from the same window with the build's package: each restart
  // into burn mode starts its unit afresh. The preview, open at the start, opens again each time.
  void the_c614_upgrades_twice_in_a_row_and_its_preview_reopens() {
    const QString pkg = QStringLiteral(SAMPLE_FIRMWARE_DIR "/VelkCam_C614.pkg");
    QVERIFY(start_host());
    frm_main window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *model = window.findChild<camera_view_model *>();
    QVERIFY(QTest::qWaitFor([&] { return model->is_camera_connected(); }, 20000));
    window.findChild<QPushButton *>("btnPreview")->click();
    QTRY_VERIFY_WITH_TIMEOUT(preview_open(), 10000);
    for (int round = 1; round <= 2; ++round) {
      const run_s run = upgrade_in(window, camera_name, pkg);
      if (!run.success) {
        for (const QString &line : run.tool_log.right(3000).split('\n')) qWarning("tool: %s", qPrintable(line));
      }
      QVERIFY2(run.success, qPrintable(QStringLiteral("round %1:\n").arg(round) + run.log.join('\n')));
      QCOMPARE(run.log.last(), success_text);
      QVERIFY(run.boxes.contains(close_refused));
      QVERIFY(run.reconnected);
      QTRY_VERIFY_WITH_TIMEOUT(preview_open(), 20000);
    }
    shell_test::message_box_answerer after;
    QVERIFY(window.close() && after.seen.isEmpty());
  }

  // The B717 and the D473 carry the update unit too, and each upgrades with its package.
  void every_sample_camera_upgrades_with_its_package_data() {
    QTest::addColumn<QString>("camera");
    QTest::newRow("B717") << QStringLiteral("VelkCam B717");
    QTest::newRow("D473") << QStringLiteral("VelkCam D473");
  }
  void every_sample_camera_upgrades_with_its_package() {
    QFETCH(QString, camera);
    const QString pkg = QStringLiteral(SAMPLE_FIRMWARE_DIR "/VelkCam_%1.pkg").arg(camera.section(' ', 1));
    QVERIFY(QFile::exists(pkg));
    QVERIFY(start_host(camera));
    frm_main window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const run_s run = upgrade_in(window, camera, pkg);
    if (!run.success) {
      for (const QString &line : run.tool_log.right(3000).split('\n')) qWarning("tool: %s", qPrintable(line));
    }
    QVERIFY2(run.success, qPrintable(run.log.join('\n')));
    QCOMPARE(run.log.last(), success_text);
    QVERIFY(run.reconnected);
  }

  // A C614 whose firmware lacks the update unit: the tool gives up at once with the code of a
  // device it cannot open, the page says the camera cannot be upgraded, and the camera, which
  // never left, is still the current one.
  void a_camera_without_the_update_unit_cannot_be_upgraded() {
    QFile sample(QStringLiteral(DEVHOST_SAMPLE_SCENARIO));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    QJsonObject scenario = QJsonDocument::fromJson(sample.readAll()).object();
    QJsonArray cameras = scenario["cameras"].toArray();
    QJsonObject c614 = cameras[0].toObject();
    QCOMPARE(c614["name"].toString(), camera_name);
    QJsonArray units;
    for (const auto &unit : c614["extension_units"].toArray())
      if (unit.toObject()["guid"].toString() != update_unit_guid) units.append(unit);
    c614["extension_units"] = units;
    cameras[0] = c614;
    scenario["cameras"] = cameras;
    const QString without = home.path() + "/without_update_unit.json";
    QFile out(without);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(scenario).toJson());
    out.close();

    QVERIFY(start_host(camera_name, without));
    frm_main window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const std::string path = camera_path_in_host();
    const run_s run = upgrade_in(window, camera_name, QStringLiteral(SAMPLE_FIRMWARE_DIR "/VelkCam_C614.pkg"));
    QVERIFY(!run.success);
    QCOMPARE(ending(run.log),
             (QStringList{QStringLiteral("升级失败：打开 UVC 设备失败（退出码 1003）"), cannot_upgrade}));
    QVERIFY2(run.tool_log.contains("has no update extension unit"), qPrintable(run.tool_log.right(2000)));
    auto *model = window.findChild<camera_view_model *>();
    QTRY_VERIFY_WITH_TIMEOUT(model_shows(model, path), 20000);
  }

  // A package with one byte changed fails the burn and leaves the camera in burn mode: the page
  // says so and what to do, and the camera list and the current camera are empty, as nothing
  // else is plugged. The user unplugs the camera and plugs it in again, and the good package
  // then upgrades it.
  void a_damaged_package_fails_and_after_a_replug_the_good_one_upgrades() {
    const QString damaged = package_file("damaged.pkg", firmware());
    QVERIFY(damage_kernel(damaged));
    QVERIFY(start_host());
    frm_main window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *model = window.findChild<camera_view_model *>();
    const std::string path = camera_path_in_host();
    QVERIFY(!path.empty());

    const run_s failed = upgrade_in(window, camera_name, damaged);
    QVERIFY(!failed.success);
    QCOMPARE(ending(failed.log), (QStringList{burn_failed, burn_advice}));
    QTRY_VERIFY_WITH_TIMEOUT(model_shows_no_camera(model), 20000);
    frm_firmware_upgrade *page = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
      if (auto *settings = qobject_cast<frm_settings *>(top)) page = settings->findChild<frm_firmware_upgrade *>();
    QVERIFY(page);
    QTRY_COMPARE_WITH_TIMEOUT(page->findChild<QLabel *>("lblDeviceNameValue")->text(), QStringLiteral("未连接"), 10000);

    // The replug: the burn-mode device leaves, and the camera starts again in its normal mode.
    std::istringstream burn_paths(verb("burn.list", ""));
    for (std::string burn_path; std::getline(burn_paths, burn_path);)
      if (!burn_path.empty()) verb("burn.unplug", burn_path);
    QVERIFY(verb("burn.list", "").empty());
    compat::devhost::reply_s reply;
    QVERIFY(compat::devhost::request("plug", path, "", reply) && reply.status == 0);

    const run_s retried = upgrade_in(window, camera_name, QStringLiteral(SAMPLE_FIRMWARE_DIR "/VelkCam_C614.pkg"));
    if (!retried.success) {
      for (const QString &line : retried.tool_log.right(3000).split('\n')) qWarning("tool: %s", qPrintable(line));
    }
    QVERIFY2(retried.success, qPrintable(retried.log.join('\n')));
    QCOMPARE(retried.log.last(), success_text);
    QVERIFY(retried.reconnected);
  }
};

SUITE_QTEST_MAIN(upgrade_flow_test)
#include "upgrade_flow_test.moc"
