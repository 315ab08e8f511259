/*
 * Moves frames through two one-entry slots, so a slow step loses old pictures instead of building
 * a backlog. The capture thread fills the first slot and queues one drain; the drain, on the
 * pipeline thread, publishes the frame or puts it in the second slot for the effects job. That job
 * runs on the same thread and posts its result back as a queued publish. Each slot has its own
 * lock and a flag telling whether its consumer is already queued.
 */
#include "core/pipeline/video_pipeline.h"

#include "core/av/meta_types.h"
#include "core/capture/ffmpeg_capture.h"
#include "core/errors/error_code.h"
#include "logger/logger.h"

#include <utility>

namespace core::av {

video_pipeline::video_pipeline(QObject *parent) : QObject(parent) {
  register_meta_types();
  worker_thread_.setObjectName(QStringLiteral("BeautyWorker"));
  // From here queued calls to this object run on the worker. The QThread member stays with the
  // constructing thread, which is what lets the destructor wait for it.
  moveToThread(&worker_thread_);
  worker_thread_.start(QThread::InheritPriority);
  thread_started_ = true;
}

video_pipeline::~video_pipeline() {
  if (thread_started_) {
    // Set before quit so that an effects job in its loop ends after the current frame; quit alone
    // only stops the event loop once that job has returned.
    stopping_.store(true);
    worker_thread_.quit();
    if (!worker_thread_.wait(3000)) {
      // A job still runs on the thread: the thread and what the job uses stay until it ends.
      LOGGER_WARN("video_pipeline: worker thread still busy after 3000 ms, waiting for it");
      worker_thread_.wait();
    }
  }
  // The effects thread has ended: the engine it used goes on this thread.
  adapter_.destroy_engine();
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
  // Declared before the lockers, so they are destroyed after both unlock and the pixel bytes are
  // freed outside the locks.
  video_frame_s dropped_pending, dropped_waiting;
  // The only place that holds both locks. Code that needs both must take them in this order, or
  // two threads could block each other.
  QMutexLocker pending(&pending_lock_);
  QMutexLocker waiting(&to_process_lock_);
  effects_active_ = false;
  dropped_pending = std::exchange(pending_frame_, video_frame_s{});
  // A drain already in the event queue still runs, finds the slot empty and returns, so a second
  // one queued after this does no harm.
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
    // One queued drain serves many frames: if three arrive before it runs, the first queues it,
    // the next two replace the slot, and only the third is drained.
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
      // The empty check and the flag change share one hold. Otherwise a frame stored between them
      // would see a drain still marked as queued and would wait for the next capture.
      if (!is_valid_frame(pending_frame_)) {
        drain_queued_ = false;
        return;
      }
      frame = std::exchange(pending_frame_, video_frame_s{});
    }
    // Read again for each frame, so a switch of effects takes hold at the next drained frame.
    if (!effects_active_.load()) {
      publish_frame(std::move(frame));
      continue;
    }
    bool queue_job = false;
    {
      QMutexLocker hold(&to_process_lock_);
      // A frame still waiting for the effects job is dropped (released after the unlock).
      std::swap(to_process_frame_, frame);
      has_frame_ = true;
      // The job cannot start before this drain returns, as both run on one thread, so frames
      // drained meanwhile replace each other in the slot.
      if (!job_queued_) {
        job_queued_ = true;
        queue_job = true;
      }
    }
    if (queue_job)
      QMetaObject::invokeMethod(
          this, [this] { run_effects_job(); }, Qt::QueuedConnection);
  }
}

