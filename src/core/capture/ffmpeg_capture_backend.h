// Runs the capture worker on a thread of its own and turns the worker's signals into the
// capture object's events: a start that waits for the outcome, a start whose outcome arrives as
// a reopen event (restarting a run that is open), and a stop bounded to 1,500 ms.
#pragma once

#include "core/capture/capture_backend_i.h"
#include "core/capture/ffmpeg_capture_worker.h"

#include <QObject>
#include <QThread>

class QEventLoop;

namespace core::av {

class ffmpeg_capture_backend : public QObject, public capture_backend_i {
  Q_OBJECT

 public:
  explicit ffmpeg_capture_backend(capture_event_listener_i *listener,
                                  std::shared_ptr<capture_input_seam_i> seam = default_capture_input_seam());
  ~ffmpeg_capture_backend() override;

  int start_and_wait(const platform::camera_device_info_s &camera, const cap_config_s &config,
                     const audio_cap_config_s &audio) override;
  void stop() override;
  void start_async(const platform::camera_device_info_s &camera, const cap_config_s &config,
                   const audio_cap_config_s &audio) override;

 private slots:
  void worker_opened();
  void worker_failed(int code, const QString &msg);
  void worker_format_changed(QSize resolution, int frame_rate);
  void worker_finished();

 private:
  // Waits up to timeout_ms for the worker's run to end; true when it ended.
  bool wait_for_worker_end(int timeout_ms);
  void queue_run(const platform::camera_device_info_s &camera, const cap_config_s &config,
                 const audio_cap_config_s &audio);

  capture_event_listener_i *listener_;
  ffmpeg_capture_worker worker_;
  QThread thread_;
  QEventLoop *wait_loop_ = nullptr;
  platform::camera_device_info_s camera_;
  cap_config_s config_;
  audio_cap_config_s audio_;
  int status_ = 1002;
  bool waiting_ = false;
  bool reopen_ = false;
  bool restart_ = false;
  bool opened_ = false;
  // Whether the worker has a run queued or going on, so a wait needs no signal that already passed.
  std::atomic<int> runs_in_flight_{0};
};

}  // namespace core::av
