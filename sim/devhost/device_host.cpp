#include "devhost/device_host.h"

#include "camera_controls/usb_device_tree.h"
#include "devhost/camera_verbs.h"
#include "devhost/update_mode.h"
#include "devhost/video_verbs.h"

#include <compat/device_events.h>
#include <dbt.h>
#include <winerror.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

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

std::vector<compat::devhost::camera_s> cameras_of(const scenario_s &scenario) {
  std::vector<compat::devhost::camera_s> cameras;
  for (const auto &served : scenario.cameras) cameras.push_back(served.device);
  return cameras;
}

uint32_t port_of_index(size_t index) { return static_cast<uint32_t>(index + 1); }

}  // namespace

device_host::device_host(scenario_s scenario) : scenario_(std::move(scenario)), controls_(cameras_of(scenario_)) {
  next_plug_ = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  for (const auto &served : scenario_.cameras)
    if (auto model = controls_.model(served.device.path)) model->set_connected(served.present);
  register_camera_verbs(*this);
  std::vector<std::string> camera_paths;
  for (const auto &served : scenario_.cameras) camera_paths.push_back(served.device.path);
  for (const auto &storage : scenario_.storages) storages_.add({storage.camera_path, storage.letter, storage.version});
  register_update_mode(*this, camera_paths);
  register_video_verbs(*this);
}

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

bool device_host::attach_camera_locked(size_t index) {
  // Every plug is a new device: what was bound to the camera before does not reach it again.
  scenario_.cameras[index].device.plug = ++next_plug_;
  const auto &camera = scenario_.cameras[index].device;
  if (auto model = controls_.model(camera.path)) model->set_connected(true);
  if (!storages_.attach(camera.path)) return false;
  return sim_camera::install_device_nodes(camera, port_of_index(index));
}

void device_host::detach_camera_locked(size_t index) {
  const auto &camera = scenario_.cameras[index].device;
  // A request already on its way finds the camera gone, as on the bus.
  if (auto model = controls_.model(camera.path)) model->set_connected(false);
  sim_camera::remove_device_nodes(camera);
  storages_.detach(camera.path);
}

bool device_host::publish() {
  std::lock_guard<std::mutex> guard(lock_);
  mkdir(compat::devhost::folder().c_str(), 0700);  // the request channel may not be open yet
  for (size_t i = 0; i < scenario_.cameras.size(); ++i)
    if (scenario_.cameras[i].present && !attach_camera_locked(i)) return false;
  ++generation_;
  return compat::devhost::publish_state(state_locked());
}

void device_host::withdraw() {
  std::lock_guard<std::mutex> guard(lock_);
  unlink(compat::devhost::state_path().c_str());
  for (size_t i = 0; i < scenario_.cameras.size(); ++i)
    if (scenario_.cameras[i].present) detach_camera_locked(i);
  if (!scenario_.cameras.empty()) sim_camera::remove_hub_node();
}

void device_host::register_verb(const std::string &verb, verb_handler handler) {
  std::lock_guard<std::mutex> guard(lock_);
  verbs_[verb] = std::move(handler);
}

uint32_t device_host::set_present(const std::string &target, bool present) {
  // A camera that is not on the bus as itself may be there in burn mode; that device leaves
  // first. Outside the lock: the burn side takes it off on its worker, which may at that moment
  // be plugging a camera back after a burn and then needs the lock.
  bool left_burn_mode = false;
  if (burn_mode_leave_) {
    std::string camera_path;
    {
      std::lock_guard<std::mutex> guard(lock_);
      for (const auto &served : scenario_.cameras)
        if (names(served.device, target)) {
          if (!served.present) camera_path = served.device.path;
          break;
        }
    }
    if (!camera_path.empty()) left_burn_mode = burn_mode_leave_(camera_path);
  }
  std::string path;
  {
    std::lock_guard<std::mutex> guard(lock_);
    bool *flag = nullptr;
    std::optional<size_t> camera_index;
    for (size_t i = 0; i < scenario_.cameras.size() && !flag; ++i)
      if (names(scenario_.cameras[i].device, target)) {
        flag = &scenario_.cameras[i].present, path = scenario_.cameras[i].device.path;
        camera_index = i;
      }
    for (auto &microphone : scenario_.microphones)
      if (!flag && names(microphone.device, target)) flag = &microphone.present, path = microphone.device.path;
    if (!flag) return ERROR_FILE_NOT_FOUND;
    if (*flag == present) {
      if (!present && left_burn_mode) return ERROR_SUCCESS;
      return present ? ERROR_ALREADY_EXISTS : ERROR_DEVICE_NOT_CONNECTED;
    }
    if (camera_index && present && !attach_camera_locked(*camera_index)) {
      detach_camera_locked(*camera_index);
      return ERROR_GEN_FAILURE;
    }
    *flag = present;
    ++generation_;
    const bool published = compat::devhost::publish_state(state_locked());
    if (camera_index && !present) detach_camera_locked(*camera_index);
    if (!published) return ERROR_GEN_FAILURE;
  }
  // Outside the lock: delivery may take a while and must not hold up enumeration requests.
  auto interface_class = compat::devhost::interface_class_of_path(path);
  if (interface_class)
    compat_broadcast_device_interface(present ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, &*interface_class,
                                      path.c_str());
  storages_.announce(path, present);
  return ERROR_SUCCESS;
}

compat::devhost::reply_s device_host::handle(const std::string &verb, const std::string &target,
                                             const std::string &payload) {
  compat::devhost::reply_s reply;
  if (verb == "ping") return reply;
  if (verb == "list") {
    reply.payload = compat::devhost::format_state(state());
    if (burn_mode_list_) reply.payload += burn_mode_list_();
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
