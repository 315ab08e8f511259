/*
 * Frames enter at head_ and leave at tail_, both wrapping at the capacity. The two are equal when
 * the ring is empty and when it is full, so count_ tells these apart. One lock guards it all, and
 * abort ends a blocked pop.
 */
#include "core/rec/frame_queue.h"

#include <utility>

namespace core::av {

// slots_ is sized from capacity_, which therefore has to stay declared before it.
frame_queue::frame_queue(int capacity) : capacity_(capacity < 2 ? 4 : capacity), slots_(capacity_) {}

void frame_queue::push(video_frame_s &&frame) {
  video_frame_s released;
  {
    std::lock_guard hold(lock_);
    if (aborted_) return;
    if (count_ == capacity_) {
      released = std::exchange(slots_[tail_], video_frame_s{});
      tail_ = (tail_ + 1) % capacity_;
      --count_;
    }
    slots_[head_] = std::move(frame);
    head_ = (head_ + 1) % capacity_;
    ++count_;
    not_empty_.notify_one();
  }
  // `released` lets go of the dropped frame's bytes outside the lock.
}

bool frame_queue::pop(video_frame_s &out) {
  std::unique_lock hold(lock_);
  not_empty_.wait(hold, [this] { return count_ > 0 || aborted_; });
  if (count_ == 0) return false;
  out = std::exchange(slots_[tail_], video_frame_s{});
  tail_ = (tail_ + 1) % capacity_;
  --count_;
  return true;
}

void frame_queue::abort() {
  std::lock_guard hold(lock_);
  aborted_ = true;
  not_empty_.notify_all();
}

void frame_queue::clear() {
  // Declared before the lock, so the old frames are freed after it is released.
  std::vector<video_frame_s> released(capacity_);
  std::lock_guard hold(lock_);
  slots_.swap(released);
  head_ = tail_ = count_ = 0;
  aborted_ = false;
}

int frame_queue::count() const {
  std::lock_guard hold(lock_);
  return count_;
}

}  // namespace core::av
