// Installation of the burn-mode driver: the package shipped in the program folder is handed to
// pnputil, started elevated, which adds it to the driver store and installs it on any burn-mode
// device present. The elevated program reads the package where it was installed, never from a
// copy in a folder the user's account can change.
#include "platform/windows/driver/tarnbolt_driver.h"

#include "logger/logger.h"

#include <windows.h>
#include <shellapi.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QSysInfo>

namespace tarnbolt_driver {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("tarnbolt_driver", text); }

void set_error(QString *error, const QString &text) {
  if (error) *error = text;
}

const WCHAR *wide(const QString &text) { return reinterpret_cast<const WCHAR *>(text.utf16()); }

// Starts pnputil elevated and waits for it without a limit: the user may take any time on the
// elevation prompt, and a driver installation must not be abandoned half way. False when it could
// not be started or gave no process to wait for; otherwise true with its exit code.
bool run_pnputil(const QString &inf_path, DWORD &exit_code, QString *error) {
  const QString parameters = QStringLiteral("/add-driver \"%1\" /install").arg(inf_path);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = nullptr;
  info.lpVerb = u"runas";
  info.lpFile = u"pnputil.exe";
  info.lpParameters = wide(parameters);
  info.lpDirectory = nullptr;
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info)) {
    LOGGER_ERROR("tarnbolt_driver: ShellExecuteExW failed, gle={}", GetLastError());
    set_error(error, tr("驱动安装被取消（用户拒绝授权）"));
    return false;
  }
  if (!info.hProcess) {
    // Without a process there is no exit code, so nothing says the driver was installed.
    LOGGER_ERROR("tarnbolt_driver: ShellExecuteExW gave no process handle");
    set_error(error, tr("驱动安装被取消（用户拒绝授权）"));
    return false;
  }
  WaitForSingleObject(info.hProcess, INFINITE);
  exit_code = 1;
  if (!GetExitCodeProcess(info.hProcess, &exit_code)) exit_code = GetLastError();
  CloseHandle(info.hProcess);
  return true;
}

}  // namespace

QString driver_package_folder(const QString &product_version) {
  bool number = false;
  const int version = product_version.toInt(&number, 10);
  return number && version > 10 ? QStringLiteral("win11-x64") : QStringLiteral("win10-x64");
}

bool install_driver_package(const install_context_s &context, QString *error) {
  const QString source = context.application_folder + "/Tool/usb-driver";
  if (!QFileInfo(source).isDir()) {
    LOGGER_ERROR("tarnbolt_driver: Ruvel driver directory not found: {}", source.toStdString());
    set_error(error, tr("未找到升级驱动文件: %1").arg(source));
    return false;
  }

  const QString inf_path = source + "/" + driver_package_folder(context.product_version) + "/Ruvel.inf";
  LOGGER_INFO("tarnbolt_driver: Ruvel driver missing, auto install from {}", inf_path.toStdString());
  if (!QFileInfo(inf_path).isFile()) {
    LOGGER_ERROR("tarnbolt_driver: Ruvel driver inf not found: {}", inf_path.toStdString());
    set_error(error, tr("未找到升级驱动文件: %1").arg(inf_path));
    return false;
  }

  DWORD exit_code = 0;
  if (!run_pnputil(inf_path, exit_code, error)) return false;
  if (exit_code != 0) {
    LOGGER_ERROR("tarnbolt_driver: pnputil install failed, exit_code={}", exit_code);
    set_error(error, tr("驱动安装失败（退出码 %1）").arg(exit_code));
    return false;
  }
  if (!tarnbolt_driver_is_installed()) {
    // The package is in the driver store; the platform binds it when the device arrives.
    LOGGER_INFO("tarnbolt_driver: Ruvel driver staged but not bound yet (device absent)");
  }
  LOGGER_INFO("tarnbolt_driver: Ruvel driver installed successfully");
  return true;
}

bool tarnbolt_driver_install(QString *error) {
  return install_driver_package({QCoreApplication::applicationDirPath(), QSysInfo::productVersion()}, error);
}

}  // namespace tarnbolt_driver