void video_pipeline::run_effects_job() {
  while (!stopping_.load()) {
    video_frame_s frame;
    {
      QMutexLocker hold(&to_process_lock_);
      // A separate flag marks the slot as filled. After a reset it is false, so an already queued
      // job ends here and clears job_queued_ for the next frame.
      if (!has_frame_) {
        job_queued_ = false;
        return;
      }
      frame = std::exchange(to_process_frame_, video_frame_s{});
      has_frame_ = false;
    }
    video_frame_s result;
    if (!adapter_.ensure_initialized(frame.width, frame.height)) {
      // Without the engine the picture still reaches the viewers, unprocessed.
      emit error_occurred(core::effects_init_failed, adapter_.last_error());
      result = std::move(frame);
    } else if (!adapter_.process(frame, result)) {
      // A frame that fails in processing is dropped, and the loop goes on with the next one.
      emit error_occurred(core::pipeline_process_failed, adapter_.last_error());
      continue;
    }
    // Queued, not called directly, so publishing happens in a later event after this job has
    // returned.
    QMetaObject::invokeMethod(
        this, [this, result]() mutable { publish_frame(std::move(result)); }, Qt::QueuedConnection);
  }
}

void video_pipeline::sync_effects(bool beauty, bool body_shape, bool makeup, bool background_blur,
                                  bool background_replace) {
  // The switches reach the adapter before any engine start below, and also when the engine is
  // already active.
  adapter_.set_effect_enabled(QStringLiteral("Beauty"), beauty);
  adapter_.set_effect_enabled(QStringLiteral("BodyShape"), body_shape);
  adapter_.set_effect_enabled(QStringLiteral("Makeup"), makeup);
  adapter_.set_effect_enabled(QStringLiteral("BackgroundBlur"), background_blur);
  adapter_.set_effect_enabled(QStringLiteral("BackgroundReplace"), background_replace);
  if (!(beauty || body_shape || makeup || background_blur || background_replace)) {
    // Clears effects_active_ as well, so later frames are published directly and the next
    // switch-on goes through initialize again.
    reset();
    return;
  }
  if (effects_active_.load()) return;
  if (adapter_.initialize()) {
    effects_active_.store(true);
    return;
  }
  emit error_occurred(core::effects_init_failed, adapter_.last_error());
  LOGGER_ERROR("[DEBUG] effect state mismatch: enabled={}, effects_ready={}", true, false);
}

int video_pipeline::ensure_effects_ready() {
  if (effects_active_.load()) return 0;
  if (adapter_.initialize()) {
    effects_active_.store(true);
    return 0;
  }
  emit error_occurred(core::effects_init_failed, adapter_.last_error());
  return core::effects_init_failed;
}

void video_pipeline::set_effect_enabled(const QString &name, bool on) { adapter_.set_effect_enabled(name, on); }
void video_pipeline::set_smooth(float value) { adapter_.set_smooth(value); }
void video_pipeline::set_sharpen(float value) { adapter_.set_sharpen(value); }
void video_pipeline::set_whiten(float value) { adapter_.set_whiten(value); }
void video_pipeline::set_lipstick(float value) { adapter_.set_lipstick(value); }
void video_pipeline::set_blusher(float value) { adapter_.set_blusher(value); }
void video_pipeline::set_thin_face(float value) { adapter_.set_thin_face(value); }
void video_pipeline::set_big_eye(float value) { adapter_.set_big_eye(value); }
void video_pipeline::set_blur_strength(float value) { adapter_.set_blur_strength(value); }
void video_pipeline::set_background_image(const QString &path) { adapter_.set_background_image(path); }
void video_pipeline::set_max_faces(int value) { adapter_.set_max_faces(value); }

// Runs on the pipeline thread. The text is drawn before the store takes the frame, so the store's
// readers and the virtual camera get the same picture. An invalid frame leaves the store and the
// generation untouched and is not announced.
void video_pipeline::publish_frame(video_frame_s &&frame) {
  if (!is_valid_frame(frame)) return;
  overlay_.time_enabled.store(osd_time_enabled.load());
  overlay_.info_enabled.store(osd_info_enabled.load());
  overlay_.draw(frame);
  store.write(std::move(frame));
  const quint64 generation = store.generation();
  if (sink_.is_running()) {
    // The frame was moved into the store above, so the sink gets a copy from there.
    frame_store::latest_s latest = store.copy_latest();
    if (is_valid_frame(latest.frame)) sink_.push_frame(latest.frame);
  }
  emit frame_ready(generation);
}

}  // namespace core::av
