// Between the capture and every consumer of pictures: keeps only the newest raw frame, publishes
// it into the latest-frame store on its own thread "BeautyWorker", hands it to the virtual camera
// sink when that runs, and announces each publish with the store's generation. The effects path
// stays switched off (frames take the plain path) until the effects engine is built in.
#pragma once

#include "core/av/video_frame.h"
#include "core/pipeline/frame_store.h"
#include "core/pipeline/virtual_camera_sink.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>

namespace core::av {

class video_pipeline : public QObject {
  Q_OBJECT

 public:
  // Moves itself to its own thread; give no parent.
  explicit video_pipeline(QObject *parent = nullptr);
  ~video_pipeline() override;

  // Connects the capture's frames (direct, on the capture thread) and relays its errors; null
  // unbinds. Same object as before: nothing.
  void set_source(QObject *capture);
  // Drops frames waiting in the slots.
  void reset();

  virtual_camera_sink &sink() { return sink_; }

  frame_store store;
  // Read per frame by the on-screen text, written by the device manager.
  std::atomic<bool> osd_time_enabled{false};
  std::atomic<bool> osd_info_enabled{false};

 signals:
  void frame_ready(qulonglong generation);
  void error_occurred(int code, QString msg);

 public slots:
  void drain_coalesced_frame();

 private:
  void on_raw_frame(const video_frame_s &frame);
  void publish_frame(video_frame_s &&frame);

  QPointer<QObject> source_;
  virtual_camera_sink sink_;
  bool effects_active_ = false;
  QMutex pending_lock_;
  video_frame_s pending_frame_;
  bool drain_queued_ = false;
  QThread worker_thread_;
  bool thread_started_ = false;
  QMutex to_process_lock_;
  video_frame_s to_process_frame_;
  bool has_frame_ = false;
  bool job_queued_ = false;
  std::atomic<bool> stopping_{false};
};

}  // namespace core::av
