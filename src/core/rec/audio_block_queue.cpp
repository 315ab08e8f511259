#include "core/rec/audio_block_queue.h"

namespace core::rec {

audio_block_queue::audio_block_queue(int capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

void audio_block_queue::push(av::audio_frame_s &&block) {
  QList<av::audio_frame_s> released;
  QMutexLocker hold(&lock_);
  if (aborted_) return;
  while (blocks_.size() >= capacity_) released.append(blocks_.takeFirst());
  blocks_.append(std::move(block));
  not_empty_.wakeOne();
}

bool audio_block_queue::try_pop(av::audio_frame_s &out) {
  QMutexLocker hold(&lock_);
  if (blocks_.isEmpty()) return false;
  out = blocks_.takeFirst();
  return true;
}

void audio_block_queue::abort() {
  QMutexLocker hold(&lock_);
  aborted_ = true;
  not_empty_.wakeAll();
}

void audio_block_queue::clear() {
  QList<av::audio_frame_s> released;
  QMutexLocker hold(&lock_);
  released.swap(blocks_);
  aborted_ = false;
}

int audio_block_queue::count() const {
  QMutexLocker hold(&lock_);
  return static_cast<int>(blocks_.size());
}

}  // namespace core::rec
