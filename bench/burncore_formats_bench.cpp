// Throughput of the burn engine's CRC engine (against zlib's crc32, with the ratio) and of inflating a
// multi-megabyte gzip image piece by piece through the engine's gzip reader.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "crc_engine.h"
#include "gz_stream.h"

namespace {

std::vector<uint8_t> random_bytes(size_t size, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> out(size);
  for (auto &b : out) b = static_cast<uint8_t>(gen());
  return out;
}

void BM_crc32_buf(benchmark::State &state) {
  std::vector<uint8_t> data = random_bytes(static_cast<size_t>(state.range(0)), 1);
  for (auto _ : state) benchmark::DoNotOptimize(crc32_buf(data.data(), static_cast<uint32_t>(data.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_crc32_buf)->Arg(92)->Arg(4096)->Arg(1 << 20);

void BM_crc32_buf_bytewise(benchmark::State &state) {
  std::vector<uint8_t> data = random_bytes(static_cast<size_t>(state.range(0)), 1);
  for (auto _ : state)
    benchmark::DoNotOptimize(crc32_buf_bytewise(data.data(), static_cast<uint32_t>(data.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_crc32_buf_bytewise)->Arg(4096)->Arg(1 << 20);

void BM_zlib_crc32(benchmark::State &state) {
  std::vector<uint8_t> data = random_bytes(static_cast<size_t>(state.range(0)), 1);
  for (auto _ : state)
    benchmark::DoNotOptimize(crc32(0L, data.data(), static_cast<uInt>(data.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_zlib_crc32)->Arg(4096)->Arg(1 << 20);

// The engine's CRC-32 and zlib's over the same buffer in the same run, alternating, with the
// speed ratio (zlib's time over the engine's: above 1 means the engine is faster).
void BM_crc32_buf_vs_zlib(benchmark::State &state) {
  using clock = std::chrono::steady_clock;
  const size_t size = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> data = random_bytes(size, 1);
  const int reps = static_cast<int>(std::max<size_t>(1, (256 << 10) / size));
  clock::duration engine{}, zlib{};
  for (auto _ : state) {
    auto t0 = clock::now();
    for (int i = 0; i < reps; i++) benchmark::DoNotOptimize(crc32_buf(data.data(), static_cast<uint32_t>(size)));
    auto t1 = clock::now();
    for (int i = 0; i < reps; i++) benchmark::DoNotOptimize(crc32(0L, data.data(), static_cast<uInt>(size)));
    auto t2 = clock::now();
    engine += t1 - t0;
    zlib += t2 - t1;
  }
  const double bytes = static_cast<double>(state.iterations()) * reps * static_cast<double>(size);
  state.counters["engine_GBps"] = bytes / std::chrono::duration<double>(engine).count() / 1e9;
  state.counters["zlib_GBps"] = bytes / std::chrono::duration<double>(zlib).count() / 1e9;
  state.counters["ratio_vs_zlib"] = std::chrono::duration<double>(zlib).count() /
                                    std::chrono::duration<double>(engine).count();
}
BENCHMARK(BM_crc32_buf_vs_zlib)->Arg(92)->Arg(512)->Arg(4096)->Arg(1 << 20);

void BM_crc32c_update(benchmark::State &state) {
  std::vector<uint8_t> data = random_bytes(static_cast<size_t>(state.range(0)), 1);
  for (auto _ : state)
    benchmark::DoNotOptimize(crc32c_update(0xFFFFFFFFu, data.data(), static_cast<uint32_t>(data.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_crc32c_update)->Arg(4096)->Arg(1 << 20);

// An 8 MB image with runs and random stretches, gzip-compressed in memory.
struct gz_image {
  std::vector<uint8_t> plain;
  std::vector<uint8_t> gz;
  gz_image() {
    plain = random_bytes(8 << 20, 2);
    for (size_t at = 0; at < plain.size(); at += 8192)
      memset(plain.data() + at, static_cast<int>(at >> 13), std::min<size_t>(5000, plain.size() - at));
    z_stream zs;
    memset(&zs, 0, sizeof(zs));
    deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    gz.resize(deflateBound(&zs, static_cast<uLong>(plain.size())));
    zs.next_in = plain.data();
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = gz.data();
    zs.avail_out = static_cast<uInt>(gz.size());
    deflate(&zs, Z_FINISH);
    gz.resize(zs.total_out);
    deflateEnd(&zs);
  }
};

// The writers' loop: 64 KB output pieces, each from a window of the piece plus 4096 bytes
// starting where the reader left off.
void BM_gz_inflate_image(benchmark::State &state) {
  static const gz_image image;
  const uint32_t piece = static_cast<uint32_t>(state.range(0));
  std::vector<uint8_t> out(piece);
  for (auto _ : state) {
    gz_stream *gz = gz_stream_new();
    uint64_t in_pos = 0;
    uint64_t produced = 0;
    int continuing = 0;
    while (produced < image.plain.size()) {
      uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(piece, image.plain.size() - produced));
      uint64_t left = image.gz.size() - in_pos;
      uint32_t window = static_cast<uint32_t>(std::min<uint64_t>(piece + GZ_JOB_MARGIN, left));
      int rest = gz_stream_inflate(gz, image.gz.data() + in_pos, out.data(), want, &window, continuing);
      in_pos += window;
      continuing = 1;
      if (rest < 0) {
        state.SkipWithError("inflate failed");
        break;
      }
      produced += want - static_cast<uint32_t>(rest);
    }
    gz_stream_free(gz);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.plain.size()));
}
BENCHMARK(BM_gz_inflate_image)->Arg(64 * 1024)->Arg(512 * 1024)->Unit(benchmark::kMillisecond);

// The same image through the standard tool, for comparison: "gzip -dc" into /dev/null.
void BM_gzip_dc_image(benchmark::State &state) {
  static const gz_image image;
  char path[] = "/tmp/burncore-bench-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0 || write(fd, image.gz.data(), image.gz.size()) != static_cast<ssize_t>(image.gz.size())) {
    state.SkipWithError("cannot write the image");
    return;
  }
  close(fd);
  const std::string command = std::string("gzip -dc ") + path + " > /dev/null";
  for (auto _ : state) {
    if (system(command.c_str()) != 0) {
      state.SkipWithError("gzip -dc failed");
      break;
    }
  }
  unlink(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.plain.size()));
}
BENCHMARK(BM_gzip_dc_image)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
