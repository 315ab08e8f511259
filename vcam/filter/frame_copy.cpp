#include "frame_copy.h"

#include <libyuv/planar_functions.h>

#if defined(__SSE2__) || defined(_M_X64)
#include <immintrin.h>
#endif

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

#if defined(__GNUC__) && defined(__x86_64__)
// R, G, B to B, G, R for one row, 21 pixels (63 bytes) a step with one byte permutation: about
// three times libyuv's row speed. Every store stays inside the row (the bottom-up picture's rows
// are written in reverse order, so a store past a row's end would land on a finished row).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void swap_row_vbmi(const uint8_t *source, uint8_t *target,
                                                                           int pixels) {
  alignas(64) uint8_t order[64];
  for (int i = 0; i < 63; ++i) order[i] = static_cast<uint8_t>(i / 3 * 3 + 2 - i % 3);
  order[63] = 63;
  const __m512i swap = _mm512_load_si512(order);
  const size_t bytes = static_cast<size_t>(pixels) * 3;
  size_t x = 0;
  for (; x + 64 <= bytes; x += 63) _mm512_storeu_si512(target + x, _mm512_maskz_permutexvar_epi8(~0ULL, swap, _mm512_loadu_si512(source + x)));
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
#endif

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
#if defined(__GNUC__) && defined(__x86_64__)
  static const bool vbmi = has_vbmi();
  if (vbmi) {
    for (int row = first_row; row < last_row; ++row, source += frame_stride, target -= out_stride)
      swap_row_vbmi(source, target, copy_width);
    return true;
  }
#endif
  return libyuv::RAWToRGB24(source, static_cast<int>(frame_stride), target, -static_cast<int>(out_stride), copy_width,
                            last_row - first_row) == 0;
}

// Rows taken together: small enough that the rows just read from the block are still in the
// first-level cache when they are converted.
int rows_per_chunk(size_t frame_stride) {
  constexpr size_t chunk_bytes = 16 * 1024;
  return static_cast<int>(std::max<size_t>(1, chunk_bytes / std::max<size_t>(1, frame_stride)));
}

// A copy whose target is not read soon: the kept frame is read again only when a period passes
// without a new frame. Streaming stores leave the cache to the picture and do not read the
// target's old bytes first.
void copy_to_keep(uint8_t *target, const uint8_t *source, size_t bytes) {
#if defined(__SSE2__) || defined(_M_X64)
  const size_t head = std::min(bytes, (16 - reinterpret_cast<uintptr_t>(target) % 16) % 16);
  std::memcpy(target, source, head);
  size_t at = head;
  for (; at + 64 <= bytes; at += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + at + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + at + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + at + 48));
    _mm_stream_si128(reinterpret_cast<__m128i *>(target + at), a);
    _mm_stream_si128(reinterpret_cast<__m128i *>(target + at + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i *>(target + at + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i *>(target + at + 48), d);
  }
  std::memcpy(target + at, source + at, bytes - at);
#else
  std::memcpy(target, source, bytes);
#endif
}

void finish_keeping() {
#if defined(__SSE2__) || defined(_M_X64)
  _mm_sfence();
#endif
}

}  // namespace

bool copy_and_convert_frame(const uint8_t *frame, int frame_width, int frame_height, uint8_t *kept, uint8_t *bitmap,
                            int out_width, int out_height) {
  if (frame_width <= 0 || frame_height <= 0)
    return copy_frame_to_bitmap(frame, frame_width, frame_height, bitmap, out_width, out_height);
  const bool pictured = out_width > 0 && out_height > 0;
  if (pictured) clear_uncovered(frame_width, frame_height, bitmap, out_width, out_height);
  const size_t frame_stride = static_cast<size_t>(frame_width) * 3;
  const int chunk = rows_per_chunk(frame_stride);
  bool converted = true;
  for (int row = 0; row < frame_height && converted; row += chunk) {
    const int rows = std::min(chunk, frame_height - row);
    const size_t offset = frame_stride * static_cast<size_t>(row);
    copy_to_keep(kept + offset, frame + offset, frame_stride * static_cast<size_t>(rows));
    // The same rows again, now from the cache: the block is read from memory once.
    if (pictured) converted = convert_rows(frame, frame_width, frame_height, row, rows, bitmap, out_width, out_height);
  }
  finish_keeping();
  return converted;
}

bool copy_frame_to_bitmap(const uint8_t *frame, int frame_width, int frame_height, uint8_t *bitmap, int out_width,
                          int out_height) {
  if (out_width <= 0 || out_height <= 0) return true;
  clear_uncovered(frame_width, frame_height, bitmap, out_width, out_height);
  return convert_rows(frame, frame_width, frame_height, 0, frame_height, bitmap, out_width, out_height);
}

}  // namespace platform::vcam
