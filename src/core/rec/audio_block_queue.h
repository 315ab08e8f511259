// The recorder's audio queue: a short list of sound blocks in arrival order that drops its
// oldest block when full. The encode thread takes blocks without waiting.
#pragma once

#include "core/av/audio_frame.h"

#include <QList>

#include <condition_variable>
#include <mutex>

namespace core::rec {

class audio_block_queue {
 public:
  // Fewer than 1 requested entries give 1.
  explicit audio_block_queue(int capacity);

  // Appends the block; dropped while aborted. A full list loses its oldest block first.
  void push(av::audio_frame_s &&block);
  // The oldest block, without waiting; false when empty.
  bool try_pop(av::audio_frame_s &out);
  // Wakes every waiter; later pushes are dropped until clear.
  void abort();
  // Removes every block and lifts the abort.
  void clear();

  int capacity() const { return capacity_; }
  int count() const;

 private:
  const int capacity_;
  QList<av::audio_frame_s> blocks_;
  bool aborted_ = false;
  mutable std::mutex lock_;
  std::condition_variable not_empty_;
};

}  // namespace core::rec
