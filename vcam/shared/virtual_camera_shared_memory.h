// The shared-memory frame block: the only channel between the camera application (one writer)
// and the virtual camera filter loaded into DirectShow clients (any number of readers).
// This header fixes the block's layout; both sides compile it.
#pragma once

#include <minwindef.h>

#include <cstddef>
#include <cstdint>

namespace platform::vcam {

// Name of the page-file-backed section, in the namespace of the current log-on.
inline constexpr WCHAR SHARED_MEMORY_NAME_W[] = u"Local\\VelkVirtualCamShared";

inline constexpr uint32_t shared_memory_magic = 0x56454C4B;
inline constexpr uint32_t shared_memory_version = 1;

inline constexpr int max_frame_side = 3840;
inline constexpr int64_t max_frame_pixels = 3840LL * 2160LL;
inline constexpr uint64_t max_payload_bytes = 3840ULL * 2160ULL * 3ULL;
inline constexpr size_t shared_header_size = 64;
// Every side maps the block at its largest size, so a change of frame size never remaps it.
inline constexpr uint64_t shared_mapping_size = shared_header_size + max_payload_bytes;

inline constexpr int default_fps = 30;

// The 64-byte header at offset 0; little-endian, no pointers, the same bytes on every width.
// Packed to 4 so that no compiler pads it; the counter stays 4-byte aligned for atomic access.
#pragma pack(push, 4)
struct shared_memory_header_s {
  uint32_t magic;          // shared_memory_magic while the block is valid
  uint32_t version;        // shared_memory_version
  uint32_t frame_counter;  // 0: no frame yet; +1 after each complete frame; wraps
  int32_t width;
  int32_t height;
  int32_t fps;              // 0 or less is read as default_fps
  int32_t producer_active;  // 1 while a writer holds the block open
  uint8_t reserved[36];
};
#pragma pack(pop)
static_assert(sizeof(shared_memory_header_s) == shared_header_size);
static_assert(offsetof(shared_memory_header_s, magic) == 0);
static_assert(offsetof(shared_memory_header_s, version) == 4);
static_assert(offsetof(shared_memory_header_s, frame_counter) == 8);
static_assert(offsetof(shared_memory_header_s, width) == 12);
static_assert(offsetof(shared_memory_header_s, height) == 16);
static_assert(offsetof(shared_memory_header_s, fps) == 20);
static_assert(offsetof(shared_memory_header_s, producer_active) == 24);
static_assert(offsetof(shared_memory_header_s, reserved) == 28);

// Width and height 1..3840 each and at most 3840 x 2160 pixels (portrait sizes included).
constexpr bool is_valid_resolution(int width, int height) {
  return width >= 1 && width <= max_frame_side && height >= 1 && height <= max_frame_side &&
         static_cast<int64_t>(width) * static_cast<int64_t>(height) <= max_frame_pixels;
}

// Bytes of a packed R, G, B frame of that size; 0 for a negative side. Any two 32-bit sides fit:
// (2^31 - 1)^2 x 3 is below 2^64, and the product is formed unsigned, so no header value overflows.
constexpr uint64_t rgb24_payload_bytes(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 3u;
}

// A rate the producer announces; 0 or less means the default.
constexpr int effective_fps(int fps) { return fps > 0 ? fps : default_fps; }

inline shared_memory_header_s *shared_header(void *view) { return static_cast<shared_memory_header_s *>(view); }
inline const shared_memory_header_s *shared_header(const void *view) {
  return static_cast<const shared_memory_header_s *>(view);
}
inline uint8_t *shared_pixels(void *view) { return static_cast<uint8_t *>(view) + shared_header_size; }
inline const uint8_t *shared_pixels(const void *view) {
  return static_cast<const uint8_t *>(view) + shared_header_size;
}

}  // namespace platform::vcam
