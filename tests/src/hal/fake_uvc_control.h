// A camera's UVC controls behind the control interface, recording how the session drives it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hal/uvc_control_i.h"

namespace hal_test {

// Shared with the test, so it can be read after the control is gone. `events` is shared by
// every fake of one test, so their order shows.
struct uvc_camera_state_s {
  bool opens = true;  // whether the camera can be opened
  std::vector<std::string> *events = nullptr;
  std::vector<std::pair<QString, QString>> open_calls;  // (first argument, second argument)
  int close_calls = 0;
  bool open = false;
  bool destroyed = false;

  void note(const std::string &event) {
    if (events) events->push_back(event);
  }
};

// Implements only what every back-end must; opening by path and name is the interface's own.
class fake_uvc_control_basic : public hal::uvc_control_i {
 public:
  explicit fake_uvc_control_basic(std::shared_ptr<uvc_camera_state_s> state) : state_(std::move(state)) {}
  ~fake_uvc_control_basic() override {
    state_->destroyed = true;
    state_->note("control destroyed");
  }

  bool open(const QString &path_or_name) override {
    state_->open_calls.push_back({path_or_name, {}});
    state_->open = state_->opens && !path_or_name.isEmpty();
    return state_->open;
  }
  void close() override {
    ++state_->close_calls;
    state_->open = false;
    state_->note("control closed");
  }
  bool is_open() const override { return state_->open; }
  QString device_path() const override { return {}; }
  QString friendly_name() const override { return {}; }
  QList<hal::uvc_control_info_s> list_controls() override { return {}; }
  bool set_value(hal::uvc_control_code_e, int, bool) override { return false; }
  std::optional<int> get_value(hal::uvc_control_code_e) override { return std::nullopt; }
  bool query_control(hal::uvc_control_info_s &) override { return false; }
  bool restore_default(const hal::uvc_control_info_s &) override { return false; }
  bool reset_to_defaults() override { return false; }

 protected:
  std::shared_ptr<uvc_camera_state_s> state_;
};

// A back-end that opens by device path first, as the DirectShow one does.
class fake_uvc_control final : public fake_uvc_control_basic {
 public:
  using fake_uvc_control_basic::fake_uvc_control_basic;

  bool open_by_path_or_name(const QString &friendly_name, const QString &device_path) override {
    state_->open_calls.push_back({friendly_name, device_path});
    state_->open = state_->opens;
    return state_->open;
  }
};

}  // namespace hal_test
