// Frames for the tests and the picture a client must see for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vcam_test {

// Packed R, G, B rows, top row first; every pixel differs from its neighbours and from the same
// pixel of another seed.
inline std::vector<uint8_t> make_rgb_frame(int width, int height, uint32_t seed) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t *p = &frame[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = static_cast<uint8_t>(x * 3 + seed);
      p[1] = static_cast<uint8_t>(y * 5 + seed * 7);
      p[2] = static_cast<uint8_t>((x ^ y) + seed * 13 + 1);
    }
  }
  return frame;
}

// Bytes of one row of a DIB of 24-bit pixels: width x 3, padded to a multiple of 4.
inline size_t dib_row_bytes(int width) { return (static_cast<size_t>(width) * 3 + 3) / 4 * 4; }

// Bytes of such a DIB.
inline size_t dib_bytes(int width, int height) { return dib_row_bytes(width) * static_cast<size_t>(height); }

// The bottom-up B, G, R bitmap of out_width x out_height that shows the frame at its top left,
// black where the frame does not reach and in the bytes that pad its rows, computed pixel by pixel.
inline std::vector<uint8_t> expected_bitmap(const std::vector<uint8_t> &frame, int frame_width, int frame_height,
                                            int out_width, int out_height) {
  std::vector<uint8_t> out(dib_bytes(out_width, out_height), 0);
  for (int y = 0; y < frame_height && y < out_height; ++y) {
    for (int x = 0; x < frame_width && x < out_width; ++x) {
      const uint8_t *src = &frame[(static_cast<size_t>(y) * frame_width + x) * 3];
      uint8_t *dst = &out[static_cast<size_t>(out_height - 1 - y) * dib_row_bytes(out_width) + x * 3u];
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
  return out;
}

}  // namespace vcam_test
