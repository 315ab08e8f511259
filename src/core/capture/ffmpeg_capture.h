// The capture of one preview: owns the backend (and through it the capture thread and worker),
// turns the worker's events into signals, remembers the delivered format and measures the
// microphone level.
#pragma once

#include "core/av/audio_frame.h"
#include "core/av/capture_config.h"
#include "core/av/video_frame.h"
#include "core/capture/capture_backend_i.h"
#include "core/capture/capture_event_listener_i.h"
#include "core/capture/capture_input.h"
#include "platform/capture_devices.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QSize>

#include <atomic>
#include <memory>

namespace core::av {

class ffmpeg_capture : public QObject, public capture_event_listener_i {
  Q_OBJECT

 public:
  explicit ffmpeg_capture(QObject *parent = nullptr);
  // A capture whose inputs come from this seam instead of the build's own.
  ffmpeg_capture(std::shared_ptr<capture_input_seam_i> seam, QObject *parent);
  ~ffmpeg_capture() override;

  void start(const platform::camera_device_info_s &camera, const cap_config_s &config);
  // False when nothing was running; otherwise stops, waiting up to 1,500 ms for the worker.
  bool stop();
  void set_audio_config(const audio_cap_config_s &config);
  audio_cap_config_s audio_config() const;
  QSize current_resolution() const;
  int current_frame_rate() const;
  bool is_running() const { return running_.load(); }
  // Synchronous start: 0 when opened, else the failure code (1001 for an unsupported camera).
  int open_and_wait(const platform::camera_device_info_s &camera, const cap_config_s &config);

 signals:
  void raw_frame_ready(core::av::video_frame_s frame);
  void audio_frame_ready(core::av::audio_frame_s frame);
  void audio_level_changed(float level, bool clipping);
  void error_occurred(int code, QString msg);
  void capture_aborted();
  void capture_format_changed(QSize resolution, int frame_rate);
  void reopen_opened();
  void reopen_failed(int code, QString msg);

 private:
  void on_capture_starting() override;
  void on_video_frame(video_frame_s &&frame) override;
  void on_audio_frame(audio_frame_s &&frame) override;
  void on_capture_opened(QSize resolution, int frame_rate) override;
  void on_capture_closed() override;
  void on_format_changed(QSize resolution, int frame_rate) override;
  void on_reopen_opened() override;
  void on_reopen_failed(int code, const QString &msg) override;
  void on_capture_error(int code, const QString &msg) override;
  void on_capture_finished() override;

  void store_request(const platform::camera_device_info_s &camera, const cap_config_s &config);

  platform::camera_device_info_s camera_;
  cap_config_s config_;
  audio_cap_config_s audio_;
  QSize current_resolution_{-1, -1};
  int current_frame_rate_ = 30;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> opened_{false};
  QElapsedTimer level_timer_;  // capture thread only
  std::unique_ptr<capture_backend_i> backend_;
  mutable QMutex mutex_;
};

}  // namespace core::av
