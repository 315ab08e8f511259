/*
 * Keeps the state of one capture between its callers and the backend. start and open_and_wait
 * store the request and pass it on, and the listener callbacks bring the outcome back. The mutex
 * guards the request, the sound settings and the delivered format; three atomics tell whether a
 * run is wanted, being stopped or open. The sound settings are copied when a run starts, so
 * set_audio_config reaches only a later start. Signals are emitted with the mutex released, so a
 * directly connected slot may call the getters.
 */
#include "core/capture/ffmpeg_capture.h"

#include "core/av/audio_level.h"
#include "core/av/meta_types.h"
#include "core/capture/ffmpeg_capture_backend.h"

namespace core::av {

ffmpeg_capture::ffmpeg_capture(QObject *parent) : ffmpeg_capture(default_capture_input_seam(), parent) {}

ffmpeg_capture::ffmpeg_capture(std::shared_ptr<capture_input_seam_i> seam, QObject *parent)
    : QObject(parent), backend_(std::make_unique<ffmpeg_capture_backend>(this, std::move(seam))) {
  register_meta_types();
}

ffmpeg_capture::~ffmpeg_capture() {
  stop();
  // The backend goes first by hand: mutex_ is declared after it and would otherwise be destroyed
  // while the capture thread could still deliver a frame that locks it.
  backend_.reset();
}

void ffmpeg_capture::store_request(const platform::camera_device_info_s &camera, const cap_config_s &config) {
  QMutexLocker hold(&mutex_);
  camera_ = camera;
  config_ = config;
  // A rate below 1 counts as 30. A request without a size keeps the last known resolution until
  // the camera reports its own.
  current_frame_rate_ = config.frame_rate >= 1 ? config.frame_rate : 30;
  if (config.resolution.width() >= 0 && config.resolution.height() >= 0) current_resolution_ = config.resolution;
}

void ffmpeg_capture::start(const platform::camera_device_info_s &camera, const cap_config_s &config) {
  store_request(camera, config);
  running_.store(true);
  audio_cap_config_s audio;
  {
    QMutexLocker hold(&mutex_);
    audio = audio_;
  }
  backend_->start_async(camera, config, audio);
}

bool ffmpeg_capture::stop() {
  if (!running_.load()) return false;
  stop_requested_.store(true);
  // The backend delivers the end of the run later, through the event loop. With opened_ and
  // running_ cleared by then, on_capture_finished does not take a wanted stop for an abort.
  opened_.store(false);
  backend_->stop();
  running_.store(false);
  stop_requested_.store(false);
  return true;
}

void ffmpeg_capture::set_audio_config(const audio_cap_config_s &config) {
  QMutexLocker hold(&mutex_);
  audio_ = config;
}

audio_cap_config_s ffmpeg_capture::audio_config() const {
  QMutexLocker hold(&mutex_);
  return audio_;
}

QSize ffmpeg_capture::current_resolution() const {
  QMutexLocker hold(&mutex_);
  return current_resolution_;
}

int ffmpeg_capture::current_frame_rate() const {
  QMutexLocker hold(&mutex_);
  return current_frame_rate_;
}

int ffmpeg_capture::open_and_wait(const platform::camera_device_info_s &camera, const cap_config_s &config) {
  // The previous run ends before the camera is checked, so a result of 1001 also leaves nothing
  // running.
  stop();
  if (!platform::is_supported_camera(camera)) return 1001;
  store_request(camera, config);
  stop_requested_.store(false);
  opened_.store(false);
  running_.store(true);
  audio_cap_config_s audio;
  {
    QMutexLocker hold(&mutex_);
    audio = audio_;
  }
  const int result = backend_->start_and_wait(camera, config, audio);
  if (result != 0) running_.store(false);
  return result;
}

void ffmpeg_capture::on_capture_starting() { stop_requested_.store(false); }

void ffmpeg_capture::on_video_frame(video_frame_s &&frame) {
  {
    QMutexLocker hold(&mutex_);
    current_resolution_ = QSize(frame.width, frame.height);
  }
  emit raw_frame_ready(std::move(frame));
}

void ffmpeg_capture::on_audio_frame(audio_frame_s &&frame) {
  // The level is measured before the frame is moved away. The first block reports at once, later
  // ones at most every 40 ms: with 10 ms blocks, about every fourth.
  const audio_level_s level = audio_level(frame);
  if (!level_timer_.isValid()) {
    level_timer_.start();
    emit audio_level_changed(level.level, level.clipping);
  } else if (level_timer_.elapsed() >= 40) {
    level_timer_.restart();
    emit audio_level_changed(level.level, level.clipping);
  }
  emit audio_frame_ready(std::move(frame));
}

void ffmpeg_capture::on_capture_opened(QSize resolution, int frame_rate) {
  {
    QMutexLocker hold(&mutex_);
    current_resolution_ = resolution;
    current_frame_rate_ = frame_rate;
  }
  opened_.store(true);
}

void ffmpeg_capture::on_capture_closed() {
  opened_.store(false);
  emit audio_level_changed(0.0f, false);
}

void ffmpeg_capture::on_format_changed(QSize resolution, int frame_rate) {
  {
    QMutexLocker hold(&mutex_);
    current_resolution_ = resolution;
    current_frame_rate_ = frame_rate;
  }
  emit capture_format_changed(resolution, frame_rate);
}

void ffmpeg_capture::on_reopen_opened() {
  running_.store(true);
  opened_.store(true);
  emit reopen_opened();
}

void ffmpeg_capture::on_reopen_failed(int code, const QString &msg) {
  running_.store(false);
  emit reopen_failed(code, msg);
}

void ffmpeg_capture::on_capture_error(int code, const QString &msg) {
  emit audio_level_changed(0.0f, false);
  emit error_occurred(code, msg);
}

void ffmpeg_capture::on_capture_finished() {
  emit audio_level_changed(0.0f, false);
  // An abort is a run that had opened and ended without stop(). Both exchanges clear what they
  // read, so a second finish for the same run emits no second abort.
  const bool was_running = running_.exchange(false);
  if (was_running && !stop_requested_.load()) {
    if (opened_.exchange(false)) emit capture_aborted();
  }
}

}  // namespace core::av
