// The one seam that chooses FFmpeg's input for a camera. The platform's form opens the camera
// through DirectShow ("dshow", "video=@device_pnp_<path>[:audio=<microphone>]" and its options);
// the machine's seam turns that request into the source that plays the camera here.
#pragma once

#include "core/av/capture_config.h"
#include "platform/capture_devices.h"

#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

namespace core::av {

struct capture_input_s {
  QString format;                          // FFmpeg input format name; empty lets FFmpeg probe the address
  QString address;                         // what avformat_open_input opens
  QList<QPair<QString, QString>> options;  // in the order they are set
  // Set by a seam that stands in for a device failing to open: the FFmpeg result to report.
  int open_error = 0;
  // Set by a seam that stands in for a device whose open never completes: the open blocks until
  // the interrupt callback ends it.
  bool open_blocks = false;
  // Answers false once the device has gone (unplugged); the run then ends as on a read error.
  // Empty: the input itself reports the end.
  std::function<bool()> connected;
  // Sound is part of this input (the address names a microphone, or the source carries sound).
  bool with_sound = false;

  QString option(const QString &key) const;
};

// The DirectShow address of the camera, and with_sound the microphone appended.
QString dshow_address(const platform::camera_device_info_s &camera, const audio_cap_config_s &audio, bool with_sound);

// The DirectShow input: address, "video_size" and "framerate" when requested, "vcodec" when not
// empty, and with sound "audio_buffer_size" 50, "sample_rate" and "channels" from audio (which
// the caller has normalised).
capture_input_s dshow_capture_input(const platform::camera_device_info_s &camera, const cap_config_s &config,
                                    const audio_cap_config_s &audio, bool with_sound, const QString &vcodec);

class capture_input_seam_i {
 public:
  virtual ~capture_input_seam_i() = default;
  // The input to open for this request; `platform_form` is what the platform would open.
  virtual capture_input_s resolve(const capture_input_s &platform_form, const platform::camera_device_info_s &camera,
                                  const cap_config_s &config, const audio_cap_config_s &audio) = 0;
};

// The seam of this build: the device host names each camera's source.
std::shared_ptr<capture_input_seam_i> default_capture_input_seam();

}  // namespace core::av
