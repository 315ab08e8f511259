// The virtual camera's per-frame cost on the delivery thread for a new 1920 x 1080 frame: taking
// it out of the block, converting R, G, B to B, G, R and flipping it into a sample, and keeping the
// sample's picture for the periods that repeat it, against one plain copy of the same bytes. As in
// a client, the block's pixels are not in the cache when the thread reads them (another process
// wrote them a period ago) and the samples rotate: both sides read from a pool of blocks larger
// than the last-level cache, one after the other, and write into three rotating sample buffers.
// Each iteration times one copy and one delivery back to back, so a loaded machine weighs on both
// alike; the counters give delivery time / copy time over the run ("ratio") and the minimum,
// median and maximum of the iterations' ratios.
#include "frame_block.h"
#include "frame_copy.h"
#include "last_level_cache.h"
#include "ratio_report.h"
#include "virtual_camera_shared_memory.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace platform::vcam;
using bench_clock = std::chrono::steady_clock;

constexpr int width = 1920;
constexpr int height = 1080;
constexpr size_t frame_bytes = static_cast<size_t>(width) * height * 3;
constexpr size_t sample_count = 3;

// Blocks (header and one frame each) that together exceed the last-level cache by a quarter, so
// that a block is out of the cache again when its turn comes.
class block_pool {
 public:
  block_pool() {
    stride_ = (shared_header_size + frame_bytes + 4095) / 4096 * 4096;
    count_ = std::max<size_t>(4, (bench::last_level_cache_bytes() * 5 / 4) / stride_ + 1);
    memory_.reset(new uint8_t[stride_ * count_]);
    for (size_t i = 0; i < count_; ++i) {
      frame_block::initialise(block(i), width, height, 30);
      uint8_t *pixels = shared_pixels(block(i));
      for (size_t b = 0; b < frame_bytes; ++b) pixels[b] = static_cast<uint8_t>(b * 7 + i);
    }
  }
  void *block(size_t i) { return memory_.get() + stride_ * (i % count_); }
  // The next block, published as a new frame.
  void *next_published() {
    void *view = block(next_++);
    std::atomic_ref<uint32_t>(shared_header(view)->frame_counter).store(++serial_, std::memory_order_release);
    return view;
  }
  size_t bytes() const { return stride_ * count_; }

 private:
  std::unique_ptr<uint8_t[]> memory_;
  size_t stride_ = 0;
  size_t count_ = 0;
  size_t next_ = 0;
  uint32_t serial_ = 0;
};

block_pool &pool() {
  static block_pool instance;
  return instance;
}

struct samples_s {
  std::vector<std::vector<uint8_t>> buffers{sample_count, std::vector<uint8_t>(frame_bytes, 1)};
  size_t next = 0;
  uint8_t *take() { return buffers[next++ % sample_count].data(); }
};

double elapsed_ns(bench_clock::time_point from, bench_clock::time_point to) {
  return std::chrono::duration<double, std::nano>(to - from).count();
}

// Runs one cold copy and one delivery per iteration; the benchmark's time is the delivery's.
template <typename Deliver>
std::vector<double> against_cold_copy(benchmark::State &state, Deliver &&deliver) {
  block_pool &blocks = pool();
  samples_s samples;
  double copy_ns = 0, delivery_ns = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    void *copied = blocks.next_published();
    uint8_t *target = samples.take();
    auto t0 = bench_clock::now();
    std::memcpy(target, shared_pixels(copied), frame_bytes);
    benchmark::ClobberMemory();
    auto t1 = bench_clock::now();

    void *delivered = blocks.next_published();
    uint8_t *sample = samples.take();
    auto t2 = bench_clock::now();
    if (!deliver(delivered, sample)) {
      state.SkipWithError("no frame delivered");
      break;
    }
    benchmark::ClobberMemory();
    auto t3 = bench_clock::now();
    copy_ns += elapsed_ns(t0, t1);
    delivery_ns += elapsed_ns(t2, t3);
    if (elapsed_ns(t0, t1) > 0) ratios.push_back(elapsed_ns(t2, t3) / elapsed_ns(t0, t1));
    state.SetIterationTime(elapsed_ns(t2, t3) / 1e9);
  }
  const double frames = static_cast<double>(state.iterations());
  if (frames > 0 && copy_ns > 0) {
    state.counters["copy_us"] = copy_ns / frames / 1e3;
    state.counters["delivery_us"] = delivery_ns / frames / 1e3;
    state.counters["ratio"] = delivery_ns / copy_ns;
  }
  state.counters["pool_MiB"] = static_cast<double>(blocks.bytes() >> 20);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame_bytes));
  return ratios;
}

// What the pin does for a new frame: one pass that converts and flips it straight out of the
// block into the sample, the counter check that drops a torn frame, then a copy of the sample's
// picture, which the periods without a new frame repeat whatever the block holds by then.
void delivery_vs_cold_copy_1080p(benchmark::State &state) {
  uint32_t last_seen = 0;
  std::vector<uint8_t> kept(frame_bytes);
  const std::vector<double> ratios = against_cold_copy(state, [&](void *view, uint8_t *sample) {
    int w = 0, h = 0, fps = 0;
    if (!frame_block::consume_new_frame(view, last_seen, w, h, fps, [&](const uint8_t *pixels, int fw, int fh) {
          return copy_frame_to_bitmap(pixels, fw, fh, sample, width, height);
        }))
      return false;
    kept.assign(sample, sample + frame_bytes);
    return true;
  });
  bench::record_ratios(state, "virtual camera delivery of a 1080p frame / cold memcpy", ratios, bench::at_most(3));
}
BENCHMARK(delivery_vs_cold_copy_1080p)->UseManualTime();

// The two passes the pin made before: the copy out of the block, then the conversion of the copy.
void two_pass_delivery_vs_cold_copy_1080p(benchmark::State &state) {
  std::vector<uint8_t> frame(frame_bytes);
  uint32_t last_seen = 0;
  against_cold_copy(state, [&](void *view, uint8_t *sample) {
    int w = 0, h = 0, fps = 0;
    return frame_block::read_new_frame(view, last_seen, frame, w, h, fps) &&
           copy_frame_to_bitmap(frame.data(), w, h, sample, width, height);
  });
}
BENCHMARK(two_pass_delivery_vs_cold_copy_1080p)->UseManualTime();

// A repeated frame: the kept picture copied into the next sample, without touching the block.
void repeat_vs_cold_copy_1080p(benchmark::State &state) {
  std::vector<uint8_t> kept(frame_bytes, 0x5A);
  against_cold_copy(state, [&](void *, uint8_t *sample) {
    copy_bitmap(kept.data(), width, height, sample, width, height);
    return true;
  });
}
BENCHMARK(repeat_vs_cold_copy_1080p)->UseManualTime();

}  // namespace

int main(int argc, char **argv) { return bench::run_and_report(argc, argv); }
