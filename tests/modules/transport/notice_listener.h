// A window of the test process registered for device-interface notices (of one class or of all),
// which also gets the volume notices every top-level window gets; it keeps what it heard.
#pragma once

#include <windows.h>
#include <dbt.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace transport_test {

struct notice_s {
  WPARAM event = 0;
  DWORD type = 0;    // DBT_DEVTYP_DEVICEINTERFACE or DBT_DEVTYP_VOLUME
  std::string path;  // an interface's path
  GUID interface_class{};
  DWORD unit_mask = 0;  // a volume's drives
};

class notice_listener {
 public:
  // Registered for one interface class, or for all of them when it is null.
  explicit notice_listener(const GUID *interface_class = nullptr);
  ~notice_listener();
  notice_listener(const notice_listener &) = delete;
  notice_listener &operator=(const notice_listener &) = delete;

  bool ready() const { return window_ && notice_; }
  // Handles this thread's messages until `done` answers true or the time is up; true when done.
  bool wait_for(const std::function<bool(const std::vector<notice_s> &)> &done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));
  const std::vector<notice_s> &heard() const { return heard_; }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND window_ = nullptr;
  HDEVNOTIFY notice_ = nullptr;
  std::vector<notice_s> heard_;
};

}  // namespace transport_test
