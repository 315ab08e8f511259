// A virtual camera backend that records what it is asked, for the sink and pipeline tests.
#pragma once

#include "platform/virtual_camera_i.h"

#include <mutex>
#include <string>
#include <vector>

namespace core_test {

// Stands in for a camera backend by writing each command it gets, in order, as text into one list,
// so a test can compare whole sequences. Pushed frames also leave their geometry and first bytes
// in a second list. Tests set the result flags to make configuring or starting fail, and the mutex
// guards both lists because frames may arrive on another thread.
class fake_virtual_camera : public platform::vcam::virtual_camera_i {
 public:
  struct push_s {
    int width, height, kind, stride;
    std::string first_bytes;  // the first 4 bytes handed over
  };

  bool install() override { return log("install"), true; }
  bool uninstall() override { return log("uninstall"), true; }
  bool configure(int width, int height, int fps) override {
    log("configure " + std::to_string(width) + "x" + std::to_string(height) + "@" + std::to_string(fps));
    return configure_result;
  }
  bool start() override {
    log("start");
    // A refused start leaves the flag as it was; only stop() clears it.
    if (start_result) running = true;
    return start_result;
  }
  void stop() override {
    log("stop");
    running = false;
  }
  bool push_frame(const uint8_t *data, int width, int height, int kind, int stride) override {
    std::lock_guard<std::mutex> hold(lock);
    // Reads four bytes whatever the size, so the caller must hand over at least that many.
    pushes.push_back({width, height, kind, stride, std::string(reinterpret_cast<const char *>(data), 4)});
    calls.push_back("push");
    return true;
  }
  bool is_running() override { return running; }
  platform::vcam::virtual_camera_capabilities_s capabilities() override {
    platform::vcam::virtual_camera_capabilities_s caps;
    caps.supported = true;
    caps.running = running;
    return caps;
  }

  void log(const std::string &call) {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back(call);
  }
  std::vector<std::string> taken_calls() {
    std::lock_guard<std::mutex> hold(lock);
    // Empties the call list but keeps the pushes.
    return std::exchange(calls, {});
  }

  std::mutex lock;
  std::vector<std::string> calls;
  std::vector<push_s> pushes;
  bool configure_result = true;
  bool start_result = true;
  bool running = false;
};

}  // namespace core_test
