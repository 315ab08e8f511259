// The capture input seam of this machine: the device host says which FFmpeg source plays a
// camera (its "camera.video_source" verb), and this seam opens that instead of DirectShow.
#pragma once

#include "core/capture/capture_input.h"

namespace core::av {

class host_capture_input_seam : public capture_input_seam_i {
 public:
  capture_input_s resolve(const capture_input_s &platform_form, const platform::camera_device_info_s &camera,
                          const cap_config_s &config, const audio_cap_config_s &audio) override;
};

}  // namespace core::av
