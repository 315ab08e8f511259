// Conversion of a pushed frame to the frame block's pixel layout: packed R, G, B, top row first.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::vcam {

// Converts width x height pixels of the given kind (pixel_kind_e) into out, resized to
// width x height x 3 bytes. stride is the distance between rows of the input in bytes; 0 or less
// means rows packed one after another. False for an unknown kind, a size of 0 or less, or a stride
// shorter than one row of input (rows would overlap).
bool convert_to_rgb24(const uint8_t *data, int width, int height, int pixel_kind, int stride,
                      std::vector<uint8_t> &out);

}  // namespace platform::vcam
