/*
 * Queues runs onto the worker's thread and decides from a few flags which listener event each
 * result becomes. waiting_ marks a blocking start, reopen_ an asynchronous one, and restart_ a
 * request held back until the open run has ended. These flags have no lock, so calls belong on the
 * thread this object lives in, where the worker's signals also arrive as queued slots.
 * runs_in_flight_ is atomic because the capture thread lowers it, which lets a wait succeed while
 * this thread handles no events.
 */
#include "core/capture/ffmpeg_capture_backend.h"

#include "core/av/meta_types.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSemaphore>
#include <QTimer>

namespace core::av {

ffmpeg_capture_backend::ffmpeg_capture_backend(capture_event_listener_i *listener,
                                               std::shared_ptr<capture_input_seam_i> seam)
    : listener_(listener), worker_(listener, std::move(seam)) {
  register_meta_types();
  worker_.moveToThread(&thread_);
  connect(&worker_, &ffmpeg_capture_worker::capture_opened, this, &ffmpeg_capture_backend::worker_opened);
  connect(&worker_, &ffmpeg_capture_worker::capture_failed, this, &ffmpeg_capture_backend::worker_failed);
  connect(&worker_, &ffmpeg_capture_worker::capture_format_changed, this,
          &ffmpeg_capture_backend::worker_format_changed);
  connect(&worker_, &ffmpeg_capture_worker::finished, this, &ffmpeg_capture_backend::worker_finished);
  // Counted on the capture thread, so a wait sees the end of a run even while its own thread blocks.
  connect(
      &worker_, &ffmpeg_capture_worker::finished, &worker_, [this] { runs_in_flight_.fetch_sub(1); },
      Qt::DirectConnection);
  thread_.setObjectName(QStringLiteral("CaptureWorker"));
  thread_.start(QThread::InheritPriority);
}

ffmpeg_capture_backend::~ffmpeg_capture_backend() {
  worker_.request_stop();
  wait_for_worker_end(1500);
  waiting_ = reopen_ = restart_ = false;
  thread_.quit();
  // This wait has no limit: a run that outlasts the 1,500 ms above is still waited for, since
  // worker_ must not be destroyed while its thread is inside it.
  thread_.wait();
}

bool ffmpeg_capture_backend::wait_for_worker_end(int timeout_ms) {
  QSemaphore ended;
  // Connected before the count is read, so a finish in between is not missed. The constructor's
  // connection was made earlier and runs first, so the count is already lowered when the semaphore
  // is released.
  auto connection = connect(
      &worker_, &ffmpeg_capture_worker::finished, &worker_, [&ended] { ended.release(); }, Qt::DirectConnection);
  QDeadlineTimer deadline(timeout_ms);
  bool done = true;
  // More than one run may be queued, and a finish releases one permit, so the count is checked
  // again after each.
  while (runs_in_flight_.load() > 0) {
    if (!ended.tryAcquire(1, static_cast<int>(deadline.remainingTime()))) {
      done = runs_in_flight_.load() == 0;
      break;
    }
  }
  disconnect(connection);
  return done;
}

void ffmpeg_capture_backend::queue_run(const platform::camera_device_info_s &camera, const cap_config_s &config,
                                       const audio_cap_config_s &audio) {
  // Counted before it is queued, so a wait that starts right away sees the run and the worker
  // cannot lower the count first.
  runs_in_flight_.fetch_add(1);
  QMetaObject::invokeMethod(&worker_, "run_capture", Qt::QueuedConnection,
                            Q_ARG(platform::camera_device_info_s, camera), Q_ARG(core::av::cap_config_s, config),
                            Q_ARG(core::av::audio_cap_config_s, audio));
}

void ffmpeg_capture_backend::start_async(const platform::camera_device_info_s &camera, const cap_config_s &config,
                                         const audio_cap_config_s &audio) {
  camera_ = camera;
  config_ = config;
  audio_ = audio;
  reopen_ = true;
  listener_->on_capture_starting();
  // An open run has to end before the camera can be opened again. The new request stays in the
  // members and worker_finished queues it.
  if (opened_) {
    restart_ = true;
    worker_.request_stop();
    return;
  }
  worker_.clear_stop();
  queue_run(camera_, config_, audio_);
}

void ffmpeg_capture_backend::stop() {
  worker_.request_stop();
  wait_for_worker_end(1500);
  // With restart_ cleared, the worker_finished call still queued from this run does not start
  // another one.
  waiting_ = reopen_ = restart_ = false;
}

int ffmpeg_capture_backend::start_and_wait(const platform::camera_device_info_s &camera, const cap_config_s &config,
                                           const audio_cap_config_s &audio) {
  listener_->on_capture_starting();
  worker_.clear_stop();
  waiting_ = true;
  status_ = 1002;
  // The worker's result arrives as a queued slot, so this thread must keep handling events while
  // it waits.
  QEventLoop loop;
  wait_loop_ = &loop;
  QTimer timer;
  timer.setSingleShot(true);
  connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  queue_run(camera, config, audio);
  timer.start(10000);
  loop.exec();
  timer.disconnect();
  wait_loop_ = nullptr;
  waiting_ = false;
  // A timer still active means a slot ended the loop before the 10 seconds were up. After a
  // failure the run is given up to 3 seconds to release the camera before the code is returned.
  if (timer.isActive()) {
    timer.stop();
    if (opened_) return 0;
    wait_for_worker_end(3000);
    return status_;
  }
  worker_.request_stop();
  wait_for_worker_end(3000);
  return 1002;
}

void ffmpeg_capture_backend::worker_opened() {
  opened_ = true;
  if (waiting_ && wait_loop_) {
    wait_loop_->quit();
    return;
  }
  if (reopen_) {
    reopen_ = false;
    listener_->on_reopen_opened();
  }
}

void ffmpeg_capture_backend::worker_failed(int code, const QString &msg) {
  opened_ = false;
  status_ = code;
  listener_->on_capture_error(code, msg);
  if (waiting_ && wait_loop_) {
    wait_loop_->quit();
    return;
  }
  if (reopen_) {
    reopen_ = false;
    listener_->on_reopen_failed(code, msg);
  }
}

void ffmpeg_capture_backend::worker_format_changed(QSize resolution, int frame_rate) {
  listener_->on_format_changed(resolution, frame_rate);
}

void ffmpeg_capture_backend::worker_finished() {
  const bool had_opened = opened_;
  opened_ = false;
  if (reopen_ && restart_) {
    restart_ = false;
    worker_.clear_stop();
    queue_run(camera_, config_, audio_);
    return;
  }
  // A run that never opened, or whose worker_failed cleared opened_, goes to on_capture_closed,
  // which raises no abort.
  if ((reopen_ && had_opened) || (!reopen_ && had_opened && !restart_)) {
    listener_->on_capture_finished();
    return;
  }
  listener_->on_capture_closed();
}

}  // namespace core::av
