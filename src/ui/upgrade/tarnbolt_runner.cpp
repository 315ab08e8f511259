#include "tarnbolt_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <functional>

#include <windows.h>
#ifndef Q_OS_WIN
#include <compat/processes.h>
#endif

#include "logger/logger.h"

namespace {

constexpr int taskkill_wait_ms = 3000;
constexpr int destructor_kill_wait_ms = 1000;
constexpr uint access_violation = 0xC0000005u;
const QString tool_folder = QStringLiteral("/Tool/upgrade");
const QString data_folder_name = QStringLiteral("VelkClient");

// The hidden window the tool finds by its title and posts its progress to.
class tarnbolt_msg_window : public QWidget {
 public:
  std::function<void(int)> on_message;

  ~tarnbolt_msg_window() override { on_message = nullptr; }

 protected:
  bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override {
    const MSG *msg = static_cast<const MSG *>(message);
    if (msg && msg->message == static_cast<UINT>(tarnbolt_runner::progress_message)) {
      // The step travels in the low 32 bits of lParam, as a signed value.
      if (on_message) on_message(static_cast<int>(static_cast<quint32>(static_cast<quintptr>(msg->lParam))));
      if (result) *result = 0;
      return true;
    }
    return QWidget::nativeEvent(eventType, message, result);
  }
};

// Neither taskkill nor the tool gets a console window.
void add_no_window_flag(QProcess &process) {
#ifdef Q_OS_WIN
  process.setCreateProcessArgumentsModifier(
      [](QProcess::CreateProcessArguments *arguments) { arguments->flags |= CREATE_NO_WINDOW; });
#else
  (void)process;  // no consoles here
#endif
}

// The platform's own program as the platform finds it: by name on its search path. The
// stand-ins of this build are installed beside the program.
QString system_program(const QString &name) {
#ifdef Q_OS_WIN
  return name;
#else
  const QString file = name + QStringLiteral(".exe");
  QString found = QStandardPaths::findExecutable(file);
  if (found.isEmpty()) found = QStandardPaths::findExecutable(file, {QCoreApplication::applicationDirPath()});
  return found.isEmpty() ? name : found;
#endif
}

// The tool's full 32-bit exit code. On the platform QProcess has it; here the host keeps 8 bits,
// so the code the program reported is taken from compat, and a crash by signal reads as the
// platform's access violation.
uint full_exit_code(qint64 pid, int exit_code, QProcess::ExitStatus status) {
#ifdef Q_OS_WIN
  (void)pid, (void)status;
  return static_cast<uint>(exit_code);
#else
  DWORD code = 0;
  if (pid > 0 && compat_take_exit_code(static_cast<DWORD>(pid), &code)) return code;
  if (status == QProcess::CrashExit) return access_violation;
  return static_cast<uint>(exit_code);
#endif
}

// Asks the tool to leave its full exit code where full_exit_code looks for it.
void ask_for_exit_report(QProcess &process) {
#ifdef Q_OS_WIN
  (void)process;
#else
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("COMPAT_EXIT_REPORT"), QStringLiteral("1"));
  process.setProcessEnvironment(environment);
#endif
}

}  // namespace

tarnbolt_runner::tarnbolt_runner(QObject *parent) : QObject(parent) {
  process = new QProcess(this);
  connect(process, &QProcess::started, this, [this] { tool_pid = process->processId(); });
  connect(process, &QProcess::finished, this, [this](int exit_code, QProcess::ExitStatus status) {
    // The tool posts its last steps just before it ends; they are shown before the result.
    take_waiting_progress();
    on_process_finished(static_cast<int>(full_exit_code(tool_pid, exit_code, status)));
  });
  connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) { on_process_error(error); });
  watchdog = new QTimer(this);
  watchdog->setSingleShot(true);
  watchdog->setInterval(watchdog_ms);
  connect(watchdog, &QTimer::timeout, this, [this] { on_watchdog_timeout(); });
}

tarnbolt_runner::~tarnbolt_runner() {
  watchdog->stop();
  if (process->state() != QProcess::NotRunning) {
    ended_here = true;
    process->kill();
    process->waitForFinished(destructor_kill_wait_ms);
  }
  delete host_window;
}

void tarnbolt_runner::set_watchdog_interval(int ms) {
  watchdog_ms = ms;
  watchdog->setInterval(ms);
}

bool tarnbolt_runner::is_running() const { return process && process->state() != QProcess::NotRunning; }

bool tarnbolt_runner::start(const QString &device_name, const QString &pkg_path) {
  if (process->state() != QProcess::NotRunning) return false;
  ended_code = 0;
  const QString program_dir = program_folder.isEmpty() ? QCoreApplication::applicationDirPath() : program_folder;
  const QString tool = program_dir + tool_folder + "/" + tool_program;
  if (!QFile::exists(tool)) {
    LOGGER_ERROR("tarnbolt_runner: tool not found: {}", tool.toStdString());
    emit finished(false, tr("未找到升级工具: %1").arg(tool));
    return false;
  }
  emit progress(0, tr("正在初始化环境..."));
  finished_emitted = false;
  last_step = 0;
  ended_here = false;
  tool_pid = 0;
  watchdog->start();

  end_running_copies();

  const QString source = program_dir + tool_folder;
  const QString data_folder =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/" + data_folder_name;
  QDir().mkpath(data_folder);
  const QString tool_root = data_folder + "/Tool";
  QDir().mkpath(tool_root);
  const QString staging = tool_root + "/upgrade";
  QDir(staging).removeRecursively();
  if (!copy_dir_recursive(source, staging)) {
    watchdog->stop();
    LOGGER_ERROR("tarnbolt_runner: staging {} -> {} failed", source.toStdString(), staging.toStdString());
    finish_once(false, tr("未找到升级工具: %1").arg(staging));
    return false;
  }

  make_host_window();

  add_no_window_flag(*process);
  ask_for_exit_report(*process);
  const QString staged_tool = staging + "/" + tool_program;
  LOGGER_INFO("tarnbolt_runner: starting {} for \"{}\" with {}", staged_tool.toStdString(), device_name.toStdString(),
              pkg_path.toStdString());
  process->start(staged_tool, {QString::fromLatin1(host_window_title), device_name, pkg_path});
  return true;
}

