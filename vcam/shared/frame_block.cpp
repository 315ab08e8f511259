#include "frame_block.h"

#include <atomic>
#include <cstring>

namespace platform::vcam::frame_block {

namespace {

// The counter and the activity flag are shared with other processes; they are reached through
// atomic references so that the compiler neither tears nor reorders them around the pixel copy.
std::atomic_ref<uint32_t> counter_of(void *view) {
  return std::atomic_ref<uint32_t>(shared_header(view)->frame_counter);
}

uint32_t load_counter(const void *view) {
  // The reader's view is mapped read-only; an atomic load does not write.
  auto *header = const_cast<shared_memory_header_s *>(shared_header(view));
  return std::atomic_ref<uint32_t>(header->frame_counter).load(std::memory_order_acquire);
}

}  // namespace

void initialise(void *view, int width, int height, int fps) {
  shared_memory_header_s *header = shared_header(view);
  header->magic = shared_memory_magic;
  header->version = shared_memory_version;
  header->width = width;
  header->height = height;
  header->fps = fps;
  std::atomic_ref<int32_t>(header->producer_active).store(1, std::memory_order_relaxed);
  // Bytes 28..59; the last word of the header is left as the section created it.
  std::memset(header->reserved, 0, 32);
  counter_of(view).exchange(0, std::memory_order_seq_cst);
  std::memset(shared_pixels(view), 0, static_cast<size_t>(rgb24_payload_bytes(width, height)));
}

bool publish(void *view, const unsigned char *pixels, int requested_width, int requested_height, int &width,
             int &height) {
  if (!view || !pixels) return false;
  // The caller's buffer holds requested_width x requested_height pixels and nothing more: a frame
  // of another size would read past it, so an invalid size is refused outright.
  if (!is_valid_resolution(requested_width, requested_height)) return false;
  uint64_t payload = rgb24_payload_bytes(requested_width, requested_height);
  if (payload > max_payload_bytes) return false;
  width = requested_width;
  height = requested_height;
  shared_memory_header_s *header = shared_header(view);
  if (header->width != width || header->height != height) {
    header->width = width;
    header->height = height;
  }
  std::memcpy(shared_pixels(view), pixels, static_cast<size_t>(payload));
  counter_of(view).fetch_add(1, std::memory_order_seq_cst);
  return true;
}

void mark_producer_inactive(void *view) {
  shared_memory_header_s *header = shared_header(view);
  if (header->magic != shared_memory_magic) return;
  std::atomic_ref<int32_t>(header->producer_active).exchange(0, std::memory_order_seq_cst);
}

bool has_valid_header(const void *view) {
  const shared_memory_header_s *header = shared_header(view);
  return header->magic == shared_memory_magic && header->version == shared_memory_version;
}

uint32_t frame_counter(const void *view) { return load_counter(view); }

bool is_producer_active(const void *view) { return shared_header(view)->producer_active != 0; }

bool query_format(const void *view, int &width, int &height, int &fps) {
  if (!has_valid_header(view)) return false;
  const shared_memory_header_s *header = shared_header(view);
  int w = header->width;
  int h = header->height;
  if (!is_valid_resolution(w, h)) return false;
  width = w;
  height = h;
  fps = effective_fps(header->fps);
  return true;
}

namespace {

// The header's frame when the block is valid and its counter passes `wanted`.
template <typename Wanted>
bool frame_of_header(const void *view, Wanted &&wanted, frame_announcement_s &frame) {
  const shared_memory_header_s *header = shared_header(view);
  if (header->magic != shared_memory_magic) return false;
  const uint32_t counter = load_counter(view);
  if (counter == 0 || !wanted(counter)) return false;
  // Any process of the session can write the header: the size is checked before anything is
  // computed from it.
  const int w = header->width;
  const int h = header->height;
  if (!is_valid_resolution(w, h) || rgb24_payload_bytes(w, h) > max_payload_bytes) return false;
  frame.counter = counter;
  frame.width = w;
  frame.height = h;
  frame.fps = header->fps;
  return true;
}

}  // namespace

bool announced_frame(const void *view, uint32_t last_seen, frame_announcement_s &frame) {
  return frame_of_header(
      view, [last_seen](uint32_t counter) { return counter != last_seen; }, frame);
}

bool held_frame(const void *view, uint32_t counter, frame_announcement_s &frame) {
  return frame_of_header(
      view, [counter](uint32_t current) { return current == counter; }, frame);
}

bool frame_unchanged(const void *view, const frame_announcement_s &frame) {
  std::atomic_thread_fence(std::memory_order_acquire);
  return load_counter(view) == frame.counter;
}

bool read_new_frame(const void *view, uint32_t &last_seen, std::vector<uint8_t> &pixels, int &width, int &height,
                    int &fps) {
  return consume_new_frame(view, last_seen, width, height, fps, [&pixels](const uint8_t *block, int w, int h) {
    pixels.resize(static_cast<size_t>(rgb24_payload_bytes(w, h)));
    std::memcpy(pixels.data(), block, pixels.size());
    return true;
  });
}

}  // namespace platform::vcam::frame_block
