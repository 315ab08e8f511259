// The burning-tool runner with a stand-in tool (fake_burn_tool.cpp) in a program folder of the
// test's own: real processes, the hidden host window found by its title, progress posts, exit
// codes as the platform reports them, the staging folder, the watchdog and taskkill.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <compat/processes.h>

#include "logger/logger.h"
#include "qtest_main.h"
#include "shell_test_support.h"
#include "tarnbolt_runner.h"

namespace {

const QString init_text = QStringLiteral("正在初始化环境...");
const QString done_text = QStringLiteral("设备升级完成");

QString read_text(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

bool write_text(const QString &path, const QString &text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0;
}

// Progress as "percent status" lines, finished as "ok|message" or "failed|message".
QStringList progress_of(const QSignalSpy &spy) {
  QStringList out;
  for (const auto &args : spy) out << QString::number(args.at(0).toInt()) + " " + args.at(1).toString();
  return out;
}
QStringList finished_of(const QSignalSpy &spy) {
  QStringList out;
  for (const auto &args : spy) out << (args.at(0).toBool() ? "ok|" : "failed|") + args.at(1).toString();
  return out;
}

// A gate the stand-in waits at ("wait PATH") until the test opens it. It opens by itself when the
// test's function ends, so a check that fails before the release leaves no tool waiting.
class gate_s {
 public:
  explicit gate_s(QString path) : path_(std::move(path)) {}
  ~gate_s() { release(); }
  gate_s(const gate_s &) = delete;
  gate_s &operator=(const gate_s &) = delete;

  const QString &path() const { return path_; }
  // Opens the gate whether or not the tool is at it yet; never blocks.
  void release() {
    if (released_) return;
    released_ = true;
    write_text(path_, "open");
  }

 private:
  QString path_;
  bool released_ = false;
};

// The watchdog of a runner: its one single-shot timer.
QTimer *watchdog_of(const tarnbolt_runner &runner) {
  for (QTimer *timer : runner.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
    if (timer->isSingleShot()) return timer;
  return nullptr;
}

// The program log from the moment this object was made (the log is started once per process,
// into a folder of the test's own).
class log_capture {
 public:
  log_capture() : offset_(content().size()) {}
  QString taken() const {
    logger::flush();
    return content().mid(offset_);
  }

 private:
  static QString folder() {
    static const QString dir = [] {
      static QTemporaryDir logs;
      logger::init_logger({"runner", logs.path().toStdString(), 0, false, true, 1});
      return logs.path();
    }();
    return dir;
  }
  static QString content() {
    QString all;
    for (const QFileInfo &file : QDir(folder()).entryInfoList(QDir::Files, QDir::Name))
      all += read_text(file.filePath());
    return all;
  }
  qsizetype offset_;
};

}  // namespace

class tarnbolt_runner_test : public QObject {
  Q_OBJECT

  QTemporaryDir home;
  QString app;      // the program folder the runner takes the tool from
  QString staging;  // where it stages it
  int scripts = 0;

  // A "package" that tells the stand-in what to do.
  QString script(const QStringList &lines) {
    const QString path = home.path() + QStringLiteral("/script_%1.pkg").arg(++scripts);
    write_text(path, lines.join('\n') + '\n');
    return path;
  }
  // A closed gate for the stand-in's "wait".
  QString gate_path() { return home.path() + QStringLiteral("/gate_%1").arg(++scripts); }
  void install_tool(const QString &folder) {
    QDir().mkpath(folder + "/Tool/upgrade");
    QFile::remove(folder + "/Tool/upgrade/Tarnbolt-simple.exe");
    QVERIFY(QFile::copy(QStringLiteral(FAKE_BURN_TOOL), folder + "/Tool/upgrade/Tarnbolt-simple.exe"));
  }
  // Runs one upgrade to its end and returns the runner's signals.
  struct run_s {
    QStringList progress;
    QStringList finished;
  };
  run_s run(const QStringList &lines, int timeout_ms = 20000) {
    tarnbolt_runner runner;
    runner.set_program_folder(app);
    QSignalSpy progress(&runner, &tarnbolt_runner::progress);
    QSignalSpy finished(&runner, &tarnbolt_runner::finished);
    if (!runner.start(QStringLiteral("VelkCam C614"), script(lines)))
      return {progress_of(progress), finished_of(finished)};
    if (finished.isEmpty()) finished.wait(timeout_ms);
    if (!QTest::qWaitFor([&] { return !runner.is_running(); }, timeout_ms)) qWarning("the tool still runs");
    return {progress_of(progress), finished_of(finished)};
  }

 private slots:
  void initTestCase() {
    shell_test::use_data_home(home);
    app = home.path() + QStringLiteral("/app");
    staging = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/VelkClient/Tool/upgrade";
    install_tool(app);
    QVERIFY(write_text(app + "/Tool/upgrade/modules/unirun.dll", "module"));
    QVERIFY(write_text(app + "/Tool/upgrade/.hidden", "hidden"));
  }

  void progress_steps_become_percentages_and_texts_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("expected");  // empty: no progress signal
    const QString starting = QStringLiteral("正在启动设备..."), erasing = QStringLiteral("正在擦除 Flash..."),
                  burning = QStringLiteral("正在烧写固件..."), checking = QStringLiteral("正在校验固件...");
    const struct {
      int step;
      QString expected;
    } table[] = {{-5, "1 " + starting}, {0, "1 " + starting},  {1, "2 " + starting},  {2, "3 " + starting},
                 {3, "10 " + erasing},  {4, "10 " + burning},  {10, "15 " + burning}, {16, "20 " + burning},
                 {51, "50 " + burning}, {97, "89 " + burning}, {98, "90 " + burning}, {99, "95 " + checking},
                 {100, QString()},      {250, QString()}};
    for (const auto &row : table) QTest::addRow("step %d", row.step) << row.step << row.expected;
  }
  void progress_steps_become_percentages_and_texts() {
    QFETCH(int, step);
    QFETCH(QString, expected);
    tarnbolt_runner runner;
    runner.set_program_folder(app);
    QTimer *watchdog = watchdog_of(runner);
    QVERIFY(watchdog);
    QSignalSpy progress(&runner, &tarnbolt_runner::progress);
    QSignalSpy finished(&runner, &tarnbolt_runner::finished);
    gate_s wait(gate_path());
    QVERIFY(runner.start(QStringLiteral("VelkCam C614"),
                         script({QStringLiteral("post %1").arg(step), "wait " + wait.path(), "exit 0"})));
    QVERIFY(watchdog->isActive());
    // The tool waits at the gate after its message, so only the message can stop the watchdog:
    // even a step with nothing to show ends the watchdog's part.
    QTRY_VERIFY_WITH_TIMEOUT(!watchdog->isActive(), 20000);
    const QStringList shown =
        expected.isEmpty() ? QStringList{"0 " + init_text} : QStringList{"0 " + init_text, expected};
    QCOMPARE(progress_of(progress), shown);
    QVERIFY(finished.isEmpty());
    wait.release();
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished_of(finished), QStringList{"ok|" + done_text});
    QCOMPARE(progress_of(progress).last(), "100 " + done_text);
  }

