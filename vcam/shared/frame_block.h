// The frame block's protocol on a mapped view, apart from how the view was mapped: the writer and
// the reader classes map the named section and call these; tests drive them on plain memory.
#pragma once

#include "virtual_camera_shared_memory.h"

#include <cstdint>
#include <vector>

namespace platform::vcam::frame_block {

// Writes a fresh header (producer active, counter 0) for a width x height block at fps (already
// made effective) and clears that many pixels. The size must be valid.
void initialise(void *view, int width, int height, int fps);

// Publishes one frame of the requested size, which becomes the stored size (width and height in
// and out). An invalid size publishes nothing and returns false. The pixels are copied before the counter moves, so a reader that
// sees the new counter value sees complete pixels. False when the payload would not fit.
bool publish(void *view, const unsigned char *pixels, int requested_width, int requested_height, int &width,
             int &height);

// Marks the producer gone, when the header is the block's.
void mark_producer_inactive(void *view);

// True when the header carries the block's magic and version.
bool has_valid_header(const void *view);

// The counter as the writer last published it.
uint32_t frame_counter(const void *view);

bool is_producer_active(const void *view);

// The announced format, when the header is valid and its size too.
bool query_format(const void *view, int &width, int &height, int &fps);

// Copies the newest frame when its counter is non-zero and differs from last_seen, and the counter
// did not move while copying (a frame that changed under the copy is dropped; the next call takes
// the newer one). On success last_seen takes the delivered counter value.
bool read_new_frame(const void *view, uint32_t &last_seen, std::vector<uint8_t> &pixels, int &width, int &height,
                    int &fps);

// A frame the block announces: counter value, a valid size and the rate as the header says it.
struct frame_announcement_s {
  uint32_t counter = 0;
  int width = 0;
  int height = 0;
  int fps = 0;
};

// True when the block holds a frame of a valid size whose counter is non-zero and not last_seen.
bool announced_frame(const void *view, uint32_t last_seen, frame_announcement_s &frame);
// True when the block still holds the frame with counter value `counter` (non-zero), at a valid size.
bool held_frame(const void *view, uint32_t counter, frame_announcement_s &frame);
// True when the counter still has the announced value after the frame's pixels were read.
bool frame_unchanged(const void *view, const frame_announcement_s &frame);

// Hands the newest frame's pixels in the block to consume(pixels, width, height) -> bool, with the
// same rules as read_new_frame: true only when consume succeeded and the counter did not move
// meanwhile. On false whatever consume made of the pixels may mix two frames and is dropped.
template <typename Consume>
bool consume_new_frame(const void *view, uint32_t &last_seen, int &width, int &height, int &fps, Consume &&consume) {
  frame_announcement_s frame;
  if (!announced_frame(view, last_seen, frame)) return false;
  if (!consume(shared_pixels(view), frame.width, frame.height)) return false;
  if (!frame_unchanged(view, frame)) return false;
  last_seen = frame.counter;
  width = frame.width;
  height = frame.height;
  fps = effective_fps(frame.fps);
  return true;
}

// Hands the frame last delivered (counter last_seen) to consume again while the block still holds
// it: false once a newer frame, a reopened block or an invalid header replaced it, or when its
// counter moved during consume.
template <typename Consume>
bool consume_frame_again(const void *view, uint32_t last_seen, int &width, int &height, Consume &&consume) {
  frame_announcement_s frame;
  if (!held_frame(view, last_seen, frame)) return false;
  if (!consume(shared_pixels(view), frame.width, frame.height)) return false;
  if (!frame_unchanged(view, frame)) return false;
  width = frame.width;
  height = frame.height;
  return true;
}

}  // namespace platform::vcam::frame_block
