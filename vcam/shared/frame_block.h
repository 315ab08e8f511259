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

}  // namespace platform::vcam::frame_block