  void exit_codes_become_result_texts_data() {
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("expected");
    const auto failed = [](const char *text, const char *code) {
      return QStringLiteral("failed|升级失败：%1（退出码 %2）").arg(QString::fromUtf8(text), QLatin1String(code));
    };
    QTest::addRow("0 succeeds") << "exit 0"
                                << "ok|" + done_text;
    QTest::addRow("1") << "exit 1" << failed("进程退出", "1");
    QTest::addRow("2") << "exit 2" << failed("进程被关闭", "2");
    QTest::addRow("32") << "exit 32" << failed("烧写工具执行失败", "32");
    QTest::addRow("1000") << "exit 1000" << failed("参数错误", "1000");
    QTest::addRow("1001") << "exit 1001" << failed("pkg 包错误", "1001");
    QTest::addRow("1002") << "exit 1002" << failed("烧写工具正在运行", "1002");
    QTest::addRow("1003") << "exit 1003" << failed("打开 UVC 设备失败", "1003");
    QTest::addRow("7") << "exit 7" << failed("未知错误", "7");
    QTest::addRow("0xC0000005 reported") << "exit 3221225477" << failed("烧写工具执行崩溃", "3221225477");
    QTest::addRow("segmentation fault") << "crash" << failed("烧写工具执行崩溃", "3221225477");
  }
  void exit_codes_become_result_texts() {
    QFETCH(QString, ending);
    QFETCH(QString, expected);
    const run_s result = run({QStringLiteral("post 50"), ending});
    QCOMPARE(result.finished, QStringList{expected});
    QCOMPARE(result.progress.first(), "0 " + init_text);
    if (expected.startsWith("ok|"))
      QCOMPARE(result.progress.last(), "100 " + done_text);
    else
      QVERIFY(!result.progress.join('\n').contains(done_text));
  }

  void exit_code_texts_cover_every_listed_code() {
    QCOMPARE(tarnbolt_runner::exit_code_text(0), QStringLiteral("执行成功"));
    QCOMPARE(tarnbolt_runner::exit_code_text(0xC0000005u), QStringLiteral("烧写工具执行崩溃"));
    QCOMPARE(tarnbolt_runner::exit_code_text(0xC0000006u), QStringLiteral("未知错误"));
  }

