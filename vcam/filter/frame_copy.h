// Turns a frame of the block (packed R, G, B rows, top row first) into the picture of one sample:
// a bottom-up B, G, R bitmap of the connection's size with the frame at its top left, cut where
// the frame is larger and black where it is smaller.
#pragma once

#include <cstdint>

namespace platform::vcam {

// frame holds frame_width x frame_height x 3 bytes; bitmap holds out_width x out_height x 3.
// False when the conversion fails (the bitmap is then undefined).
bool copy_frame_to_bitmap(const uint8_t *frame, int frame_width, int frame_height, uint8_t *bitmap, int out_width,
                          int out_height);

}  // namespace platform::vcam
