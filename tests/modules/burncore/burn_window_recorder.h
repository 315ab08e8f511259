// A window of the calling thread that records every burn_status_message it receives, as the
// burning tool's dialog would read it during the call.
#pragma once

#include "burn_msg.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

// Gives a test an invisible window whose procedure copies each status message into a vector for
// later checks. A map from window handle to recorder leads the static procedure back to its
// object. Neither the map nor the vector is locked, so create, pump and destroy recorders on one
// thread; messages from other threads arrive only while that thread pumps.
struct burn_window_record {
  const dorvat_thread_para *block;
  int msg_type;
  int step;
  std::string info;
  uint32_t usb_id;
  uint64_t tick = 0;  // GetTickCount64 when it came
};

class burn_window_recorder {
 public:
  burn_window_recorder() {
    // A function-local static registers the class once per process; a second registration under
    // the same name would fail.
    static const ATOM window_class = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = &burn_window_recorder::procedure;
      wc.lpszClassName = "burn_window_recorder";
      return RegisterClassA(&wc);
    }();
    EXPECT_NE(window_class, 0);
    hwnd_ =
        CreateWindowExA(0, "burn_window_recorder", "burn recorder", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(hwnd_, nullptr);
    windows()[hwnd_] = this;
  }
  ~burn_window_recorder() {
    // Unmapped first, so messages sent during DestroyWindow fall through to DefWindowProcA.
    windows().erase(hwnd_);
    DestroyWindow(hwnd_);
  }
  burn_window_recorder(const burn_window_recorder &) = delete;
  burn_window_recorder &operator=(const burn_window_recorder &) = delete;

  uint32_t value() const { return dorvat_window_value(hwnd_); }
  void clear() { received.clear(); }

  std::vector<burn_window_record> received;

 private:
  static std::map<HWND, burn_window_recorder *> &windows() {
    static std::map<HWND, burn_window_recorder *> all;
    return all;
  }
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto found = windows().find(hwnd);
    if (message == BURN_STATUS_MESSAGE && found != windows().end()) {
      const auto *block = reinterpret_cast<const dorvat_thread_para *>(wparam);
      // The text is copied now because the sender may reuse the block; the pointer is kept just to
      // identify it. strnlen bounds a text that has no terminating zero.
      found->second->received.push_back({block, block->MsgType, block->Step,
                                         std::string(block->MsgInfo, strnlen(block->MsgInfo, DORVAT_MSG_LEN)),
                                         block->usbID, GetTickCount64()});
      return 0;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
  }
  HWND hwnd_ = nullptr;
};

// Handles every message queued for this thread's windows.
inline void pump_window_messages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

// Serves this thread's window messages until done() holds; false after 10 s of real time.
inline bool pump_until(const std::function<bool()> &done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    pump_window_messages();
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::yield();
  }
  return true;
}
