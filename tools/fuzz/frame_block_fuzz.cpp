// libFuzzer target of the virtual camera's frame-block reader, which runs inside every client that
// loads the filter while any process of the session may write the block. The input is the last
// counter the reader saw (4 bytes) followed by the start of the block (header, then pixels), laid
// into a buffer exactly as large as the mapped section, so a read past the section is caught.
#include "frame_block.h"
#include "virtual_camera_shared_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace platform::vcam;

namespace {

std::vector<uint8_t> &section() {
  static std::vector<uint8_t> bytes(static_cast<size_t>(shared_mapping_size));
  return bytes;
}

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < sizeof(uint32_t)) return 0;
  uint32_t last_seen = 0;
  std::memcpy(&last_seen, data, sizeof last_seen);
  data += sizeof last_seen;
  size -= sizeof last_seen;

  std::vector<uint8_t> &block = section();
  const size_t laid = size < block.size() ? size : block.size();
  std::memcpy(block.data(), data, laid);
  void *view = block.data();

  int width = 0, height = 0, fps = 0;
  if (frame_block::query_format(view, width, height, fps)) {
    check(is_valid_resolution(width, height) && fps > 0);
  }
  (void)frame_block::has_valid_header(view);
  (void)frame_block::is_producer_active(view);

  std::vector<uint8_t> pixels;
  const uint32_t before = last_seen;
  if (frame_block::read_new_frame(view, last_seen, pixels, width, height, fps)) {
    check(is_valid_resolution(width, height) && fps > 0);
    check(pixels.size() == rgb24_payload_bytes(width, height));
    check(last_seen != before && last_seen != 0);
    check(std::memcmp(pixels.data(), shared_pixels(view), pixels.size()) == 0);
  } else {
    check(last_seen == before);
  }

  // The frame last seen, read again where it lies, as a repeat does.
  int again_width = 0, again_height = 0;
  if (frame_block::consume_frame_again(view, last_seen, again_width, again_height,
                                       [&](const uint8_t *block_pixels, int w, int h) {
                                         check(is_valid_resolution(w, h));
                                         check(block_pixels == shared_pixels(view));
                                         return true;
                                       })) {
    check(last_seen != 0 && again_width > 0 && again_height > 0);
  }

  // The next input starts from a zeroed section again.
  std::memset(block.data(), 0, laid);
  return 0;
}
