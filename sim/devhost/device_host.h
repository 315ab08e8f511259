// The device host: the devices of a scenario, which of them are plugged in, the state it
// publishes for compat's enumeration, and the verbs its request channel serves. Plugging or
// unplugging a device republishes the state first and then broadcasts the device-interface
// arrival or removal, so a program that enumerates on the notice already sees the change.
//
// Each camera has one control model for the host's life (its controls and extension units, as
// every process reaches them through "camera.controls") and, while it is plugged in, its device
// nodes: the i-th camera of the scenario hangs on port i + 1 of the simulated hub, whose
// descriptor requests "usb.descriptor" answers. A camera's nodes are written before the state
// that lists it and removed after the state that no longer does.
#pragma once

#include "camera_controls/host_service.h"
#include "camera_storage/storage_service.h"
#include "devhost/scenario.h"

#include <compat/devhost.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace devhost {

class device_host {
 public:
  // A verb's handler: target and payload of the request in, status (0 or a platform error
  // code) and reply payload out. Handlers run on the connection's thread, several at once.
  using verb_handler =
      std::function<uint32_t(const std::string &target, const std::string &payload, std::string &reply)>;

  explicit device_host(scenario_s scenario);
  ~device_host();
  device_host(const device_host &) = delete;
  device_host &operator=(const device_host &) = delete;

  // Publishes the devices present at start (no notices: they were there before anyone looked).
  bool publish();
  // Removes the published state and the cameras' device nodes: nothing is served any more.
  void withdraw();

  // Verbs beyond the built-in ones ("ping", "list", "plug", "unplug", "stop"); the host itself
  // registers "usb.descriptor" and "camera.controls" (camera_verbs.h).
  void register_verb(const std::string &verb, verb_handler handler);
  compat::devhost::reply_s handle(const std::string &verb, const std::string &target, const std::string &payload);

  // Plugs (present = true) or unplugs a device named by its name or device path. A camera in
  // burn mode is on the bus as its burn-mode device: unplugging it takes that device off, and
  // plugging it brings the camera back in its place, as the camera's own boot would.
  uint32_t set_present(const std::string &target, bool present);

  // The current state as published.
  compat::devhost::state_s state() const;

  // A camera named by its name or device path: ERROR_SUCCESS with the camera while it is plugged
  // in, ERROR_DEVICE_NOT_CONNECTED while it is not, ERROR_FILE_NOT_FOUND for no such camera.
  uint32_t find_camera(const std::string &target, compat::devhost::camera_s &camera) const;

  // The control models of the scenario's cameras, plugged in or not.
  sim_camera::camera_controls_service &controls() { return controls_; }

  // The cameras' storage volumes: their drives are mapped while the camera is plugged in.
  sim_storage::storage_service &storages() { return storages_; }
  // Brings up the burn-mode device of a camera that restarted into burn mode (update_mode.h).
  using burn_mode_arrival_fn = std::function<void(const compat::devhost::camera_s &camera)>;
  void set_burn_mode_arrival(burn_mode_arrival_fn arrival) { burn_mode_arrival_ = std::move(arrival); }
  const burn_mode_arrival_fn &burn_mode_arrival() const { return burn_mode_arrival_; }
  // Takes the burn-mode device of the camera (by device path) off the bus, after an arrival of it
  // still on its way; true when it was there.
  using burn_mode_leave_fn = std::function<bool(const std::string &camera_path)>;
  void set_burn_mode_leave(burn_mode_leave_fn leave) { burn_mode_leave_ = std::move(leave); }
  // The burn-mode devices on the bus, as the blocks that "list" adds after the state.
  using burn_mode_list_fn = std::function<std::string()>;
  void set_burn_mode_list(burn_mode_list_fn list) { burn_mode_list_ = std::move(list); }

  void request_stop();
  bool stop_requested() const;
  // Waits until a stop is requested or the time passes; true when stopping.
  bool wait_for_stop(int timeout_ms);

 private:
  compat::devhost::state_s state_locked() const;
  // Writes or removes the device nodes of the i-th camera and tells its model.
  bool attach_camera_locked(size_t index);
  void detach_camera_locked(size_t index);

  mutable std::mutex lock_;
  std::condition_variable stop_changed_;
  scenario_s scenario_;
  sim_camera::camera_controls_service controls_;
  sim_storage::storage_service storages_;
  burn_mode_arrival_fn burn_mode_arrival_;
  burn_mode_leave_fn burn_mode_leave_;
  burn_mode_list_fn burn_mode_list_;
  uint64_t generation_ = 0;
  // The number the next plug of a camera gets: starts at the host's start time, so that numbers
  // do not repeat across hosts either.
  uint64_t next_plug_ = 0;
  bool stop_ = false;
  std::map<std::string, verb_handler> verbs_;
};

}  // namespace devhost
