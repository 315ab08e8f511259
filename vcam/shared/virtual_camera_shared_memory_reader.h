// Consumer side of the frame block: each output pin of each filter instance keeps one. It polls;
// nothing but the frame counter in the block tells it that a new frame arrived.
#pragma once

#include <windows.h>

#include "frame_block.h"

#include <cstdint>
#include <vector>

namespace platform::vcam {

class virtual_camera_shared_memory_reader {
 public:
  virtual_camera_shared_memory_reader() = default;
  ~virtual_camera_shared_memory_reader();
  virtual_camera_shared_memory_reader(const virtual_camera_shared_memory_reader &) = delete;
  virtual_camera_shared_memory_reader &operator=(const virtual_camera_shared_memory_reader &) = delete;

  // Opens the existing block read-only. A frame already present now is not reported as new, unless
  // the caller knows it is: a reader that found no block when streaming started and finds one
  // later takes the producer's first frame.
  bool open(bool present_frame_is_new = false);
  void close();
  bool is_open() const { return view_ != nullptr; }
  bool is_producer_active() const;

  // The announced size and rate (30 when the block announces 0 or less).
  bool query_current_format(int &width, int &height, int &fps) const;

  // Copies the newest frame when one arrived since the last delivered one and did not change
  // during the copy.
  bool read_frame(std::vector<uint8_t> &pixels, int &width, int &height, int &fps);

  // True when read_frame would find a frame it has not delivered (the pixels are not looked at).
  bool has_new_frame() const;

  // read_frame without the copy: consume(pixels, width, height) -> bool reads the frame where it
  // lies in the block; see frame_block::consume_new_frame.
  template <typename Consume>
  bool read_frame_with(int &width, int &height, int &fps, Consume &&consume) {
    return view_ && frame_block::consume_new_frame(view_, last_counter_, width, height, fps, consume);
  }

 private:
  HANDLE section_ = nullptr;
  const void *view_ = nullptr;
  uint32_t last_counter_ = 0;
};

}  // namespace platform::vcam
