// The burn-mode side of the device host: Ruvel loaded on the kernel stand-in, the burn-mode
// devices on its bus, and what other processes see of them (device nodes, device-interface
// arrival and removal notices, and their files through the driver).
//
// Plugging a unit enumerates it under a new instance id and so a new interface path; Ruvel
// enables its interface in AddDevice, and the arrival notice goes out once the start request
// has finished (as the plug-and-play manager delivers it after the start). A unit that answers
// a disconnect command leaves and is plugged again, in the main stage once a loader-stage
// program ran; its private area and stores go with it.
#pragma once

#include "burndev/burn_device.h"

#include <compat/device_nodes.h>
#include <compat/kernel_host.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace burndev {

class burn_host {
 public:
  burn_host();
  ~burn_host();
  burn_host(const burn_host &) = delete;
  burn_host &operator=(const burn_host &) = delete;

  // Plugs a unit; its interface path, or empty when the driver refused it. With start false the
  // device stays added but not started until start().
  std::string plug(std::shared_ptr<burn_unit> unit, bool start = true);
  // Platform error codes: 0, ERROR_FILE_NOT_FOUND for an unknown path.
  std::uint32_t start(const std::string &path);
  // Pulls the device and removes it: transfers in progress end, then the driver's removal.
  std::uint32_t unplug(const std::string &path);
  // Sends the removal request without pulling the device (it waits for requests in progress),
  // on a thread of its own; pull() then ends the transfers it waits for.
  std::uint32_t begin_removal(const std::string &path);
  std::uint32_t pull(const std::string &path);

  // The device behind an interface path, null when there is none.
  std::shared_ptr<burn_device> device(const std::string &path) const;
  std::vector<std::string> paths() const;
  // Waits until a unit's next enumeration (after `after`) is plugged; its path or empty.
  std::string wait_for_enumeration(const std::shared_ptr<burn_unit> &unit, std::uint64_t after, int timeout_ms);
  std::uint64_t enumerations() const;

  compat::kernel::kernel_host &kernel() { return *kernel_; }

  // Called with each arriving device's node once it is saved, as the plug-and-play manager
  // looks for its driver; set before the first plug.
  void set_arrival_listener(std::function<void(compat::device_node_s &)> listener) {
    arrival_listener_ = std::move(listener);
  }

  // Runs work on the host's worker thread, in order; false when the host is ending (dropped).
  bool post(std::function<void()> work);
  // Runs work after everything queued on the worker and waits for it; on the worker, at once.
  // So what it sees of a unit includes a plug or re-enumeration of it already on its way.
  void run_in_order(const std::function<void()> &work);

  // A unit is one device: pulls and removes every enumeration of it that is on the bus; how many.
  std::size_t unplug_unit(const std::shared_ptr<burn_unit> &unit);

 private:
  struct plugged_s {
    std::shared_ptr<burn_unit> unit;
    std::shared_ptr<burn_device> device;
    int number = -1;
    std::string instance_id;
    std::string path;
    std::uint64_t enumeration = 0;
    bool ready = false;  // added and, when asked for, started
  };

  void on_interface(const GUID &interface_class, const std::string &path, bool enabled);
  void reenumerate(const std::string &path);
  std::uint32_t remove_plugged(const std::string &path, bool pull_first);
  void worker_loop();

  std::unique_ptr<compat::kernel::kernel_host> kernel_;
  std::function<void(compat::device_node_s &)> arrival_listener_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::mutex plug_lock_;                             // held while a plug or start runs: notices wait for it
  std::map<std::string, plugged_s> plugged_;         // by lower-case interface path
  std::map<std::string, std::string> pending_path_;  // instance id -> path reported by the driver
  std::uint64_t next_instance_ = 1;
  std::uint64_t enumerations_ = 0;
  std::deque<std::function<void()>> work_;
  std::condition_variable work_ready_;
  bool stopping_ = false;
  std::list<std::thread> removals_;
  std::thread worker_;
};

}  // namespace burndev
