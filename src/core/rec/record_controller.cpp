/*
 * Each recording gets a new worker whose run is queued to the encode thread once the encoder's
 * file is open. Producers reach the queues only while the taking flags are on. Stopping shuts
 * those flags, aborts both queues, waits for the run to end and then finishes the file. A run that
 * does not let go of the encoder in time marks it wedged, and later starts are refused.
 */
#include "core/rec/record_controller.h"

#include "core/av/meta_types.h"
#include "core/errors/error_code.h"
#include "core/rec/record_encode_worker.h"
#include "logger/logger.h"

#include <QElapsedTimer>
#include <QEventLoop>

namespace core::rec {

record_controller::record_controller(QObject *parent) : QObject(parent) {
  av::register_meta_types();
  qRegisterMetaType<record_state_e>("core::rec::record_state_e");
  duration_timer_.setInterval(200);
  connect(&duration_timer_, &QTimer::timeout, this, [this] { emit duration_changed(encoder_.duration_ms()); });
  make_worker(false);
  encode_thread_.setObjectName(QStringLiteral("RecordEncoder"));
  encode_thread_.start(QThread::InheritPriority);
}

record_controller::~record_controller() {
  stop_recording();
  shutdown();
}

void record_controller::make_worker(bool audio_enabled) {
  // The previous worker may still be returning from its run on the encode thread; it goes there.
  if (worker_) worker_->deleteLater();
  worker_ = new record_encode_worker(
      {&video_queue_, &audio_queue_, &encoder_, &accepting_, &worker_busy_, &run_pending_}, audio_enabled);
  worker_->moveToThread(&encode_thread_);
  // Delivered by the GUI thread's event loop, so the stop it triggers waits for the run from
  // outside that run.
  connect(worker_, &record_encode_worker::encode_error, this, &record_controller::on_encode_error,
          Qt::QueuedConnection);
}

// The condition is tested before the clock, so one that already holds succeeds without serving
// events. Otherwise slots can run during the wait and call back into this object.
bool record_controller::wait_serving_events(int timeout_ms, const std::function<bool()> &done, const wake_fn &wake) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() >= timeout_ms) return false;
    QEventLoop loop;
    const QMetaObject::Connection woken = wake ? wake(loop) : QMetaObject::Connection();
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(woken);
  }
  return true;
}

int record_controller::start_recording(const QString &path, record_format_e format, int width, int height, int fps,
                                       const record_audio_config_s &audio) {
  if (encoder_wedged_) return encode_thread_busy;
  if (state_ != record_state_e::idle) stop_recording();
  // An earlier run may still be using the encoder, so it has to leave before a new file is opened.
  if (!wait_serving_events(3000, [this] { return !worker_busy_.load(); })) {
    encoder_wedged_ = true;
    emit error_occurred(encode_thread_busy, error_message(encode_thread_busy));
    return encode_thread_busy;
  }

  audio_enabled_ = audio.enabled;
  const int opened = encoder_.open(path, format, width, height, fps, audio.enabled, audio.sample_rate, audio.channels);
  if (opened != 0) {
    audio_enabled_ = false;
    emit error_occurred(opened, error_message(opened));
    return opened;
  }

  make_worker(audio_enabled_);
  // Also lifts the abort left by the last stop. Were the run to start first, its pop would return
  // false at once and end it.
  video_queue_.clear();
  audio_queue_.clear();
  accepting_.exchange(true);
  // Set before the run is queued, so a stop that arrives before the run begins still waits for it;
  // worker_busy_ would still be false then.
  run_pending_.exchange(true);
  QMetaObject::invokeMethod(worker_, &record_encode_worker::run, Qt::QueuedConnection);

  state_ = record_state_e::recording;
  take_input(true);
  duration_timer_.start();
  emit state_changed(state_);
  emit duration_changed(0);
  LOGGER_INFO("Start recording: {}", path.toStdString());
  return 0;
}

int record_controller::stop_recording() {
  // An error relayed while this stop waits for the worker finds the stop already under way.
  if (state_ == record_state_e::idle || stopping_) return 0;
  stopping_ = true;
  take_input(false);
  duration_timer_.stop();
  // The flag ends the loop between frames, while the aborts wake a run blocked on an empty queue.
  accepting_.exchange(false);
  video_queue_.abort();
  audio_queue_.abort();

  // The run ends once it sees the abort and announces it with run_finished.
  wait_serving_events(
      1000, [this] { return !run_pending_.load(); },
      [this](QEventLoop &loop) {
        return connect(worker_, &record_encode_worker::run_finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
      });
  if (worker_busy_.load()) {
    encoder_wedged_ = true;
    emit error_occurred(encode_thread_busy, error_message(encode_thread_busy));
  }

  const qint64 duration = encoder_.duration_ms();
  const int finished = encoder_.finish();
  video_queue_.clear();
  audio_queue_.clear();
  state_ = record_state_e::idle;
  audio_enabled_ = false;
  stopping_ = false;
  emit state_changed(state_);
  LOGGER_INFO("Stop recording, duration: {}s", static_cast<double>(duration) / 1000.0);
  // Sent once the state is idle and stopping_ is cleared, so a slot that calls stop_recording
  // returns at once.
  if (finished != 0) emit error_occurred(finished, error_message(finished));
  return finished;
}

int record_controller::pause_recording() {
  if (state_ == record_state_e::recording) {
    take_input(false);
    encoder_.pause();
    state_ = record_state_e::paused;
    emit state_changed(state_);
  }
  return 0;
}

int record_controller::resume_recording() {
  if (state_ == record_state_e::paused) {
    // The encoder resumes before input opens, since it ignores frames while paused; pausing goes
    // the other way round.
    encoder_.resume();
    state_ = record_state_e::recording;
    take_input(true);
    emit state_changed(state_);
  }
  return 0;
}

void record_controller::take_input(bool on) {
  taking_video_.store(on);
  // Without sound this stays off, so blocks do not pile up in a queue that the run never empties.
  taking_audio_.store(on && audio_enabled_);
}

void record_controller::on_frame(core::av::video_frame_s frame) {
  if (taking_video_.load()) video_queue_.push(std::move(frame));
}

void record_controller::on_audio_frame(core::av::audio_frame_s frame) {
  if (taking_audio_.load()) audio_queue_.push(std::move(frame));
}

void record_controller::on_encode_error(int code, const QString &msg) {
  // Stopping first lets listeners find the recording closed. If a stop is already under way, the
  // call returns at once and only the signal goes out.
  if (state_ != record_state_e::idle) stop_recording();
  emit error_occurred(code, msg);
}

void record_controller::shutdown() {
  accepting_.exchange(false);
  video_queue_.abort();
  audio_queue_.abort();
  wait_serving_events(5000, [this] { return !worker_busy_.load(); });
  // quit takes effect only when the thread is back in its event loop, so the run must have
  // returned. The worker is deleted after the thread ends, when nothing can still be executing in
  // it.
  encode_thread_.quit();
  encode_thread_.wait();
  video_queue_.clear();
  audio_queue_.clear();
  encoder_wedged_ = false;
  delete worker_;
  worker_ = nullptr;
}

}  // namespace core::rec
