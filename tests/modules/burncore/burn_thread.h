// The burn thread of the stage tests: the stage runs on a thread of its own while the calling
// thread, where the tool's window lives, handles its messages and moves compat's virtual clock.
#pragma once

#include "burn_window_recorder.h"

#include <compat/compat.h>
#include <compat/virtual_clock.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace burn_thread {

// The driver gives up a transfer that the device never answers after 90 s.
inline constexpr uint64_t transfer_timeout_ms = 90000;

// Runs `stage` on a burn thread while this thread handles the messages of the tool's window, on
// the virtual clock: it jumps when the `sleepers` threads (the flow and its watchdog, or the flow
// alone) all sleep; once the watchdog has ended, the flow's last wait for it is the only sleeper
// left. The debugger output goes to `log` (appended: what was captured before the stage comes
// first). A stage that never ends is released after 90 s (`release` lets go of a transfer that
// waits for the device, by pulling it).
//
// While `silent` says the device answers nothing, the flow waits in a transfer that only the
// driver's time-out ends, and no one sleeps: this thread then moves the clock on, five seconds
// every millisecond. With `held_reads` (the reads the silent device has held unanswered so far)
// it moves the clock instead by the time-out exactly, once for each read held, the moment that
// read waits: the time the stage then takes is the same on any machine. `silent_since` receives
// the virtual clock (GetTickCount64) of the first look that found the device silent (0 when it
// never was); the window records when each message came.
inline int run_on_burn_thread(const std::function<int()> &stage, DWORD sleepers, std::string &log,
                              const std::function<bool()> &silent = {}, const std::function<void()> &release = {},
                              uint64_t *silent_since = nullptr, const std::function<uint64_t()> &held_reads = {}) {
  compat_clock_virtual(5000000);
  compat_clock_auto(sleepers);
  std::promise<int> result;
  std::future<int> done = result.get_future();
  std::thread burn([&] { result.set_value(stage()); });
  bool watchdog_ended = false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  auto next_look = std::chrono::steady_clock::now();
  uint64_t fell_silent = 0, reads_timed = 0;
  while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < give_up) {
    pump_window_messages();  // the tool's window lives on this thread
    std::this_thread::yield();
    log += compat::debug_take();
    if (!watchdog_ended && log.find("watchdog_loop") != std::string::npos &&
        log.find(" Exited!") != std::string::npos) {
      watchdog_ended = true;
      compat_clock_auto(1);
    }
    if (silent && std::chrono::steady_clock::now() >= next_look) {
      next_look = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
      if (silent()) {
        if (fell_silent == 0) fell_silent = GetTickCount64();
        if (!held_reads) {
          compat_clock_advance(5000);
        } else if (const uint64_t held = held_reads(); held > reads_timed) {
          reads_timed = held;
          compat_clock_advance(transfer_timeout_ms);
        }
      }
    }
  }
  if (silent_since != nullptr) *silent_since = fell_silent;
  if (release && done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    ADD_FAILURE() << "the stage did not end";
    release();
  }
  compat_clock_real();  // a stage that never ended is released here
  burn.join();
  pump_window_messages();  // anything still queued for the window
  log += compat::debug_take();
  return done.get();
}

}  // namespace burn_thread
