// A thread that drives camera controls is prepared for them while a scope from
// enter_device_thread() lives (on Windows: a single-threaded COM apartment, which the
// DirectShow extension-unit calls need). The scope belongs to the thread that entered it.
#pragma once

#include <memory>

namespace platform {

class device_thread_scope_i {
 public:
  virtual ~device_thread_scope_i() = default;
  // False when the thread cannot make control calls; the reason has been logged.
  virtual bool usable() const = 0;
};

std::unique_ptr<device_thread_scope_i> enter_device_thread();

}  // namespace platform
