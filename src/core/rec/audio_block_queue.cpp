/*
 * Holds a bounded list under one mutex, where a full list gives up old blocks rather than make the
 * producer wait. An abort refuses new blocks but leaves the stored ones to be popped, until a
 * clear empties the list and accepts pushes again.
 */
#include "core/rec/audio_block_queue.h"

namespace core::rec {

audio_block_queue::audio_block_queue(int capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

void audio_block_queue::push(av::audio_frame_s &&block) {
  // Declared before the guard, so dropped blocks are freed after the unlock.
  QList<av::audio_frame_s> released;
  std::lock_guard hold(lock_);
  if (aborted_) return;
  while (blocks_.size() >= capacity_) released.append(blocks_.takeFirst());
  blocks_.append(std::move(block));
  not_empty_.notify_one();
}

bool audio_block_queue::try_pop(av::audio_frame_s &out) {
  std::lock_guard hold(lock_);
  if (blocks_.isEmpty()) return false;
  out = blocks_.takeFirst();
  return true;
}

void audio_block_queue::abort() {
  std::lock_guard hold(lock_);
  aborted_ = true;
  not_empty_.notify_all();
}

void audio_block_queue::clear() {
  QList<av::audio_frame_s> released;
  std::lock_guard hold(lock_);
  released.swap(blocks_);
  aborted_ = false;
}

int audio_block_queue::count() const {
  std::lock_guard hold(lock_);
  return static_cast<int>(blocks_.size());
}

}  // namespace core::rec
