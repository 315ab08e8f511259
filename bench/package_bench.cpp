// Package reading with both item codecs (open, look up, read in 16 KiB pieces, decode) and
// CRC-32 throughput, all through the modules' tables as the burn engine calls them. Two pairs run
// side by side with the ratio's min / median / max: CRC-32 of 64 MiB against zlib's, and
// extracting a 64 MiB item against copying the package file.
#include <crcsum_if.h>
#include <pkgread_if.h>
#include <pkgtool_lib.h>
#include <rotcodec_if.h>
#include <strpool_if.h>
#include <subcodec_if.h>

#include "ratio_report.h"

#include <benchmark/benchmark.h>
#include <zlib.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

namespace {

// Loads the module and asks its GetIF export for the table with this guid; null when the file or
// the export is missing. The cast is unchecked, so Table has to be the type that belongs to the
// guid. As the module is never freed, the returned pointer stays usable until the program ends.
template <class Table>
const Table *table_of(const char *file, const char *guid) {
  HMODULE module = LoadLibraryExA(file, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return nullptr;
  auto get = reinterpret_cast<void *(*)(const char *)>(GetProcAddress(module, "GetIF"));
  return get ? static_cast<const Table *>(get(guid)) : nullptr;  // kept loaded for the run
}

// The fixed seed gives the same bytes on every call of the same size, so both codecs, and crcsum
// and zlib, work on identical input.
pkgtool::bytes random_bytes(size_t size) {
  std::mt19937 generator(1);
  pkgtool::bytes data(size);
  for (auto &b : data) b = static_cast<uint8_t>(generator());
  return data;
}

// A package with one 4 MiB item, written once per codec and removed at exit.
char package_names[2][32] = {"/tmp/package-bench-XXXXXX", "/tmp/package-bench-XXXXXX"};

// mkstemp overwrites the XXXXXX in package_names with the name it picked, so this can run only
// once per codec: a second call would find no template and abort. The statics in read_package keep
// to that.
std::string package_file(pkgtool::codec_kind codec) {
  char *name = package_names[codec == pkgtool::codec_kind::rotation ? 0 : 1];
  int fd = mkstemp(name);
  if (fd < 0) std::abort();
  close(fd);
  // atexit takes a plain function, so the lambda captures nothing and goes through the global
  // names. It is registered once per package; a repeated unlink of a removed file merely fails.
  std::atexit([] {
    for (char *file : package_names) unlink(file);
  });
  pkgtool::package_spec spec;
  spec.codec = codec;
  spec.items = {{"dorvat", random_bytes(4 << 20), 7, false, false, std::nullopt}};
  pkgtool::bytes package;
  if (!pkgtool::build_package(spec, package, nullptr) || !pkgtool::write_file(name, package)) std::abort();
  return name;
}

// Reads the item in pieces of the buffer's size and decodes each; `sink` then takes it.
template <typename Sink>
uint32_t read_item(const pkgread_if *pkgread, pkg_handle *package, pkg_section *item,
                   int (*decode)(void *, uint32_t, uint32_t), pkgtool::bytes &piece, Sink &&sink) {
  // Only the low half of the length is used, so an item has to be smaller than 4 GiB.
  uint32_t codec_param = 0, low = 0, high = 0;
  pkgread->unpack_get_item_codec(package, item, &codec_param);
  pkgread->unpack_get_item_len(package, item, &low, &high);
  // `piece` must not be empty, or `at` would never advance. The last piece may be shorter: 4 MiB
  // in 16384-byte pieces takes exactly 256 rounds, while one byte more would add a round with n =
  // 1.
  for (uint32_t at = 0; at < low; at += uint32_t(piece.size())) {
    uint32_t n = std::min<uint32_t>(uint32_t(piece.size()), low - at);
    pkgread->unpack_get_section_data(package, item, piece.data(), n, at, 0);
    // Decoding happens in place and the next round overwrites the buffer, so the sink has to
    // finish with the bytes before it returns.
    decode(piece.data(), n, codec_param);
    sink(piece.data(), n);
  }
  return low;
}

void read_package(benchmark::State &state, pkgtool::codec_kind codec) {
  // Both packages are built on the first call, whichever codec it is for. The library may call a
  // benchmark function several times while it settles the iteration count, and the statics let
  // those calls reuse the files.
  static const std::string rot_path = package_file(pkgtool::codec_kind::rotation);
  static const std::string sub_path = package_file(pkgtool::codec_kind::substitution);
  const std::string &path = codec == pkgtool::codec_kind::rotation ? rot_path : sub_path;
  auto strpool = table_of<strpool_if>("strpool.dll", STRPOOL_GUID);
  auto pkgread = table_of<pkgread_if>("pkgread.dll", PKGREAD_GUID);
  auto rot = table_of<rotcodec_if>("rotcodec.dll", ROTCODEC_GUID);
  auto sub = table_of<subcodec_if>("subcodec.dll", SUBCODEC_GUID);
  if (!strpool || !pkgread || !rot || !sub) {
    state.SkipWithError("modules not found beside the program");
    return;
  }
  auto decode = codec == pkgtool::codec_kind::rotation ? rot->decode_buffer : sub->decode_buffer;
  pkgtool::bytes piece(16384);
  uint64_t total = 0;
  for (auto _ : state) {
    // Opening, validating and closing are inside the timed loop, so the result covers the whole
    // path to the item and not just the decoding.
    pkg_handle *package = pkgread->unpack_init(path.c_str(), strpool);
    if (!package || pkgread->unpack_isvalid(package) != 0) {
      state.SkipWithError("package not readable");
      return;
    }
    pkg_section *item = pkgread->unpack_get_item_byname(package, 1, "dorvat");
    total += read_item(pkgread, package, item, decode, piece,
                       [](uint8_t *bytes, uint32_t) { benchmark::DoNotOptimize(bytes); });
    pkgread->unpack_uninit(package);
  }
  // The total is made of the lengths the package itself reported, so the rate counts plain item
  // bytes, not the file's size.
  state.SetBytesProcessed(int64_t(total));
}

void BM_read_package_rotcodec(benchmark::State &state) { read_package(state, pkgtool::codec_kind::rotation); }
void BM_read_package_subcodec(benchmark::State &state) { read_package(state, pkgtool::codec_kind::substitution); }
BENCHMARK(BM_read_package_rotcodec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_package_subcodec)->Unit(benchmark::kMillisecond);

// The CRC-32 of the bytes through crcsum's table, as the engine calls it.
uint32_t crcsum_of(const crcsum_if *crc, const pkgtool::bytes &data) {
  // Each call makes and releases its own handle, so that cost is part of every measurement; it
  // weighs most at the 512-byte size and hardly at 64 MiB.
  crc32_handle *handle = crc->CRC32_init();
  crc->CRC32_cal(handle, data.data(), uint32_t(data.size()));
  uint32_t value = 0;
  crc->CRC32_get(handle, &value);
  crc->CRC32_uninit(handle);
  return value;
}

void BM_crc32(benchmark::State &state) {
  auto crc = table_of<crcsum_if>("crcsum.dll", CRCSUM_GUID);
  if (!crc) {
    state.SkipWithError("crcsum.dll not found beside the program");
    return;
  }
  // The input is made before the loop and stays out of the timing.
  const pkgtool::bytes data = random_bytes(size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(crcsum_of(crc, data));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_crc32)->Arg(512)->Arg(64 << 10)->Arg(4 << 20)->Arg(64 << 20);

void BM_zlib_crc32(benchmark::State &state) {
  const pkgtool::bytes data = random_bytes(size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(::crc32(0L, data.data(), uInt(data.size())));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
// Only the largest size of BM_crc32 is repeated here, over the same bytes.
BENCHMARK(BM_zlib_crc32)->Arg(64 << 20);

// Extracting a 64 MiB item (read, decode, write a file) against copying the package file itself.
constexpr size_t big_item = 64u << 20;
// Extraction and copy share this piece size, so they differ in the work done and not in the size
// of their reads and writes: 64 pieces for the item.
constexpr size_t big_piece = 1u << 20;

const std::string &big_package() {
  // Static because the exit handler, which cannot capture, needs the name after this function has
  // returned.
  static char name[32] = "/tmp/package-bench-big-XXXXXX";
  static const std::string path = [] {
    int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    std::atexit([] { unlink(name); });
    // The codec is left at the spec's default; extract_item decodes with rotcodec, so the two have
    // to agree.
    pkgtool::package_spec spec;
    spec.items = {{"rootfs", random_bytes(big_item), 7, false, false, std::nullopt}};
    pkgtool::bytes package;
    if (!pkgtool::build_package(spec, package, nullptr) || !pkgtool::write_file(name, package)) std::abort();
    return std::string(name);
  }();
  return path;
}

std::string scratch_file() {
  // The template is local, so unlike package_file this can be called repeatedly, with a new file
  // each time. The caller removes it.
  char name[] = "/tmp/package-bench-out-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) std::abort();
  close(fd);
  return name;
}

// Reads, decodes and writes the item into `out`; false when the package cannot be read.
bool extract_item(const strpool_if *strpool, const pkgread_if *pkgread, const rotcodec_if *rot, const std::string &path,
                  const std::string &out, pkgtool::bytes &piece) {
  pkg_handle *package = pkgread->unpack_init(path.c_str(), strpool);
  pkg_section *item = package ? pkgread->unpack_get_item_byname(package, 1, "rootfs") : nullptr;
  FILE *file = fopen(out.c_str(), "wb");
  // Either half may have failed alone, so whatever did open is released before returning.
  if (!item || !file) {
    if (file) fclose(file);
    if (package) pkgread->unpack_uninit(package);
    return false;
  }
  read_item(pkgread, package, item, rot->decode_buffer, piece,
            [&](uint8_t *bytes, uint32_t n) { fwrite(bytes, 1, n, file); });
  // Closing flushes the buffered output, and it falls within the timed call here as it does in
  // copy_file.
  fclose(file);
  pkgread->unpack_uninit(package);
  return true;
}

// The peer: the package file copied in pieces of the same size.
bool copy_file(const std::string &path, const std::string &out, pkgtool::bytes &piece) {
  FILE *in = fopen(path.c_str(), "rb");
  FILE *file = fopen(out.c_str(), "wb");
  size_t n;
  while (in && file && (n = fread(piece.data(), 1, piece.size(), in)) > 0) fwrite(piece.data(), 1, n, file);
  // Taken before the handles are closed; true means that both files opened, and an empty source
  // gives an empty copy.
  const bool ok = in && file;
  if (in) fclose(in);
  if (file) fclose(file);
  return ok;
}

void BM_extract_item_vs_copy_64mib(benchmark::State &state) {
  auto strpool = table_of<strpool_if>("strpool.dll", STRPOOL_GUID);
  auto pkgread = table_of<pkgread_if>("pkgread.dll", PKGREAD_GUID);
  auto rot = table_of<rotcodec_if>("rotcodec.dll", ROTCODEC_GUID);
  if (!strpool || !pkgread || !rot) {
    state.SkipWithError("modules not found beside the program");
    return;
  }
  const std::string &path = big_package();
  const std::string out = scratch_file();
  pkgtool::bytes piece(big_piece);
  // Both sides write to the same scratch file, each truncating it on opening. The package and the
  // scratch file exist before timing starts.
  const std::vector<double> ratios = bench::time_side_by_side(
      state, [&] { return extract_item(strpool, pkgread, rot, path, out, piece); },
      [&] { return copy_file(path, out, piece); });
  unlink(out.c_str());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(big_item));
  bench::record_ratios(state, "extract a 64 MiB item / copy the package file", ratios, bench::at_most(2));
}
// With manual time the library reports what is passed to SetIterationTime, not the span of the
// loop, which would cover both sides.
BENCHMARK(BM_extract_item_vs_copy_64mib)->UseManualTime()->Iterations(11)->Unit(benchmark::kMillisecond);

void BM_crc32_vs_zlib_64mib(benchmark::State &state) {
  auto crc = table_of<crcsum_if>("crcsum.dll", CRCSUM_GUID);
  if (!crc) {
    state.SkipWithError("crcsum.dll not found beside the program");
    return;
  }
  const pkgtool::bytes data = random_bytes(64u << 20);
  const std::vector<double> ratios = bench::time_side_by_side(
      state,
      [&] {
        // Without a use of the result the compiler could drop the computation. Neither side has a
        // failure to report, hence the constant true.
        benchmark::DoNotOptimize(crcsum_of(crc, data));
        return true;
      },
      [&] {
        benchmark::DoNotOptimize(::crc32(0L, data.data(), uInt(data.size())));
        return true;
      });
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  // The goal is judged on the median: crcsum may take at most as long as zlib.
  bench::record_ratios(state, "crcsum CRC-32 of 64 MiB: crcsum time / zlib time", ratios, bench::at_most(1));
}
BENCHMARK(BM_crc32_vs_zlib_64mib)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) { return bench::run_and_report(argc, argv); }
