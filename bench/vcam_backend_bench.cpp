// The camera application's per-frame cost of the virtual camera: converting a 1920 x 1080 frame of
// 4 bytes a pixel to R, G, B and writing it into the shared frame block, against one plain copy of
// the same number of input bytes, both from a pool of frames larger than the last-level cache.
// Runs on a machine root of its own with the filter registered.
#include "platform/windows/vcam/win_virtual_camera.h"

#include "last_level_cache.h"
#include "ratio_report.h"

#include <benchmark/benchmark.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr size_t input_bytes = static_cast<size_t>(width) * height * 4;

// A fresh machine root for the run, with the filter's registry entries, removed at the end.
class bench_machine_s {
 public:
  bench_machine_s() {
    std::string base = std::filesystem::temp_directory_path().string() + "/vcam-bench-XXXXXX";
    if (mkdtemp(base.data())) root_ = base;
    setenv("COMPAT_ROOT", root_.c_str(), 1);
    setenv("COMPAT_ELEVATED", "1", 1);
    create(u"CLSID\\{8E14549B-DB61-4309-AFA1-3578E927E935}\\InprocServer32");
    create(u"CLSID\\{860BB310-5D01-11d0-BD3B-00A0C911CE86}\\Instance\\{8E14549B-DB61-4309-AFA1-3578E927E935}");
    unsetenv("COMPAT_ELEVATED");
    application_folder_ = root_ + "/app";
    std::filesystem::create_directories(application_folder_);
  }
  ~bench_machine_s() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  const std::string &application_folder() const { return application_folder_; }

 private:
  static void create(const WCHAR *path) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
      RegCloseKey(key);
    }
  }
  std::string root_;
  std::string application_folder_;
};

bench_machine_s &machine() {
  static bench_machine_s instance;
  return instance;
}

// Input frames that together exceed the last-level cache by a quarter, read one after the other:
// as in the application, a frame's bytes are not in the cache when it is pushed (the capture
// wrote them a period ago). Both sides read from the pool.
class frame_pool {
 public:
  frame_pool() {
    count_ = std::max<size_t>(4, bench::last_level_cache_bytes() * 5 / 4 / input_bytes + 1);
    memory_.reset(new uint8_t[input_bytes * count_]);
    for (size_t f = 0; f < count_; ++f)
      for (size_t i = 0; i < input_bytes; ++i)
        memory_[f * input_bytes + i] = static_cast<uint8_t>(i * 31 + (i >> 12) + f);
  }
  const uint8_t *next() { return memory_.get() + input_bytes * (next_++ % count_); }
  size_t bytes() const { return input_bytes * count_; }

 private:
  std::unique_ptr<uint8_t[]> memory_;
  size_t count_ = 0;
  size_t next_ = 0;
};

frame_pool &pool() {
  static frame_pool instance;
  return instance;
}

// One push of a cold frame against one memcpy of another cold frame, per iteration; the row's
// ratio is push time / copy time. 2: R, G, B, X input; 3: B, G, R, X input.
void push_frame_vs_cold_copy_1080p(benchmark::State &state) {
  platform::vcam::win_virtual_camera camera(QString::fromStdString(machine().application_folder()));
  frame_pool &frames = pool();
  std::vector<uint8_t> target(input_bytes);
  const int kind = static_cast<int>(state.range(0));
  if (!camera.configure(width, height, 30) || !camera.push_frame(frames.next(), width, height, kind, 0)) {
    state.SkipWithError("the virtual camera could not open the frame block");
    return;
  }
  const std::vector<double> ratios = bench::time_side_by_side(
      state, [&] { return camera.push_frame(frames.next(), width, height, kind, 0); },
      [&] {
        std::memcpy(target.data(), frames.next(), input_bytes);
        benchmark::ClobberMemory();
        return true;
      });
  state.counters["pool_MiB"] = static_cast<double>(frames.bytes() >> 20);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input_bytes));
  bench::record_ratios(
      state, std::string("virtual camera push of a 1080p frame (") + (kind == 2 ? "RGBX" : "BGRX") + ") / cold memcpy",
      ratios, bench::at_most(3));
}
BENCHMARK(push_frame_vs_cold_copy_1080p)->Arg(2)->Arg(3)->UseManualTime()->Iterations(200);

}  // namespace

int main(int argc, char **argv) { return bench::run_and_report(argc, argv); }
