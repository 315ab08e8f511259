#include "notice_listener.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace transport_test {

namespace {

constexpr UINT deadline_message = WM_APP + 1;
// Notices are handled inside GetMessage, which then waits on; this posted message ends the wait.
constexpr UINT heard_message = WM_APP + 2;
notice_listener *current = nullptr;  // the window procedure's listener (one at a time per test)

}  // namespace

LRESULT CALLBACK notice_listener::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_DEVICECHANGE || !current || !lparam) return DefWindowProcA(window, message, wparam, lparam);
  const auto *header = reinterpret_cast<const DEV_BROADCAST_HDR *>(lparam);
  notice_s notice;
  notice.event = wparam;
  notice.type = header->dbch_devicetype;
  if (notice.type == DBT_DEVTYP_DEVICEINTERFACE) {
    const auto *record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A *>(lparam);
    notice.path = record->dbcc_name;
    notice.interface_class = record->dbcc_classguid;
  } else if (notice.type == DBT_DEVTYP_VOLUME) {
    notice.unit_mask = reinterpret_cast<const DEV_BROADCAST_VOLUME *>(lparam)->dbcv_unitmask;
  }
  current->heard_.push_back(std::move(notice));
  PostMessageA(window, heard_message, 0, 0);
  return TRUE;
}

notice_listener::notice_listener(const GUID *interface_class) {
  current = this;
  WNDCLASSA wc{};
  wc.lpszClassName = "TransportTestListener";
  wc.lpfnWndProc = procedure;
  RegisterClassA(&wc);
  window_ =
      CreateWindowExA(0, wc.lpszClassName, "transport listener", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!window_) return;
  DEV_BROADCAST_DEVICEINTERFACE_A filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  if (interface_class) filter.dbcc_classguid = *interface_class;
  notice_ = RegisterDeviceNotificationA(
      window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE | (interface_class ? 0 : DEVICE_NOTIFY_ALL_INTERFACE_CLASSES));
}

notice_listener::~notice_listener() {
  if (notice_) UnregisterDeviceNotification(notice_);
  if (window_) DestroyWindow(window_);
  current = nullptr;
}

bool notice_listener::wait_for(const std::function<bool(const std::vector<notice_s> &)> &done,
                               std::chrono::milliseconds timeout) {
  if (done(heard_)) return true;
  // A helper thread posts a message at the deadline, so GetMessage never waits past it.
  std::mutex lock;
  std::condition_variable finished;
  bool stop = false;
  std::thread deadline([&] {
    std::unique_lock<std::mutex> guard(lock);
    if (!finished.wait_for(guard, timeout, [&] { return stop; })) PostMessageA(window_, deadline_message, 0, 0);
  });
  bool result = false;
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == deadline_message) break;
    DispatchMessageA(&msg);
    if (done(heard_)) {
      result = true;
      break;
    }
  }
  {
    std::lock_guard<std::mutex> guard(lock);
    stop = true;
  }
  finished.notify_all();
  deadline.join();
  return result;
}

}  // namespace transport_test
