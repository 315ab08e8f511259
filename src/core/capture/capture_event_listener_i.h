// What the capture worker and the backend tell the capture object. The worker calls the frame
// and opened events on the capture thread; the backend calls the others on its own thread.
#pragma once

#include "core/av/audio_frame.h"
#include "core/av/video_frame.h"

#include <QSize>
#include <QString>

namespace core::av {

class capture_event_listener_i {
 public:
  virtual ~capture_event_listener_i() = default;

  virtual void on_capture_starting() = 0;
  virtual void on_video_frame(video_frame_s &&frame) = 0;
  virtual void on_audio_frame(audio_frame_s &&frame) = 0;
  virtual void on_capture_opened(QSize resolution, int frame_rate) = 0;
  virtual void on_capture_closed() = 0;
  virtual void on_format_changed(QSize resolution, int frame_rate) = 0;
  virtual void on_reopen_opened() = 0;
  virtual void on_reopen_failed(int code, const QString &msg) = 0;
  virtual void on_capture_error(int code, const QString &msg) = 0;
  virtual void on_capture_finished() = 0;
};

}  // namespace core::av
