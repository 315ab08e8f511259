// The virtual camera's per-frame cost on the delivery thread: taking a new 1920 x 1080 frame out
// of the block and turning it into a sample's bottom-up picture, against one plain copy of the
// same bytes.
#include "frame_block.h"
#include "frame_copy.h"
#include "virtual_camera_shared_memory.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr size_t frame_bytes = static_cast<size_t>(width) * height * 3;

void plain_copy_1080p(benchmark::State &state) {
  std::vector<uint8_t> source(frame_bytes, 0x5A), target(frame_bytes);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), frame_bytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame_bytes));
}
BENCHMARK(plain_copy_1080p);

// What the delivery thread does for a new frame: the copy out of the block (with the counter
// checks) and the conversion into the sample.
void delivery_copy_and_convert_1080p(benchmark::State &state) {
  using namespace platform::vcam;
  std::unique_ptr<uint8_t[]> block(new uint8_t[shared_mapping_size]);
  frame_block::initialise(block.get(), width, height, 30);
  std::memset(shared_pixels(block.get()), 0x5A, frame_bytes);
  std::vector<uint8_t> frame, sample(frame_bytes);
  uint32_t last_seen = 0;
  int w = 0, h = 0, fps = 0;
  for (auto _ : state) {
    // A new frame number each time, as a writer would publish.
    std::atomic_ref<uint32_t>(shared_header(block.get())->frame_counter).fetch_add(1);
    if (!frame_block::read_new_frame(block.get(), last_seen, frame, w, h, fps) ||
        !copy_frame_to_bitmap(frame.data(), w, h, sample.data(), width, height)) {
      state.SkipWithError("no frame");
      break;
    }
    benchmark::DoNotOptimize(sample.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame_bytes));
}
BENCHMARK(delivery_copy_and_convert_1080p);

// A repeated frame: only the conversion of the kept frame.
void repeat_convert_1080p(benchmark::State &state) {
  std::vector<uint8_t> frame(frame_bytes, 0x5A), sample(frame_bytes);
  for (auto _ : state) {
    if (!platform::vcam::copy_frame_to_bitmap(frame.data(), width, height, sample.data(), width, height)) {
      state.SkipWithError("conversion failed");
      break;
    }
    benchmark::DoNotOptimize(sample.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame_bytes));
}
BENCHMARK(repeat_convert_1080p);

}  // namespace
