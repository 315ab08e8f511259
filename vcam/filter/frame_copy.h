// Turns a frame of the block (packed R, G, B rows, top row first) into the picture of one sample:
// a bottom-up B, G, R bitmap of the connection's size with the frame at its top left, cut where
// the frame is larger and black where it is smaller. The bitmap's rows are padded to 4 bytes
// (rgb24_row_bytes), the padding black.
#pragma once

#include <cstdint>

namespace platform::vcam {

// How a row's R, G, B becomes B, G, R: libyuv's row functions, or one byte permutation per 21
// pixels on a processor with AVX-512 VBMI. `fastest` takes the permutation where it runs.
enum class row_swap_e { fastest, libyuv, vbmi };

// Whether this processor runs `swap`.
bool row_swap_available(row_swap_e swap);

// frame holds frame_width x frame_height x 3 bytes; bitmap holds rgb24_image_bytes(out_width,
// out_height).
// False when the conversion fails (the bitmap is then undefined) or `swap` does not run here.
bool copy_frame_to_bitmap(const uint8_t *frame, int frame_width, int frame_height, uint8_t *bitmap, int out_width,
                          int out_height, row_swap_e swap = row_swap_e::fastest);

// Copies one such bitmap into another of the same or another size: the picture keeps its top left
// corner, is cut where the target is smaller and black where it is larger.
void copy_bitmap(const uint8_t *source, int source_width, int source_height, uint8_t *target, int target_width,
                 int target_height);

}  // namespace platform::vcam
