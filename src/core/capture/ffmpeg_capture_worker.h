// One capture run on the capture thread: opens the camera (and its microphone) through the
// capture input seam, decodes the picture into RGBA frames and the sound into 16-bit blocks,
// and hands each to the listener until it is stopped or reading fails.
#pragma once

#include "core/av/capture_config.h"
#include "core/capture/capture_event_listener_i.h"
#include "core/capture/capture_input.h"
#include "platform/capture_devices.h"

#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>

namespace core::av {

class ffmpeg_capture_worker : public QObject {
  Q_OBJECT

 public:
  explicit ffmpeg_capture_worker(capture_event_listener_i *listener,
                                 std::shared_ptr<capture_input_seam_i> seam = default_capture_input_seam());

  // Ends the running run at its next turn; a blocking open or read returns early.
  void request_stop() { stop_.store(true); }
  void clear_stop() { stop_.store(false); }
  bool stop_requested() const { return stop_.load(); }

 public slots:
  void run_capture(platform::camera_device_info_s device, core::av::cap_config_s config,
                   core::av::audio_cap_config_s audio_cfg);

 signals:
  void capture_opened();
  void capture_failed(int code, const QString &msg);
  void finished();
  void capture_format_changed(QSize resolution, int frame_rate);

 private:
  friend struct capture_run;
  capture_event_listener_i *listener_;
  std::shared_ptr<capture_input_seam_i> seam_;
  std::atomic<bool> stop_{false};
};

}  // namespace core::av
