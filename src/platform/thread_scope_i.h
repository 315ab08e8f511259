// A thread is prepared for the platform calls it makes while a scope from one of the functions
// below lives (on Windows: a COM apartment). A scope belongs to the thread that entered it.
#pragma once

#include <memory>

namespace platform {

class thread_scope_i {
 public:
  virtual ~thread_scope_i() = default;
  // False when the thread cannot make those calls; the reason has been logged.
  virtual bool usable() const = 0;
};

// For a thread that drives camera controls (a single-threaded apartment, which the DirectShow
// extension-unit calls need).
std::unique_ptr<thread_scope_i> enter_device_thread();
// For a thread that runs encoders (the multithreaded apartment that media codecs expect).
std::unique_ptr<thread_scope_i> enter_media_thread();

}  // namespace platform
