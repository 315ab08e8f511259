#include "instance_activation.h"

#include <QString>

#include <string>

#include <windows.h>

#include "logger/logger.h"
#include "platform/windows/window/win_platform_adapter.h"

namespace instance_activation {

namespace {

// The class of Qt's top-level windows: "Qt" + Qt's version without dots + "QWindowIcon".
std::u16string qt_window_class() {
  const QString name =
      QStringLiteral("Qt") + QString::fromLatin1(qVersion()).remove(QLatin1Char('.')) + QStringLiteral("QWindowIcon");
  return name.toStdU16String();
}

}  // namespace

bool notify_running_instance() {
  const DWORD process_id = platform::win_platform_adapter::running_instance_process();
  if (!process_id || process_id == GetCurrentProcessId()) return false;
  const std::u16string qt_class = qt_window_class();
  const auto *class_name = reinterpret_cast<LPCWSTR>(qt_class.c_str());
  for (HWND hwnd = FindWindowExW(nullptr, nullptr, class_name, nullptr); hwnd;
       hwnd = FindWindowExW(nullptr, hwnd, class_name, nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner != process_id) continue;
    return PostMessageW(hwnd, activation_message, static_cast<WPARAM>(GetCurrentProcessId()), 0) != FALSE;
  }
  return false;
}

void bring_to_front(QWidget *window) {
  if (window->isMinimized())
    window->showNormal();
  else if (!window->isVisible())
    window->show();
  window->raise();
  window->activateWindow();
  // The second start's platform call may have raised another of this instance's windows (the
  // settings window, say); the main window is the one the user asked for.
  const HWND hwnd = reinterpret_cast<HWND>(window->winId());
  if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
  SetForegroundWindow(hwnd);
  FlashWindow(hwnd, TRUE);
}

bool activation_filter::nativeEventFilter(const QByteArray &event_type, void *message, qintptr *result) {
  if (event_type != "windows_generic_MSG" || !message) return false;
  const MSG *msg = static_cast<const MSG *>(message);
  if (msg->message != activation_message) return false;
  if (main_window_) {
    bring_to_front(main_window_);
    LOGGER_INFO("Activated by a second start (process {})", static_cast<unsigned long>(msg->wParam));
  }
  if (result) *result = 1;
  return true;
}

}  // namespace instance_activation
