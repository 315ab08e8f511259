/*
 * Turns plugging and removing simulated units into driver calls, saved device nodes and broadcast
 * notices. plug() enters the unit in plugged_ before calling the driver, so that on_interface()
 * can look the entry up when the driver reports its interface. Notices and re-enumerations go
 * through one queue served by the worker, which keeps them in order and off the thread that is
 * inside the driver. lock_ guards the map, the queue and the counters and is released before calls
 * into the kernel host, since those can call back; plug_lock_ is held across a whole plug or
 * start.
 */
#include "burndev/burn_host.h"

#include <compat/device_events.h>
#include <compat/device_nodes.h>
#include <dbt.h>
#include <winerror.h>

#include <cctype>
#include <chrono>
#include <cstdio>

// The hosted driver's entry, as the loader finds it in the driver image.
extern "C" DRIVER_INITIALIZE DriverEntry;

namespace burndev {

namespace {

// Gives the map keys one spelling, so neither case nor slash direction matters in a caller's path.
// The cast to unsigned char is needed because tolower is undefined for negative char values.
std::string lower(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char &c : text)
    if (c == '/') c = '\\';
  return text;
}

constexpr const char *interface_suffix = "#{d21b9083-2a1b-4e22-bf72-af1400e962fa}";

std::string path_of_instance(const std::string &instance_id) {
  std::string path = "\\\\?\\" + lower(instance_id);
  for (size_t i = 4; i < path.size(); ++i)
    if (path[i] == '\\') path[i] = '#';
  return path + interface_suffix;
}

}  // namespace

burn_host::burn_host() {
  kernel_ = std::make_unique<compat::kernel::kernel_host>(DriverEntry, "Ruvel");
  kernel_->set_interface_listener([this](const GUID &interface_class, const std::string &path, bool enabled) {
    on_interface(interface_class, path, enabled);
  });
  worker_ = std::thread([this] { worker_loop(); });
}

burn_host::~burn_host() {
  // The worker finishes what is queued first (a re-enumeration in progress plugs its unit again),
  // so that no device is removed twice; notices posted from here on are dropped.
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  worker_.join();
  // Read only after the join, when a re-enumeration that was still queued has put its new path in
  // the map.
  std::vector<std::string> remaining = paths();
  // Pulled first: a removal already waiting for a transfer ends with it.
  for (const std::string &path : remaining) pull(path);
  for (const std::string &path : remaining) remove_plugged(path, true);
  for (std::thread &removal : removals_) removal.join();
  kernel_.reset();
}

bool burn_host::post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_) return false;
    work_.push_back(std::move(work));
  }
  work_ready_.notify_all();
  return true;
}

// On the worker itself the work runs directly, because waiting there for a later queue entry would
// never end. Do not call this with plug_lock_ held: a notice queued earlier waits for that lock
// while the caller waits for the notice.
void burn_host::run_in_order(const std::function<void()> &work) {
  if (std::this_thread::get_id() == worker_.get_id()) {
    work();
    return;
  }
  std::mutex done_lock;
  std::condition_variable done_changed;
  bool done = false;
  // Work still queued when the host ends runs before the worker stops; a dropped one never runs.
  if (!post([&] {
        work();
        // Held through the notification, so the waiter cannot return and destroy the condition
        // variable while notify_all() is still using it.
        std::lock_guard<std::mutex> guard(done_lock);
        done = true;
        done_changed.notify_all();
      }))
    return;
  std::unique_lock<std::mutex> guard(done_lock);
  done_changed.wait(guard, [&] { return done; });
}

void burn_host::worker_loop() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock<std::mutex> guard(lock_);
      work_ready_.wait(guard, [this] { return stopping_ || !work_.empty(); });
      // An empty queue here means stopping_ is set; while entries remain they are still run, even
      // during shutdown.
      if (work_.empty()) return;
      work = std::move(work_.front());
      work_.pop_front();
    }
    // Runs without lock_, since work such as reenumerate() takes it again.
    work();
  }
}

