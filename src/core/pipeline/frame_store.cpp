/*
 * Keeps one frame behind a shared lock. A write swaps the frame in and raises the generation under
 * one exclusive hold, so a reader that copies both together gets a matching pair.
 */
#include "core/pipeline/frame_store.h"

#include <mutex>
#include <utility>

namespace core::av {

void frame_store::write(video_frame_s &&frame) {
  video_frame_s previous;
  {
    std::unique_lock hold(lock_);
    previous = std::exchange(frame_, std::move(frame));
    ++generation_;
  }
  // `previous` releases its bytes here, outside the lock.
}

frame_store::latest_s frame_store::copy_latest() const {
  std::shared_lock hold(lock_);
  return {frame_, generation_};
}

frame_store::info_s frame_store::latest_frame_info() const {
  std::shared_lock hold(lock_);
  info_s info;
  info.generation = generation_;
  if (is_valid_frame(frame_)) {
    info.valid = true;
    info.size = QSize(frame_.width, frame_.height);
    // An encoded size below 1 counts as unknown, and the length of the pixel buffer is reported
    // instead.
    info.bytes = frame_.encoded_size >= 1 ? frame_.encoded_size : frame_.data.size();
  }
  return info;
}

quint64 frame_store::generation() const {
  std::shared_lock hold(lock_);
  return generation_;
}

}  // namespace core::av
