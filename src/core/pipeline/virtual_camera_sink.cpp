/*
 * Guards a borrowed camera backend with one lock and a running flag. Configuring, starting,
 * stopping and pushing all check the pointer under that lock, so the backend cannot be swapped in
 * the middle of a call. Signals that report a result are emitted after the lock is released, so a
 * directly connected slot can call back into the sink without blocking on it.
 */
#include "core/pipeline/virtual_camera_sink.h"

namespace core::av {

namespace {

int pixel_kind_of(int format) {
  switch (format) {
    case pixel_format_rgba: return platform::vcam::pixel_kind_rgbx;
    case pixel_format_bgra: return platform::vcam::pixel_kind_bgrx;
    case pixel_format_rgb24: return platform::vcam::pixel_kind_rgb24;
    // Formats without a mapping give 0, and the frame is still handed to the backend with that
    // kind.
    default: return 0;
  }
}

}  // namespace

virtual_camera_sink::virtual_camera_sink(QObject *parent) : QObject(parent) {}

virtual_camera_sink::~virtual_camera_sink() { stop(); }

void virtual_camera_sink::set_camera(platform::vcam::virtual_camera_i *camera) {
  bool stopped = false;
  {
    QMutexLocker hold(&lock_);
    if (running_.load()) {
      // The old backend is stopped while its pointer is still bound; after the assignment below
      // the sink has no way to reach it.
      if (camera_) camera_->stop();
      running_.store(false);
      stopped = true;
    }
    camera_ = camera;
  }
  if (stopped) emit state_changed(false);
}

bool virtual_camera_sink::configure(int width, int height, int fps) {
  {
    QMutexLocker hold(&lock_);
    if (!camera_) return false;
    if (width == width_ && height == height_ && fps == fps_) return true;
    const bool was_running = running_.load();
    // A running backend is stopped before its format changes and started again once the new one is
    // accepted.
    if (was_running) camera_->stop();
    if (camera_->configure(width, height, fps)) {
      // Stored only after the backend accepted them, so a refused format can be tried again with
      // the same values.
      width_ = width;
      height_ = height;
      fps_ = fps;
      if (was_running && !camera_->start()) running_.store(false);
      return true;
    }
    running_.store(false);
  }
  emit error_occurred(0, QStringLiteral("virtual camera configure failed"));
  return false;
}

bool virtual_camera_sink::start() {
  bool started = false;
  QString failure;
  {
    QMutexLocker hold(&lock_);
    // Already running counts as success and emits nothing.
    if (running_.load()) return true;
    if (!camera_) {
      failure = QStringLiteral("virtual camera backend not available");
    } else if (camera_->start()) {
      running_.store(true);
      started = true;
    } else {
      failure = QStringLiteral("virtual camera start failed");
    }
  }
  if (started)
    emit state_changed(true);
  else
    emit error_occurred(0, failure);
  return started;
}

void virtual_camera_sink::stop() {
  {
    QMutexLocker hold(&lock_);
    // A second stop, or the one from the destructor after an explicit stop, returns without a
    // signal.
    if (!running_.load()) return;
    running_.store(false);
    if (camera_) camera_->stop();
  }
  emit state_changed(false);
}

bool virtual_camera_sink::install() {
  QMutexLocker hold(&lock_);
  return camera_ && camera_->install();
}

bool virtual_camera_sink::uninstall() {
  QMutexLocker hold(&lock_);
  return camera_ && camera_->uninstall();
}

platform::vcam::virtual_camera_capabilities_s virtual_camera_sink::capabilities() {
  QMutexLocker hold(&lock_);
  return camera_ ? camera_->capabilities() : platform::vcam::virtual_camera_capabilities_s{};
}

void virtual_camera_sink::push_frame(const video_frame_s &frame) {
  {
    QMutexLocker hold(&lock_);
    // The running flag is checked again under the lock because a caller's is_running test may be
    // out of date by now.
    if (!running_.load() || !camera_ || !is_valid_frame(frame)) return;
    // The backend gets a raw pointer into the frame's bytes, which the caller's frame keeps alive
    // during the call.
    camera_->push_frame(reinterpret_cast<const uint8_t *>(frame.data.constData()), frame.width, frame.height,
                        pixel_kind_of(frame.format), frame.stride);
  }
  emit frame_ready(frame);
}

}  // namespace core::av