void burn_host::on_interface(const GUID &interface_class, const std::string &path, bool enabled) {
  std::string instance_id;
  identity_s identity;
  {
    // Copies what is needed and lets go of lock_ before the node is saved and the listener called.
    // A path not in the map leaves instance_id empty: no node is saved or removed, but the notice
    // still goes out.
    std::lock_guard<std::mutex> guard(lock_);
    auto found = plugged_.find(lower(path));
    if (found != plugged_.end()) {
      instance_id = found->second.instance_id;
      identity = found->second.unit->identity();
    }
  }
  const std::string &product = identity.product;
  if (enabled) {
    compat::device_node_s node;
    node.instance_id = instance_id;
    char ids[2][48];
    snprintf(ids[0], sizeof ids[0], "USB\\VID_%04X&PID_%04X&REV_%04X", identity.vid, identity.pid,
             identity.firmware_version);
    snprintf(ids[1], sizeof ids[1], "USB\\VID_%04X&PID_%04X", identity.vid, identity.pid);
    // Most specific first: the id with the revision, then the one without it.
    node.hardware_ids = {ids[0], ids[1]};
    node.compatible_ids = {"USB\\Class_FF&SubClass_FF&Prot_FF", "USB\\Class_FF"};
    node.class_name = "USB";
    node.class_guid = "{36FC9E60-C465-11CF-8056-444553540000}";
    node.description = product;
    node.service = "Ruvel";
    node.interfaces.push_back(compat::device_interface_s{interface_class, path});
    if (!instance_id.empty() && compat::save_device_node(node) && arrival_listener_) arrival_listener_(node);
  } else if (!instance_id.empty()) {
    compat::remove_device_node(instance_id);
  }
  // Queued because the reporting thread may be inside plug() and already hold plug_lock_, which it
  // could not take a second time. Reports made during a re-enumeration wait behind it and go out
  // in the order they were made.
  post([this, interface_class, path, enabled] {
    // An arrival goes out after the start request that the plug sends has finished.
    { std::lock_guard<std::mutex> plugging(plug_lock_); }
    compat_broadcast_device_interface(enabled ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, &interface_class,
                                      path.c_str());
  });
}

std::string burn_host::plug(std::shared_ptr<burn_unit> unit, bool start) {
  std::lock_guard<std::mutex> plugging(plug_lock_);
  const identity_s identity = unit->identity();
  std::string instance_id;
  std::uint64_t enumeration = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    char text[96];
    snprintf(text, sizeof text, "USB\\VID_%04X&PID_%04X\\6&2B1C3D4E&0&%llu", identity.vid, identity.pid,
             static_cast<unsigned long long>(next_instance_++));
    instance_id = text;
    enumeration = ++enumerations_;
  }
  const std::string path = path_of_instance(instance_id);
  // The callback only queues the re-enumeration, so the device is not removed from inside its own
  // call.
  auto device = std::make_shared<burn_device>(unit, [this, path] { post([this, path] { reenumerate(path); }); });
  {
    // Entered before add_device() with number -1, because the driver can report the interface
    // during that call and on_interface() needs the instance id and identity.
    std::lock_guard<std::mutex> guard(lock_);
    plugged_[lower(path)] = plugged_s{unit, device, -1, instance_id, path, enumeration, false};
  }
  NTSTATUS status = STATUS_SUCCESS;
  int number = kernel_->add_device(device, instance_id, status);
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (number < 0) {
      plugged_.erase(lower(path));
      return std::string();
    }
    plugged_[lower(path)].number = number;
  }
  if (start) kernel_->start_device(number);
  {
    // Looked up again because lock_ was free during the start and the entry may have been removed
    // meanwhile. Until ready is set, wait_for_enumeration() passes over the entry.
    std::lock_guard<std::mutex> guard(lock_);
    auto found = plugged_.find(lower(path));
    if (found != plugged_.end()) found->second.ready = true;
  }
  changed_.notify_all();
  return path;
}

