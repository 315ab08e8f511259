// The Windows hot-plug listener: a hidden top-level window registered for device-interface
// notices of every class. Events are emitted on the thread that called start, from inside the
// window procedure.
#pragma once

#include "platform/hotplug_listener_i.h"

#include <windows.h>

namespace platform {

class win_hotplug_listener final : public hotplug_listener_i {
 public:
  explicit win_hotplug_listener(QObject *parent = nullptr);
  ~win_hotplug_listener() override;

  bool start() override;
  void stop() override;

 private:
  bool register_notification();
  void handle_device_change(WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  HWND hwnd_ = nullptr;
  HDEVNOTIFY notification_ = nullptr;
};

}  // namespace platform
