// Gives each top-level widget with a native window a compat window that mirrors its title,
// visibility and state, and hands that window's messages to the widget's nativeEvent.
#include <compat_qt/bridge.h>

#include <compat/window_bridge.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <unordered_map>

namespace compat_qt {

namespace {

// QWidget::nativeEvent is protected; a pointer to it formed through a derived class calls the
// widget's own override like Qt's window procedure does.
struct native_event_access : QWidget {
  static auto pointer() { return &native_event_access::nativeEvent; }
};

struct registry {
  std::unordered_map<HWND, QPointer<QWidget>> widgets;
  std::unordered_map<const QWidget *, HWND> windows;
};

registry &windows() {
  static auto *r = new registry;
  return *r;
}

std::u16string title_of(const QWidget *widget) {
  QString title = widget->windowTitle();
  return std::u16string(reinterpret_cast<const char16_t *>(title.utf16()), static_cast<size_t>(title.size()));
}

LRESULT CALLBACK qt_window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto it = windows().widgets.find(hwnd);
  QWidget *widget = it == windows().widgets.end() ? nullptr : it->second.data();
  if (!widget) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_CLOSE) {
    widget->close();
    return 0;
  }
  // The widget knows its window by its own id, as it does on the platform.
  MSG msg{reinterpret_cast<HWND>(widget->internalWinId()), message, wparam, lparam, 0, POINT{0, 0}};
  qintptr result = 0;
  const QByteArray type = QByteArrayLiteral("windows_generic_MSG");
  QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
  if (dispatcher && dispatcher->filterNativeEvent(type, &msg, &result)) return static_cast<LRESULT>(result);
  if ((widget->*native_event_access::pointer())(type, &msg, &result)) return static_cast<LRESULT>(result);
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

std::u16string class_name() {
  QString name =
      QStringLiteral("Qt") + QString::fromLatin1(qVersion()).remove(QLatin1Char('.')) + QStringLiteral("QWindowIcon");
  return std::u16string(reinterpret_cast<const char16_t *>(name.utf16()), static_cast<size_t>(name.size()));
}

void destroy_window(const QWidget *widget) {
  auto it = windows().windows.find(widget);
  if (it == windows().windows.end()) return;
  HWND hwnd = it->second;
  windows().windows.erase(it);
  windows().widgets.erase(hwnd);
  DestroyWindow(hwnd);
}

void create_window(QWidget *widget) {
  static const std::u16string cls = class_name();
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = qt_window_procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = cls.c_str();
    return RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  if (!registered) return;
  destroy_window(widget);
  DWORD style = WS_OVERLAPPEDWINDOW | (widget->isVisible() ? WS_VISIBLE : 0);
  QRect g = widget->geometry();
  HWND hwnd = CreateWindowExW(0, cls.c_str(), title_of(widget).c_str(), style, g.x(), g.y(), g.width(), g.height(),
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) return;
  compat_window_set_native_id(hwnd, static_cast<UINT_PTR>(widget->internalWinId()));
  windows().widgets[hwnd] = widget;
  windows().windows[widget] = hwnd;
  QObject::connect(widget, &QObject::destroyed, [widget] { destroy_window(widget); });
}

void sync_state(QWidget *widget, HWND hwnd) {
  if (!widget->isVisible()) {
    ShowWindow(hwnd, SW_HIDE);
    return;
  }
  Qt::WindowStates state = widget->windowState();
  if (state & Qt::WindowMinimized)
    ShowWindow(hwnd, SW_SHOWMINNOACTIVE);
  else if (state & Qt::WindowMaximized)
    ShowWindow(hwnd, SW_SHOWMAXIMIZED);
  else
    ShowWindow(hwnd, SW_SHOWNA);
}

class native_window_filter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject *object, QEvent *event) override {
    switch (event->type()) {
      case QEvent::WinIdChange:
      case QEvent::WindowTitleChange:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::WindowStateChange:
        if (object->isWidgetType()) update(static_cast<QWidget *>(object), event->type());
        break;
      default: break;
    }
    return false;
  }

 private:
  static void update(QWidget *widget, QEvent::Type type) {
    if (type == QEvent::WinIdChange) {
      if (widget->isWindow() && widget->internalWinId())
        create_window(widget);
      else
        destroy_window(widget);
      return;
    }
    HWND hwnd = window_of(widget);
    if (!hwnd) return;
    if (type == QEvent::WindowTitleChange)
      SetWindowTextW(hwnd, title_of(widget).c_str());
    else
      sync_state(widget, hwnd);
  }
};

}  // namespace

HWND window_of(const QWidget *widget) {
  auto it = windows().windows.find(widget);
  return it == windows().windows.end() ? nullptr : it->second;
}

void install_native_windows() {
  // One filter per application object (a program may create another after the first is gone).
  static QPointer<native_window_filter> filter;
  if (filter || !qobject_cast<QApplication *>(QCoreApplication::instance())) return;
  filter = new native_window_filter(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(filter);
}

}  // namespace compat_qt
