#include "frame_copy.h"

#include "rgb24_media_type.h"

#include <libyuv/planar_functions.h>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace platform::vcam {

namespace {

void clear_uncovered(int frame_width, int frame_height, uint8_t *bitmap, int out_width, int out_height) {
  if (out_width <= 0 || out_height <= 0) return;
  const size_t out_stride = static_cast<size_t>(rgb24_row_bytes(out_width));
  const int copy_width = std::max(0, std::min(out_width, frame_width));
  const int copy_height = copy_width > 0 ? std::max(0, std::min(out_height, frame_height)) : 0;
  // Black only where the frame does not reach: the rows below it (the first rows of the
  // bottom-up bitmap) and the right margin of the rows it covers, with the bytes that pad each row
  // to 4. Clearing the whole picture first would double the memory traffic of every frame.
  const int uncovered_rows = out_height - copy_height;
  std::memset(bitmap, 0, out_stride * static_cast<size_t>(uncovered_rows));
  const size_t covered = static_cast<size_t>(copy_width) * 3;
  if (covered < out_stride) {
    for (int row = uncovered_rows; row < out_height; ++row) {
      std::memset(bitmap + out_stride * static_cast<size_t>(row) + covered, 0, out_stride - covered);
    }
  }
}

#if defined(__GNUC__) && defined(__x86_64__)
// R, G, B to B, G, R for one row, 21 pixels (63 bytes) a step with one byte permutation: on rows
// in the cache about three times libyuv's row speed. Every store stays inside the row (the
// bottom-up picture's rows are written in reverse order, so a store past a row's end would land
// on a finished row).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void swap_row_vbmi(const uint8_t *source, uint8_t *target,
                                                                          int pixels) {
  alignas(64) uint8_t order[64];
  for (int i = 0; i < 63; ++i) order[i] = static_cast<uint8_t>(i / 3 * 3 + 2 - i % 3);
  order[63] = 63;
  const __m512i swap = _mm512_load_si512(order);
  const size_t bytes = static_cast<size_t>(pixels) * 3;
  size_t x = 0;
  for (; x + 64 <= bytes; x += 63) {
    const __m512i pixels_in = _mm512_loadu_si512(source + x);
    _mm512_storeu_si512(target + x, _mm512_maskz_permutexvar_epi8(~0ULL, swap, pixels_in));
  }
  for (; x < bytes; x += 3) {
    target[x] = source[x + 2];
    target[x + 1] = source[x + 1];
    target[x + 2] = source[x];
  }
}

bool has_vbmi() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");
}
#else
bool has_vbmi() { return false; }
#endif

bool convert_rows(const uint8_t *frame, int frame_width, int frame_height, uint8_t *bitmap, int out_width,
                  int out_height, bool vbmi) {
  const int copy_width = std::min(out_width, frame_width);
  const int rows = std::min(frame_height, out_height);
  if (copy_width <= 0 || rows <= 0) return true;
  const size_t out_stride = static_cast<size_t>(rgb24_row_bytes(out_width));
  const size_t frame_stride = static_cast<size_t>(frame_width) * 3;
  // Frame row y goes to bitmap row out_height - 1 - y; R, G, B becomes B, G, R.
  const uint8_t *source = frame;
  uint8_t *target = bitmap + out_stride * static_cast<size_t>(out_height - 1);
#if defined(__GNUC__) && defined(__x86_64__)
  if (vbmi) {
    for (int row = 0; row < rows; ++row, source += frame_stride, target -= out_stride)
      swap_row_vbmi(source, target, copy_width);
    return true;
  }
#else
  (void)vbmi;
#endif
  return libyuv::RAWToRGB24(source, static_cast<int>(frame_stride), target, -static_cast<int>(out_stride), copy_width,
                            rows) == 0;
}

}  // namespace

bool row_swap_available(row_swap_e swap) {
  static const bool vbmi = has_vbmi();
  return swap != row_swap_e::vbmi || vbmi;
}

bool copy_frame_to_bitmap(const uint8_t *frame, int frame_width, int frame_height, uint8_t *bitmap, int out_width,
                          int out_height, row_swap_e swap) {
  if (!row_swap_available(swap)) return false;
  if (out_width <= 0 || out_height <= 0) return true;
  clear_uncovered(frame_width, frame_height, bitmap, out_width, out_height);
  const bool vbmi = swap == row_swap_e::vbmi || (swap == row_swap_e::fastest && row_swap_available(row_swap_e::vbmi));
  return convert_rows(frame, frame_width, frame_height, bitmap, out_width, out_height, vbmi);
}

void copy_bitmap(const uint8_t *source, int source_width, int source_height, uint8_t *target, int target_width,
                 int target_height) {
  if (target_width <= 0 || target_height <= 0) return;
  if (source_width == target_width && source_height == target_height) {
    std::memcpy(target, source, static_cast<size_t>(rgb24_image_bytes(target_width, target_height)));
    return;
  }
  clear_uncovered(source_width, source_height, target, target_width, target_height);
  const int copy_width = std::max(0, std::min(source_width, target_width));
  const int copy_height = copy_width > 0 ? std::max(0, std::min(source_height, target_height)) : 0;
  const size_t source_stride = static_cast<size_t>(rgb24_row_bytes(source_width));
  const size_t target_stride = static_cast<size_t>(rgb24_row_bytes(target_width));
  // Picture row y is bitmap row height - 1 - y in both.
  for (int y = 0; y < copy_height; ++y) {
    std::memcpy(target + target_stride * static_cast<size_t>(target_height - 1 - y),
                source + source_stride * static_cast<size_t>(source_height - 1 - y),
                static_cast<size_t>(copy_width) * 3);
  }
}

}  // namespace platform::vcam
