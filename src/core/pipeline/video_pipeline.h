// Between the capture and every consumer of pictures: keeps only the newest raw frame, publishes
// it into the latest-frame store on its own thread "BeautyWorker", hands it to the virtual camera
// sink when that runs, and announces each publish with the store's generation. While an effect
// is on and the effects engine is ready, frames go through the effects adapter first.
#pragma once

#include "core/av/osd_overlay.h"
#include "core/av/video_frame.h"
#include "core/effects/gpupixel_adapter.h"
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

  // Effect switches and values: called on the pipeline's thread (queued there by the view model).
  // Turning at least one effect on starts the effects engine; turning all off drops waiting frames.
  void sync_effects(bool beauty, bool body_shape, bool makeup, bool background_blur, bool background_replace);
  // 0 when the engine is ready (now or before), else 4003 after reporting it.
  int ensure_effects_ready();
  void set_effect_enabled(const QString &name, bool on);
  void set_smooth(float value);
  void set_sharpen(float value);
  void set_whiten(float value);
  void set_lipstick(float value);
  void set_blusher(float value);
  void set_thin_face(float value);
  void set_big_eye(float value);
  void set_blur_strength(float value);
  void set_background_image(const QString &path);
  void set_max_faces(int value);
  bool effects_active() const { return effects_active_.load(); }
  // The pipeline thread's effects adapter; use it only on that thread.
  core::beauty::gpupixel_adapter &adapter() { return adapter_; }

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
  void run_effects_job();

  QPointer<QObject> source_;
  // Built before the thread starts and destroyed after it stopped.
  core::beauty::gpupixel_adapter adapter_;
  virtual_camera_sink sink_;
  // Draws the on-screen text into each published frame; used only on the pipeline thread.
  osd_overlay overlay_;
  // Read per drained frame on the pipeline thread, cleared by reset from the GUI thread.
  std::atomic<bool> effects_active_{false};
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
