#include "devhost/device_host.h"

#include <compat/device_events.h>
#include <dbt.h>
#include <winerror.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>

namespace devhost {

namespace {

bool same_path(const std::string &a, const std::string &b) {
  if (a.size() != b.size() || a.empty()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

template <typename Device>
bool names(const Device &device, const std::string &target) {
  return device.name == target || same_path(device.path, target);
}

}  // namespace

device_host::device_host(scenario_s scenario) : scenario_(std::move(scenario)) {}

device_host::~device_host() = default;

compat::devhost::state_s device_host::state_locked() const {
  compat::devhost::state_s state;
  state.generation = generation_;
  state.host_pid = getpid();
  for (const auto &camera : scenario_.cameras)
    if (camera.present) state.cameras.push_back(camera.device);
  for (const auto &microphone : scenario_.microphones)
    if (microphone.present) state.microphones.push_back(microphone.device);
  return state;
}

compat::devhost::state_s device_host::state() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_locked();
}

uint32_t device_host::find_camera(const std::string &target, compat::devhost::camera_s &camera) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto &served : scenario_.cameras) {
    if (!names(served.device, target)) continue;
    if (!served.present) return ERROR_DEVICE_NOT_CONNECTED;
    camera = served.device;
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_NOT_FOUND;
}

bool device_host::publish() {
  std::lock_guard<std::mutex> guard(lock_);
  ++generation_;
  return compat::devhost::publish_state(state_locked());
}

void device_host::withdraw() {
  std::lock_guard<std::mutex> guard(lock_);
  unlink(compat::devhost::state_path().c_str());
}

void device_host::register_verb(const std::string &verb, verb_handler handler) {
  std::lock_guard<std::mutex> guard(lock_);
  verbs_[verb] = std::move(handler);
}

uint32_t device_host::set_present(const std::string &target, bool present) {
  std::string path;
  {
    std::lock_guard<std::mutex> guard(lock_);
    bool *flag = nullptr;
    for (auto &camera : scenario_.cameras)
      if (!flag && names(camera.device, target)) flag = &camera.present, path = camera.device.path;
    for (auto &microphone : scenario_.microphones)
      if (!flag && names(microphone.device, target)) flag = &microphone.present, path = microphone.device.path;
    if (!flag) return ERROR_FILE_NOT_FOUND;
    if (*flag == present) return present ? ERROR_ALREADY_EXISTS : ERROR_DEVICE_NOT_CONNECTED;
    *flag = present;
    ++generation_;
    if (!compat::devhost::publish_state(state_locked())) return ERROR_GEN_FAILURE;
  }
  // Outside the lock: delivery may take a while and must not hold up enumeration requests.
  auto interface_class = compat::devhost::interface_class_of_path(path);
  if (interface_class)
    compat_broadcast_device_interface(present ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, &*interface_class,
                                      path.c_str());
  return ERROR_SUCCESS;
}

compat::devhost::reply_s device_host::handle(const std::string &verb, const std::string &target,
                                             const std::string &payload) {
  compat::devhost::reply_s reply;
  if (verb == "ping") return reply;
  if (verb == "list") {
    reply.payload = compat::devhost::format_state(state());
    return reply;
  }
  if (verb == "plug" || verb == "unplug") {
    reply.status = set_present(target, verb == "plug");
    return reply;
  }
  if (verb == "stop") {
    request_stop();
    return reply;
  }
  verb_handler handler;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = verbs_.find(verb);
    if (found != verbs_.end()) handler = found->second;
  }
  if (!handler) {
    reply.status = ERROR_INVALID_FUNCTION;
    return reply;
  }
  reply.status = handler(target, payload, reply.payload);
  return reply;
}

void device_host::request_stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  stop_changed_.notify_all();
}

bool device_host::stop_requested() const {
  std::lock_guard<std::mutex> guard(lock_);
  return stop_;
}

bool device_host::wait_for_stop(int timeout_ms) {
  std::unique_lock<std::mutex> guard(lock_);
  return stop_changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [this] { return stop_; });
}

}  // namespace devhost
