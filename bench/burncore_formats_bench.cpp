// Throughput of the burn engine's CRC engine (against zlib's crc32) and of inflating a multi-megabyte
// gzip image piece by piece through the engine's gzip reader (against zlib inflating the same image
// in memory), each pair side by side in the same run with the ratio's min / median / max.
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
#include "ratio_report.h"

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
  for (auto _ : state) benchmark::DoNotOptimize(crc32_buf_bytewise(data.data(), static_cast<uint32_t>(data.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_crc32_buf_bytewise)->Arg(4096)->Arg(1 << 20);

void BM_zlib_crc32(benchmark::State &state) {
  std::vector<uint8_t> data = random_bytes(static_cast<size_t>(state.range(0)), 1);
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0L, data.data(), static_cast<uInt>(data.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_zlib_crc32)->Arg(4096)->Arg(1 << 20);

// The engine's CRC-32 and zlib's over the same buffer in the same run, taking turns (each timing
// covers at least 256 KiB of sums).
void BM_crc32_buf_vs_zlib(benchmark::State &state) {
  const size_t size = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> data = random_bytes(size, 1);
  const int reps = static_cast<int>(std::max<size_t>(1, (256 << 10) / size));
  const std::vector<double> ratios = bench::time_side_by_side(
      state,
      [&] {
        for (int i = 0; i < reps; i++) benchmark::DoNotOptimize(crc32_buf(data.data(), static_cast<uint32_t>(size)));
        return true;
      },
      [&] {
        for (int i = 0; i < reps; i++) benchmark::DoNotOptimize(crc32(0L, data.data(), static_cast<uInt>(size)));
        return true;
      });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * reps * static_cast<int64_t>(size));
  bench::record_ratios(state, "engine CRC-32 of " + std::to_string(size) + " bytes: engine time / zlib time", ratios,
                       bench::at_most(1));
}
BENCHMARK(BM_crc32_buf_vs_zlib)->Arg(92)->Arg(512)->Arg(4096)->Arg(1 << 20)->UseManualTime()->Iterations(201);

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
// starting where the reader left off. False when the reader fails.
bool engine_inflate(const gz_image &image, std::vector<uint8_t> &out) {
  const uint32_t piece = static_cast<uint32_t>(out.size());
  gz_stream *gz = gz_stream_new();
  uint64_t in_pos = 0;
  uint64_t produced = 0;
  int continuing = 0;
  bool ok = true;
  while (ok && produced < image.plain.size()) {
    uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(piece, image.plain.size() - produced));
    uint64_t left = image.gz.size() - in_pos;
    uint32_t window = static_cast<uint32_t>(std::min<uint64_t>(piece + GZ_JOB_MARGIN, left));
    int rest = gz_stream_inflate(gz, image.gz.data() + in_pos, out.data(), want, &window, continuing);
    in_pos += window;
    continuing = 1;
    ok = rest >= 0;
    produced += want - static_cast<uint32_t>(rest);
  }
  gz_stream_free(gz);
  benchmark::DoNotOptimize(out.data());
  return ok;
}

// The peer: zlib inflating the whole image in memory into pieces of the same size.
bool zlib_inflate(const gz_image &image, std::vector<uint8_t> &out) {
  z_stream zs;
  memset(&zs, 0, sizeof(zs));
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return false;
  zs.next_in = const_cast<uint8_t *>(image.gz.data());
  zs.avail_in = static_cast<uInt>(image.gz.size());
  int status = Z_OK;
  while (status == Z_OK) {
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    status = inflate(&zs, Z_NO_FLUSH);
    benchmark::DoNotOptimize(out.data());
  }
  inflateEnd(&zs);
  return status == Z_STREAM_END && zs.total_out == image.plain.size();
}

void BM_gz_inflate_image_vs_zlib(benchmark::State &state) {
  static const gz_image image;
  std::vector<uint8_t> ours(static_cast<size_t>(state.range(0))), theirs(ours.size());
  const std::vector<double> ratios = bench::time_side_by_side(
      state, [&] { return engine_inflate(image, ours); }, [&] { return zlib_inflate(image, theirs); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.plain.size()));
  bench::record_ratios(state,
                       "engine gzip reader, 8 MB image in " + std::to_string(state.range(0) >> 10) +
                           " KiB pieces: engine time / zlib time",
                       ratios, bench::at_most(1.5));
}
BENCHMARK(BM_gz_inflate_image_vs_zlib)
    ->Arg(64 * 1024)
    ->Arg(512 * 1024)
    ->UseManualTime()
    ->Iterations(21)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) { return bench::run_and_report(argc, argv); }
