// The frame every line front end of the simulated burn device shares (serial line, network): one
// worker thread serving the line, a stop event that the worker's waits poll beside the line, and
// the log of what the device did, for tests.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace burndev {

class front_thread {
 public:
  front_thread();
  // Stops the worker (the owner stops it first when the worker uses the owner's members).
  ~front_thread();
  front_thread(const front_thread &) = delete;
  front_thread &operator=(const front_thread &) = delete;

  // Runs `serve` on the worker; it polls stop_fd() beside its line and ends once stopping().
  void start(std::function<void()> serve);
  // Asks the worker to end, wakes its waits and joins it; later calls do nothing.
  void stop();
  bool stopping() const { return stopping_; }
  // Readable once stop() was called.
  int stop_fd() const { return stop_fd_; }

  void note(std::string entry);
  std::vector<std::string> log() const;

 private:
  int stop_fd_ = -1;
  std::atomic<bool> stopping_{false};
  mutable std::mutex lock_;
  std::vector<std::string> log_;
  std::thread worker_;
};

}  // namespace burndev
