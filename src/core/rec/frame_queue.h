// The recorder's video queue: a fixed ring that drops its oldest frame when full, so a slow
// encoder loses frames instead of memory. One producer thread pushes, the encode thread pops.
#pragma once

#include "core/av/video_frame.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace core::av {

class frame_queue {
 public:
  // Fewer than 2 requested slots give 4.
  explicit frame_queue(int capacity);

  // Moves the frame in; dropped while aborted. A full ring releases its oldest frame first.
  void push(video_frame_s &&frame);
  // Waits for a frame; queued frames are still handed out after an abort. False only when
  // aborted and empty.
  bool pop(video_frame_s &out);
  // Wakes every waiter; later pushes are dropped until clear.
  void abort();
  // Releases every frame and lifts the abort.
  void clear();

  int capacity() const { return capacity_; }
  int count() const;

 private:
  const int capacity_;
  std::vector<video_frame_s> slots_;
  int head_ = 0;
  int tail_ = 0;
  int count_ = 0;
  bool aborted_ = false;
  // Standard primitives: a thread checker sees the wait's unlock and relock.
  mutable std::mutex lock_;
  std::condition_variable not_empty_;
};

}  // namespace core::av