  void a_success_without_a_main_stage_step_leaves_a_warning() {
    log_capture quiet;
    QCOMPARE(run({"post 1", "post 2", "exit 0"}).finished, QStringList{"ok|" + done_text});
    const QString warned = quiet.taken();
    QVERIFY2(warned.contains("tool ended with 0 but reported no main-stage step (last step 2)"), qPrintable(warned));

    log_capture normal;
    QCOMPARE(run({"post 1", "post 3", "post 100", "exit 0"}).finished, QStringList{"ok|" + done_text});
    QVERIFY(!normal.taken().contains("no main-stage step"));
  }

  void the_tool_is_staged_and_started_with_the_host_title_the_device_and_the_package() {
    // Left over from an earlier run: must be gone after the staging.
    QVERIFY(write_text(staging + "/stale.txt", "stale"));
    const QString args = home.path() + "/args.txt";
    const QString package = script({"args " + args, "exit 0"});
    tarnbolt_runner runner;
    runner.set_program_folder(app);
    QSignalSpy finished(&runner, &tarnbolt_runner::finished);
    QVERIFY(runner.start(QStringLiteral("VelkCam C614"), package));
    QVERIFY(finished.wait(20000));
    QCOMPARE(read_text(args).split('\n', Qt::SkipEmptyParts),
             (QStringList{staging + "/Tarnbolt-simple.exe", "vistorcam_tarnbolt_host", "VelkCam C614", package}));
    QVERIFY(!QFile::exists(staging + "/stale.txt"));
    QCOMPARE(read_text(staging + "/modules/unirun.dll"), QStringLiteral("module"));
    QVERIFY2(!QFile::exists(staging + "/.hidden"), "hidden entries are not copied");
  }

