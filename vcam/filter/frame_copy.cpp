#include "frame_copy.h"

#include <libyuv/planar_functions.h>

#include <algorithm>
#include <cstring>

namespace platform::vcam {

namespace {

void clear_uncovered(int frame_width, int frame_height, uint8_t *bitmap, int out_width, int out_height) {
  if (out_width <= 0 || out_height <= 0) return;
  const size_t out_stride = static_cast<size_t>(out_width) * 3;
  const int copy_width = std::max(0, std::min(out_width, frame_width));
  const int copy_height = copy_width > 0 ? std::max(0, std::min(out_height, frame_height)) : 0;
  // Black only where the frame does not reach: the rows below it (the first rows of the
  // bottom-up bitmap) and the right margin of the rows it covers. Clearing the whole picture
  // first would double the memory traffic of every frame.
  const int uncovered_rows = out_height - copy_height;
  std::memset(bitmap, 0, out_stride * static_cast<size_t>(uncovered_rows));
  const size_t covered = static_cast<size_t>(copy_width) * 3;
  if (covered < out_stride) {
    for (int row = uncovered_rows; row < out_height; ++row) {
      std::memset(bitmap + out_stride * static_cast<size_t>(row) + covered, 0, out_stride - covered);
    }
  }
}

bool convert_rows(const uint8_t *frame, int frame_width, int frame_height, int first_row, int row_count,
                  uint8_t *bitmap, int out_width, int out_height) {
  const int copy_width = std::min(out_width, frame_width);
  const int last_row = std::min({first_row + row_count, frame_height, out_height});
  if (copy_width <= 0 || first_row < 0 || first_row >= last_row) return true;
  const size_t out_stride = static_cast<size_t>(out_width) * 3;
  const size_t frame_stride = static_cast<size_t>(frame_width) * 3;
  // Frame row y goes to bitmap row out_height - 1 - y; R, G, B becomes B, G, R.
  const uint8_t *source = frame + frame_stride * static_cast<size_t>(first_row);
  uint8_t *target = bitmap + out_stride * static_cast<size_t>(out_height - 1 - first_row);
  return libyuv::RAWToRGB24(source, static_cast<int>(frame_stride), target, -static_cast<int>(out_stride), copy_width,
                            last_row - first_row) == 0;
}

// Rows copied and converted together: small enough to stay in the first-level cache between the
// copy and the conversion.
int rows_per_chunk(size_t frame_stride) {
  constexpr size_t chunk_bytes = 16 * 1024;
  return static_cast<int>(std::max<size_t>(1, chunk_bytes / std::max<size_t>(1, frame_stride)));
}

}  // namespace

bool copy_and_convert_frame(const uint8_t *frame, int frame_width, int frame_height, uint8_t *kept, uint8_t *bitmap,
                            int out_width, int out_height) {
  if (frame_width <= 0 || frame_height <= 0) return copy_frame_to_bitmap(frame, frame_width, frame_height, bitmap,
                                                                         out_width, out_height);
  if (out_width > 0 && out_height > 0) clear_uncovered(frame_width, frame_height, bitmap, out_width, out_height);
  const size_t frame_stride = static_cast<size_t>(frame_width) * 3;
  const int chunk = rows_per_chunk(frame_stride);
  for (int row = 0; row < frame_height; row += chunk) {
    const int rows = std::min(chunk, frame_height - row);
    const size_t offset = frame_stride * static_cast<size_t>(row);
    std::memcpy(kept + offset, frame + offset, frame_stride * static_cast<size_t>(rows));
    if (out_width > 0 && out_height > 0 &&
        !convert_rows(kept, frame_width, frame_height, row, rows, bitmap, out_width, out_height)) {
      return false;
    }
  }
  return true;
}

bool copy_frame_to_bitmap(const uint8_t *frame, int frame_width, int frame_height, uint8_t *bitmap, int out_width,
                          int out_height) {
  if (out_width <= 0 || out_height <= 0) return true;
  clear_uncovered(frame_width, frame_height, bitmap, out_width, out_height);
  return convert_rows(frame, frame_width, frame_height, 0, frame_height, bitmap, out_width, out_height);
}

}  // namespace platform::vcam
