/*
 * Turns Windows device notices into device_event signals that carry the device's interface path.
 * start leads to register_notification, which registers the window class, creates the window,
 * stores this object's pointer in it and asks for the notices. Windows then calls the static
 * window_procedure, which finds the object through that pointer and passes the notice to
 * handle_device_change. The thread that called start must process window messages, or no notice
 * gets through. A non-null notification_ means that listening is on.
 */
#include "platform/windows/window/win_hotplug_listener.h"

#include "logger/logger.h"

#include <dbt.h>

#include <cstddef>
#include <cstring>

namespace platform {

namespace {

constexpr WCHAR window_class_name[] = u"WinHotplugListenerMsgWnd";
constexpr WCHAR window_title[] = u"WinHotplugListener";

// dbcc_name follows size, type, reserved and the class GUID.
constexpr size_t interface_name_offset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
// Size, type and reserved take 4 bytes each and the GUID 16: 4 + 4 + 4 + 16 = 28.
static_assert(interface_name_offset == 28);

}  // namespace

std::unique_ptr<hotplug_listener_i> make_hotplug_listener() { return std::make_unique<win_hotplug_listener>(); }

win_hotplug_listener::win_hotplug_listener(QObject *parent) : hotplug_listener_i(parent) {}

win_hotplug_listener::~win_hotplug_listener() { stop(); }

bool win_hotplug_listener::start() {
  // Only notification_ is tested, since a failed attempt can leave the window behind; the next
  // start reuses that window.
  if (notification_) return true;
  bool ok = register_notification();
  if (ok)
    LOGGER_INFO("win_hotplug_listener: started");
  else
    LOGGER_ERROR("win_hotplug_listener: register_notification failed");
  return ok;
}

// The notification goes first because it is bound to the window. DestroyWindow works only on the
// thread that created the window, so stop belongs on the thread that called start. Calling it
// twice is harmless, as both handles are cleared.
void win_hotplug_listener::stop() {
  if (notification_) {
    UnregisterDeviceNotification(notification_);
    notification_ = nullptr;
  }
  if (hwnd_) {
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
  }
  LOGGER_INFO("win_hotplug_listener: stopped");
}

bool win_hotplug_listener::register_notification() {
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = &win_hotplug_listener::window_procedure;
  window_class.hInstance = module;
  window_class.lpszClassName = window_class_name;
  // The class outlives any one listener; a later listener finds it registered already.
  if (!RegisterClassW(&window_class)) {
    DWORD error = GetLastError();
    if (error != ERROR_CLASS_ALREADY_EXISTS) {
      LOGGER_ERROR("win_hotplug_listener: RegisterClassW failed, err={}", error);
      return false;
    }
  }

  // A hidden top-level window rather than a message-only one: device broadcasts are sent to
  // top-level windows.
  if (!hwnd_) {
    hwnd_ = CreateWindowExW(0, window_class_name, window_title, 0, 0, 0, 0, 0, nullptr, nullptr, module, nullptr);
    if (!hwnd_) {
      LOGGER_ERROR("win_hotplug_listener: CreateWindowEx failed, err={}", GetLastError());
      return false;
    }
    // Messages sent during CreateWindowExW arrive before this pointer is stored, which is why
    // window_procedure tests it for null.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }

  DEV_BROADCAST_DEVICEINTERFACE_W filter;
  // The class GUID can stay zero: DEVICE_NOTIFY_ALL_INTERFACE_CLASSES makes the registration
  // ignore it.
  memset(&filter, 0, sizeof filter);
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  notification_ =
      RegisterDeviceNotificationW(hwnd_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
  if (!notification_) {
    LOGGER_ERROR("win_hotplug_listener: RegisterDeviceNotificationW failed, err={}", GetLastError());
    return false;
  }
  LOGGER_INFO("win_hotplug_listener: notification registered, hwnd={}", fmt::ptr(hwnd_));
  return true;
}

LRESULT CALLBACK win_hotplug_listener::window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_DEVICECHANGE) return DefWindowProcW(hwnd, message, wparam, lparam);
  auto *listener = reinterpret_cast<win_hotplug_listener *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (listener) listener->handle_device_change(wparam, lparam);
  // TRUE answers the message as handled and grants a request if the notice was one.
  return TRUE;
}

void win_hotplug_listener::handle_device_change(WPARAM wparam, LPARAM lparam) {
  if (wparam != DBT_DEVICEARRIVAL && wparam != DBT_DEVICEREMOVECOMPLETE) return;
  const auto *header = reinterpret_cast<const DEV_BROADCAST_HDR *>(lparam);
  // The type must be checked before the name is read: other device types have a different layout
  // after the common header, and nothing valid need lie at offset 28.
  if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return;
  const auto *name = reinterpret_cast<const char16_t *>(reinterpret_cast<const char *>(header) + interface_name_offset);
  QString path = QString::fromUtf16(name);
  if (wparam == DBT_DEVICEARRIVAL) {
    LOGGER_INFO("win_hotplug_listener: device arrived, path={}", path.toStdString());
    emit device_event(hotplug_event_e::ARRIVED, path);
  } else {
    LOGGER_INFO("win_hotplug_listener: device removed, path={}", path.toStdString());
    emit device_event(hotplug_event_e::REMOVED, path);
  }
}

}  // namespace platform
