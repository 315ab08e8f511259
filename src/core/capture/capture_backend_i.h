// The capture object's view of the machinery that runs capture runs on a thread of its own.
#pragma once

#include "core/av/capture_config.h"
#include "platform/capture_devices.h"

namespace core::av {

class capture_backend_i {
 public:
  virtual ~capture_backend_i() = default;

  // Starts a run and waits for it to open or fail: 0, the run's failure code, or 1002 after
  // 10 s without an outcome.
  virtual int start_and_wait(const platform::camera_device_info_s &camera, const cap_config_s &config,
                             const audio_cap_config_s &audio) = 0;
  // Ends the running run; waits up to 1,500 ms for it.
  virtual void stop() = 0;
  // Starts a run (restarting an open one); the outcome arrives as a reopen event.
  virtual void start_async(const platform::camera_device_info_s &camera, const cap_config_s &config,
                           const audio_cap_config_s &audio) = 0;
};

}  // namespace core::av