void tarnbolt_runner::end_running_copies() {
  QProcess taskkill;
  add_no_window_flag(taskkill);
  taskkill.start(system_program(QStringLiteral("taskkill")),
                 {QStringLiteral("/f"), QStringLiteral("/im"), QString::fromLatin1(tool_program)});
  taskkill.waitForFinished(taskkill_wait_ms);
}

void tarnbolt_runner::make_host_window() {
  delete host_window;
  auto *window = new tarnbolt_msg_window;
  window->on_message = [this](int code) { on_host_message(code); };
  window->setWindowTitle(QString::fromLatin1(host_window_title));
  window->setFixedSize(1, 1);
  const WId id = window->winId();  // the native window exists from here on; it is never shown
  if (HWND hwnd = reinterpret_cast<HWND>(id)) {
    const QString title = QString::fromLatin1(host_window_title);
    SetWindowTextW(hwnd, reinterpret_cast<const WCHAR *>(title.utf16()));
  }
  host_window = window;
}

void tarnbolt_runner::take_waiting_progress() {
  if (!host_window) return;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, progress_message, progress_message, PM_REMOVE)) DispatchMessageW(&msg);
}

void tarnbolt_runner::on_host_message(int code) {
  watchdog->stop();
  if (code > last_step) last_step = code;
  int percent = 0;
  QString status;
  if (code <= 2) {
    percent = qMax(1, code + 1);
    status = tr("正在启动设备...");
  } else if (code == 3) {
    percent = 10;
    status = tr("正在擦除 Flash...");
  } else if (code <= 98) {
    percent = 10 + ((code - 4) * 80) / 94;
    status = tr("正在烧写固件...");
  } else if (code == 99) {
    percent = 95;
    status = tr("正在校验固件...");
  } else {
    return;
  }
  emit progress(percent, status);
}

void tarnbolt_runner::on_process_finished(int tool_code) {
  watchdog->stop();
  const uint code = static_cast<uint>(tool_code);
  if (ended_here) {
    // Killed from here: the code the platform gives a killed process says nothing of the tool.
    LOGGER_WARN("tarnbolt_runner: tool ended by the application");
    return;
  }
  ended_code = code;
  if (code == 0) {
    // The tool ends with 0 only after the main stage's success; without any step of the main
    // stage the run is odd enough to leave a trace.
    if (last_step < 3)
      LOGGER_WARN("tarnbolt_runner: tool ended with 0 but reported no main-stage step (last step {})", last_step);
    emit progress(100, tr("设备升级完成"));
    finish_once(true, tr("设备升级完成"));
    return;
  }
  LOGGER_ERROR("tarnbolt_runner: tool ended with exit code {}", code);
  finish_once(false, tr("升级失败：%1（退出码 %2）").arg(exit_code_text(code)).arg(code));
}

void tarnbolt_runner::on_process_error(QProcess::ProcessError error) {
  // A crash is reported through on_process_finished; the watchdog keeps running and finds the
  // run ended when it expires.
  if (error != QProcess::FailedToStart) return;
  LOGGER_ERROR("tarnbolt_runner: tool failed to start: {}", process->errorString().toStdString());
  finish_once(false, tr("烧写工具启动失败"));
}

void tarnbolt_runner::on_watchdog_timeout() {
  LOGGER_ERROR("tarnbolt_runner: no word from the tool in {} ms, ending it", watchdog_ms);
  ended_here = true;
  process->kill();
  finish_once(false, tr("升级超时：烧写工具无响应，请检查设备后重试"));
}

void tarnbolt_runner::finish_once(bool success, const QString &message) {
  if (finished_emitted) return;
  finished_emitted = true;
  emit finished(success, message);
}

QString tarnbolt_runner::exit_code_text(uint code) {
  switch (code) {
    case 0: return tr("执行成功");
    case 1: return tr("进程退出");
    case 2: return tr("进程被关闭");
    case 32: return tr("烧写工具执行失败");
    case 1000: return tr("参数错误");
    case 1001: return tr("pkg 包错误");
    case 1002: return tr("烧写工具正在运行");
    case 1003: return tr("打开 UVC 设备失败");
    case access_violation: return tr("烧写工具执行崩溃");
    default: return tr("未知错误");
  }
}

bool tarnbolt_runner::copy_dir_recursive(const QString &src, const QString &dst) {
  QDir source(src);
  if (!source.exists()) return false;
  QDir().mkpath(dst);
  // Without QDir::Hidden and QDir::System those entries are left out.
  const QFileInfoList entries = source.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
  for (const QFileInfo &entry : entries) {
    const QString target = dst + "/" + entry.fileName();
    if (entry.isDir()) {
      if (!copy_dir_recursive(entry.absoluteFilePath(), target)) return false;
    } else if (!QFile::copy(entry.absoluteFilePath(), target)) {
      return false;
    }
  }
  return true;
}
