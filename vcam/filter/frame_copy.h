// Turns a frame of the block (packed R, G, B rows, top row first) into the picture of one sample:
// a bottom-up B, G, R bitmap of the connection's size with the frame at its top left, cut where
// the frame is larger and black where it is smaller.
#pragma once

#include <cstdint>

namespace platform::vcam {

// The whole picture at once. frame holds frame_width x frame_height x 3 bytes; bitmap holds
// out_width x out_height x 3. False when the conversion fails (the bitmap is then undefined).
bool copy_frame_to_bitmap(const uint8_t *frame, int frame_width, int frame_height, uint8_t *bitmap, int out_width,
                          int out_height);

// The same picture in parts, for a frame that arrives band by band: the black the frame does not
// cover, and the frame's rows first_row .. first_row + row_count - 1 (rows the picture has no
// room for are skipped).
void clear_uncovered(int frame_width, int frame_height, uint8_t *bitmap, int out_width, int out_height);
bool convert_rows(const uint8_t *frame, int frame_width, int frame_height, int first_row, int row_count,
                  uint8_t *bitmap, int out_width, int out_height);

}  // namespace platform::vcam
