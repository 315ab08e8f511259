#include "core/pipeline/video_pipeline.h"

#include "core/av/meta_types.h"
#include "core/capture/ffmpeg_capture.h"
#include "logger/logger.h"

#include <utility>

namespace core::av {

video_pipeline::video_pipeline(QObject *parent) : QObject(parent) {
  register_meta_types();
  worker_thread_.setObjectName(QStringLiteral("BeautyWorker"));
  moveToThread(&worker_thread_);
  worker_thread_.start(QThread::InheritPriority);
  thread_started_ = true;
}

video_pipeline::~video_pipeline() {
  if (thread_started_) {
    stopping_.store(true);
    worker_thread_.quit();
    if (!worker_thread_.wait(3000)) {
      // A job still runs on the thread: the thread and what the job uses stay until it ends.
      LOGGER_WARN("video_pipeline: worker thread still busy after 3000 ms, waiting for it");
      worker_thread_.wait();
    }
  }
  sink_.stop();
}

void video_pipeline::set_source(QObject *capture) {
  if (capture == source_) return;
  if (source_) disconnect(source_, nullptr, this, nullptr);
  source_ = capture;
  if (auto *source = qobject_cast<ffmpeg_capture *>(capture)) {
    connect(source, &ffmpeg_capture::raw_frame_ready, this, &video_pipeline::on_raw_frame, Qt::DirectConnection);
    connect(source, &ffmpeg_capture::error_occurred, this, &video_pipeline::error_occurred);
  }
}

void video_pipeline::reset() {
  video_frame_s dropped_pending, dropped_waiting;
  QMutexLocker pending(&pending_lock_);
  QMutexLocker waiting(&to_process_lock_);
  effects_active_ = false;
  dropped_pending = std::exchange(pending_frame_, video_frame_s{});
  drain_queued_ = false;
  dropped_waiting = std::exchange(to_process_frame_, video_frame_s{});
  has_frame_ = false;
}

void video_pipeline::on_raw_frame(const video_frame_s &frame) {
  video_frame_s copy = frame;
  bool queue_drain = false;
  {
    QMutexLocker hold(&pending_lock_);
    std::swap(pending_frame_, copy);
    if (!drain_queued_) {
      drain_queued_ = true;
      queue_drain = true;
    }
  }
  if (queue_drain) QMetaObject::invokeMethod(this, "drain_coalesced_frame", Qt::QueuedConnection);
  // `copy` now holds the replaced frame and releases it here, outside the lock.
}

void video_pipeline::drain_coalesced_frame() {
  for (;;) {
    video_frame_s frame;
    {
      QMutexLocker hold(&pending_lock_);
      if (!is_valid_frame(pending_frame_)) {
        drain_queued_ = false;
        return;
      }
      frame = std::exchange(pending_frame_, video_frame_s{});
    }
    // The effects path joins here once the effects engine is built in; until then every frame
    // takes the plain path.
    publish_frame(std::move(frame));
  }
}

void video_pipeline::publish_frame(video_frame_s &&frame) {
  if (!is_valid_frame(frame)) return;
  store.write(std::move(frame));
  const quint64 generation = store.generation();
  if (sink_.is_running()) {
    frame_store::latest_s latest = store.copy_latest();
    if (is_valid_frame(latest.frame)) sink_.push_frame(latest.frame);
  }
  emit frame_ready(generation);
}

}  // namespace core::av
