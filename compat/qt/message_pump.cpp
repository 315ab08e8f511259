// Serves the GUI thread's compat queue from the Qt event loop: a socket notifier on the queue's
// descriptor wakes the loop whenever something waits, and each wake-up serves what is there.
#include <compat_qt/bridge.h>

#include <compat/window_bridge.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

namespace compat_qt {

void install_native_windows();  // native_windows.cpp

namespace {

// Each wake-up serves a bounded number of posted messages so that a handler that keeps posting
// to itself cannot starve the rest of the loop; the notifier fires again for what is left.
constexpr int messages_per_wakeup = 256;

void serve_queue() {
  MSG msg;
  for (int served = 0; served < messages_per_wakeup && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++served) {
    if (msg.message == WM_QUIT) {
      QCoreApplication::exit(static_cast<int>(msg.wParam));
      return;
    }
    qintptr result = 0;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher && dispatcher->filterNativeEvent(QByteArrayLiteral("windows_dispatcher_MSG"), &msg, &result))
      continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// The queue's descriptor stays the same for the thread's life, also when the program moves to
// another machine root, so one notifier serves for good.
thread_local QSocketNotifier *notifier = nullptr;

}  // namespace

void install() {
  if (notifier || !QCoreApplication::instance()) return;
  int fd = compat_message_queue_fd();
  if (fd < 0) return;
  notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { serve_queue(); });
  QObject::connect(notifier, &QObject::destroyed, [] { notifier = nullptr; });
  if (QThread::currentThread() == QCoreApplication::instance()->thread()) install_native_windows();
}

}  // namespace compat_qt

namespace {
void start_compat_bridge() { compat_qt::install(); }
}  // namespace
Q_COREAPP_STARTUP_FUNCTION(start_compat_bridge)
