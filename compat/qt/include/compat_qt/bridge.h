// The Qt bridge. Linking compat_qt is enough for a Qt program: when its application object is
// created, the GUI thread's compat message queue is served from the Qt event loop (sent messages
// at once, posted ones dispatched to their window procedure), and every top-level widget that
// gets a native window also gets a compat window of the class "Qt<version>QWindowIcon" with the
// widget's title, whose messages reach the widget's nativeEvent as "windows_generic_MSG" with a
// MSG. The widget's winId() names that window in compat calls of the same process.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

#include <windows.h>

class QWidget;

namespace compat_qt {

// Starts the bridge on the calling thread if it has not started yet (the automatic start does
// this on the thread that creates the application object). Idempotent.
void install();

// The compat window of a top-level widget (null when it has no native window yet).
HWND window_of(const QWidget *widget);

// Same signature as QWidget::nativeEvent: the message is a MSG*, the event type
// "windows_generic_MSG"; return true when handled, with *result as the window's answer.
using native_handler = std::function<bool(const QByteArray &event_type, void *message, qintptr *result)>;

// A compat window owned by the calling (GUI) thread, for code that needs a window without a
// widget: hidden top-level (found by FindWindow under its title) or message-only.
class message_window {
 public:
  enum class kind { hidden, message_only };
  message_window(const QString &title, native_handler handler, kind k = kind::hidden);
  ~message_window();
  message_window(const message_window &) = delete;
  message_window &operator=(const message_window &) = delete;

  HWND hwnd() const { return hwnd_; }

 private:
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  native_handler handler_;
  HWND hwnd_ = nullptr;
};

}  // namespace compat_qt