std::uint32_t burn_host::start(const std::string &path) {
  std::lock_guard<std::mutex> plugging(plug_lock_);
  int number = -1;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = plugged_.find(lower(path));
    if (found == plugged_.end()) return ERROR_FILE_NOT_FOUND;
    number = found->second.number;
  }
  return compat::kernel::win32_error_of(kernel_->start_device(number));
}

std::uint32_t burn_host::remove_plugged(const std::string &path, bool pull_first) {
  plugged_s entry;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = plugged_.find(lower(path));
    if (found == plugged_.end()) return ERROR_FILE_NOT_FOUND;
    // The copy keeps the device alive and its number at hand while the kernel host is called
    // without lock_.
    entry = found->second;
  }
  if (pull_first) {
    // Disconnecting first ends the transfers that remove_device() would otherwise wait for.
    entry.device->disconnect();
    kernel_->surprise_removal(entry.number);
  }
  kernel_->remove_device(entry.number);
  {
    // Erased only after the driver's removal, so that an interface report made during it still
    // finds the instance id and its node is deleted.
    std::lock_guard<std::mutex> guard(lock_);
    plugged_.erase(lower(path));
  }
  changed_.notify_all();
  return ERROR_SUCCESS;
}

std::uint32_t burn_host::unplug(const std::string &path) { return remove_plugged(path, true); }

std::uint32_t burn_host::begin_removal(const std::string &path) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!plugged_.count(lower(path))) return ERROR_FILE_NOT_FOUND;
  removals_.emplace_back([this, path] { remove_plugged(path, false); });
  return ERROR_SUCCESS;
}

// The entry stays in the map and the driver still has the device; a removal has to follow.
std::uint32_t burn_host::pull(const std::string &path) {
  auto found = device(path);
  if (!found) return ERROR_FILE_NOT_FOUND;
  found->disconnect();
  return ERROR_SUCCESS;
}

// Runs on the worker. If the path was removed before its turn came, the unit is not plugged again.
void burn_host::reenumerate(const std::string &path) {
  std::shared_ptr<burn_unit> unit;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = plugged_.find(lower(path));
    if (found == plugged_.end()) return;
    unit = found->second.unit;
  }
  remove_plugged(path, true);
  // The stage changes between removal and plug, so plug() reads the new identity when it builds
  // the instance id.
  if (unit->identity().stage == stage_e::loader && unit->main_started()) unit->set_stage(stage_e::main);
  plug(unit, true);
}

// Paths are gathered first because remove_plugged() takes lock_ itself. Between the two halves of
// a re-enumeration the unit has no entry and the result is 0; going through run_in_order() avoids
// that moment.
std::size_t burn_host::unplug_unit(const std::shared_ptr<burn_unit> &unit) {
  std::vector<std::string> found;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto &[key, entry] : plugged_)
      if (entry.unit == unit) found.push_back(entry.path);
  }
  std::size_t removed = 0;
  for (const std::string &path : found)
    if (remove_plugged(path, true) == ERROR_SUCCESS) ++removed;
  return removed;
}

std::shared_ptr<burn_device> burn_host::device(const std::string &path) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = plugged_.find(lower(path));
  return found == plugged_.end() ? nullptr : found->second.device;
}

std::vector<std::string> burn_host::paths() const {
  std::vector<std::string> out;
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto &[key, entry] : plugged_) out.push_back(entry.path);
  return out;
}

std::uint64_t burn_host::enumerations() const {
  std::lock_guard<std::mutex> guard(lock_);
  return enumerations_;
}

// Read enumerations() before triggering the change and pass it as `after`: with 3 read, the next
// plug is numbered 4 and matches. An entry that already matches returns at once, and a time-out
// gives an empty path.
std::string burn_host::wait_for_enumeration(const std::shared_ptr<burn_unit> &unit, std::uint64_t after,
                                            int timeout_ms) {
  std::unique_lock<std::mutex> guard(lock_);
  std::string path;
  changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] {
    for (const auto &[key, entry] : plugged_)
      if (entry.unit == unit && entry.enumeration > after && entry.ready) {
        path = entry.path;
        return true;
      }
    return false;
  });
  return path;
}

}  // namespace burndev