  void a_missing_tool_is_the_only_signal_and_starts_no_watchdog() {
    QTemporaryDir empty;
    tarnbolt_runner runner;
    runner.set_program_folder(empty.path());
    runner.set_watchdog_interval(50);
    QSignalSpy progress(&runner, &tarnbolt_runner::progress);
    QSignalSpy finished(&runner, &tarnbolt_runner::finished);
    QVERIFY(!runner.start(QStringLiteral("VelkCam C614"), script({"exit 0"})));
    QCOMPARE(finished_of(finished),
             QStringList{"failed|未找到升级工具: " + empty.path() + "/Tool/upgrade/Tarnbolt-simple.exe"});
    QVERIFY(!watchdog_of(runner)->isActive());
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 1);
    QVERIFY(progress.isEmpty());
  }

  void a_staging_copy_that_fails_names_the_staging_folder() {
    QTemporaryDir other;
    install_tool(other.path());
    QVERIFY(write_text(other.path() + "/Tool/upgrade/sub/a.bin", "a"));
    // The staging folder's parent is a file: nothing can be copied there.
    const QString tool_root = QFileInfo(staging).absolutePath();
    QDir(tool_root).removeRecursively();
    QVERIFY(write_text(tool_root, "not a folder"));
    tarnbolt_runner runner;
    runner.set_program_folder(other.path());
    runner.set_watchdog_interval(50);
    QSignalSpy finished(&runner, &tarnbolt_runner::finished);
    QVERIFY(!runner.start(QStringLiteral("VelkCam C614"), script({"exit 0"})));
    QCOMPARE(finished_of(finished), QStringList{"failed|未找到升级工具: " + staging});
    QVERIFY(!watchdog_of(runner)->isActive());
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 1);
    QFile::remove(tool_root);
  }

  void a_start_while_the_tool_runs_is_refused_without_a_signal() {
    tarnbolt_runner runner;
    runner.set_program_folder(app);
    QSignalSpy progress(&runner, &tarnbolt_runner::progress);
    QSignalSpy finished(&runner, &tarnbolt_runner::finished);
    gate_s wait(gate_path());
    QVERIFY(runner.start(QStringLiteral("VelkCam C614"), script({"post 5", "wait " + wait.path(), "exit 0"})));
    QTRY_COMPARE_WITH_TIMEOUT(progress.count(), 2, 20000);
    QVERIFY(runner.is_running());
    QVERIFY(!runner.start(QStringLiteral("VelkCam C614"), script({"exit 1"})));
    QCOMPARE(progress.count(), 2);
    QVERIFY(finished.isEmpty());
    QVERIFY(runner.is_running());
    wait.release();
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished_of(finished), QStringList{"ok|" + done_text});
  }

  void a_check_that_fails_before_the_release_leaves_no_tool_waiting() {
    tarnbolt_runner runner;
    runner.set_program_folder(app);
    QSignalSpy finished(&runner, &tarnbolt_runner::finished);
    // A test function that returns early, as a failed check does, without releasing its gate.
    [&] {
      gate_s wait(gate_path());
      QVERIFY(runner.start(QStringLiteral("VelkCam C614"), script({"post 5", "wait " + wait.path(), "exit 0"})));
    }();
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished_of(finished), QStringList{"ok|" + done_text});
  }

  void a_silent_tool_is_ended_by_the_watchdog_with_one_signal() {
    log_capture log;
    tarnbolt_runner runner;
    runner.set_program_folder(app);
    runner.set_watchdog_interval(300);
    QSignalSpy finished(&runner, &tarnbolt_runner::finished);
    QVERIFY(runner.start(QStringLiteral("VelkCam C614"), script({"hang"})));
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished_of(finished), QStringList{"failed|升级超时：烧写工具无响应，请检查设备后重试"});
    QTRY_VERIFY_WITH_TIMEOUT(!runner.is_running(), 20000);
    QVERIFY(!watchdog_of(runner)->isActive());
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 1);
    // The kill's end is the runner's own doing: logged as such, with no exit code of the tool.
    const QString logged = log.taken();
    QVERIFY2(logged.contains("tool ended by the application"), qPrintable(logged));
    QVERIFY2(!logged.contains("exit code"), qPrintable(logged));
    QCOMPARE(runner.tool_exit_code(), 0u);
  }

  void a_tool_that_cannot_be_launched_fails_once() {
    QTemporaryDir other;
    QVERIFY(write_text(other.path() + "/Tool/upgrade/Tarnbolt-simple.exe", "not a program"));
    tarnbolt_runner runner;
    runner.set_program_folder(other.path());
    runner.set_watchdog_interval(300);
    QSignalSpy finished(&runner, &tarnbolt_runner::finished);
    runner.start(QStringLiteral("VelkCam C614"), script({"exit 0"}));
    if (finished.isEmpty()) QVERIFY(finished.wait(20000));
    QCOMPARE(finished_of(finished), QStringList{QStringLiteral("failed|烧写工具启动失败")});
    // The watchdog keeps running after the failed start; when it expires it finds the run ended.
    QTRY_VERIFY_WITH_TIMEOUT(!watchdog_of(runner)->isActive(), 20000);
    QCOMPARE(finished.count(), 1);
  }

  void running_copies_of_the_tool_are_ended_with_taskkill_before_the_start() {
    // A copy of the tool left running from elsewhere (its image name is what taskkill matches).
    QTemporaryDir elsewhere;
    install_tool(elsewhere.path());
    QProcess leftover;
    const QString up = home.path() + "/leftover_up.txt";
    leftover.start(elsewhere.path() + "/Tool/upgrade/Tarnbolt-simple.exe",
                   {"vistorcam_tarnbolt_host", "VelkCam C614", script({"args " + up, "hang"})});
    QVERIFY(leftover.waitForStarted(20000));
    const qint64 leftover_pid = leftover.processId();
    // Its main runs: it has made itself known under the machine root.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(up), 20000);

    QCOMPARE(run({"exit 0"}).finished, QStringList{"ok|" + done_text});
    QTRY_COMPARE_WITH_TIMEOUT(leftover.state(), QProcess::NotRunning, 20000);
    DWORD code = 0;
    QVERIFY(compat_take_exit_code(static_cast<DWORD>(leftover_pid), &code));
    QCOMPARE(code, DWORD{1});  // the platform's forced end
  }

  void a_second_run_gets_a_new_host_window_under_the_same_title() {
    tarnbolt_runner runner;
    runner.set_program_folder(app);
    QSignalSpy progress(&runner, &tarnbolt_runner::progress);
    QSignalSpy finished(&runner, &tarnbolt_runner::finished);
    for (int step : {20, 60}) {
      QVERIFY(runner.start(QStringLiteral("VelkCam C614"), script({QStringLiteral("post %1").arg(step), "exit 0"})));
      QVERIFY(finished.wait(20000));
      QTRY_VERIFY_WITH_TIMEOUT(
          progress_of(progress).contains(QStringLiteral("%1 正在烧写固件...").arg(10 + (step - 4) * 80 / 94)), 20000);
    }
    QCOMPARE(finished.count(), 2);
  }

  void destroying_the_runner_ends_the_tool() {
    auto *runner = new tarnbolt_runner;
    runner->set_program_folder(app);
    const QString args = home.path() + "/hang_args.txt";
    QVERIFY(runner->start(QStringLiteral("VelkCam C614"), script({"args " + args, "hang"})));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(args), 20000);
    delete runner;
    // The tool is gone when the runner is: no process of its image is left, taskkill finds none.
    QProcess taskkill;
    taskkill.start(QCoreApplication::applicationDirPath() + "/taskkill.exe", {"/f", "/im", "Tarnbolt-simple.exe"});
    QVERIFY(taskkill.waitForFinished(20000));
    QCOMPARE(taskkill.exitCode(), 128);
  }
};

SUITE_QTEST_MAIN(tarnbolt_runner_test)
#include "tarnbolt_runner_test.moc"
