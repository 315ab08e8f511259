#include "core/rec/frame_queue.h"

#include <utility>

namespace core::av {

frame_queue::frame_queue(int capacity) : capacity_(capacity < 2 ? 4 : capacity), slots_(capacity_) {}

void frame_queue::push(video_frame_s &&frame) {
  video_frame_s released;
  {
    QMutexLocker hold(&lock_);
    if (aborted_) return;
    if (count_ == capacity_) {
      released = std::exchange(slots_[tail_], video_frame_s{});
      tail_ = (tail_ + 1) % capacity_;
      --count_;
    }
    slots_[head_] = std::move(frame);
    head_ = (head_ + 1) % capacity_;
    ++count_;
    not_empty_.wakeOne();
  }
  // `released` lets go of the dropped frame's bytes outside the lock.
}

bool frame_queue::pop(video_frame_s &out) {
  QMutexLocker hold(&lock_);
  while (count_ == 0 && !aborted_) not_empty_.wait(&lock_);
  if (count_ == 0) return false;
  out = std::exchange(slots_[tail_], video_frame_s{});
  tail_ = (tail_ + 1) % capacity_;
  --count_;
  return true;
}

void frame_queue::abort() {
  QMutexLocker hold(&lock_);
  aborted_ = true;
  not_empty_.wakeAll();
}

void frame_queue::clear() {
  std::vector<video_frame_s> released(capacity_);
  QMutexLocker hold(&lock_);
  slots_.swap(released);
  head_ = tail_ = count_ = 0;
  aborted_ = false;
}

int frame_queue::count() const {
  QMutexLocker hold(&lock_);
  return count_;
}

}  // namespace core::av
