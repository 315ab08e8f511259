/*
 * Sets the stop flag before writing the eventfd, so a worker woken from its poll already sees
 * stopping(); nothing here reads the event, so it stays readable for later waits.
 */
#include "burndev/burn_front_thread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace burndev {

front_thread::front_thread() : stop_fd_(eventfd(0, EFD_CLOEXEC)) {}

front_thread::~front_thread() {
  stop();
  if (stop_fd_ >= 0) close(stop_fd_);
}

void front_thread::start(std::function<void()> serve) { worker_ = std::thread(std::move(serve)); }

void front_thread::stop() {
  stopping_ = true;
  if (stop_fd_ >= 0) {
    const std::uint64_t one = 1;
    (void)!write(stop_fd_, &one, sizeof one);
  }
  // Not joinable before start() or after an earlier join.
  if (worker_.joinable()) worker_.join();
}

void front_thread::note(std::string entry) {
  std::lock_guard<std::mutex> guard(lock_);
  log_.push_back(std::move(entry));
}

std::vector<std::string> front_thread::log() const {
  std::lock_guard<std::mutex> guard(lock_);
  return log_;
}

}  // namespace burndev
