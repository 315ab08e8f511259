// The camera application's per-frame cost of the virtual camera: converting a 1920 x 1080 frame of
// 4 bytes a pixel to R, G, B and writing it into the shared frame block, against one plain copy of
// the same input bytes. Runs on a machine root of its own with the filter registered.
#include "platform/windows/vcam/win_virtual_camera.h"

#include <benchmark/benchmark.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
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
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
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

std::vector<uint8_t> input_frame() {
  std::vector<uint8_t> frame(input_bytes);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 31 + (i >> 12));
  return frame;
}

void plain_copy_1080p_input(benchmark::State &state) {
  std::vector<uint8_t> source = input_frame(), target(input_bytes);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), input_bytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input_bytes));
}
BENCHMARK(plain_copy_1080p_input);

void push_frame_1080p(benchmark::State &state) {
  platform::vcam::win_virtual_camera camera(QString::fromStdString(machine().application_folder()));
  std::vector<uint8_t> frame = input_frame();
  const int kind = static_cast<int>(state.range(0));
  if (!camera.configure(width, height, 30) || !camera.push_frame(frame.data(), width, height, kind, 0)) {
    state.SkipWithError("the virtual camera could not open the frame block");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(camera.push_frame(frame.data(), width, height, kind, 0));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input_bytes));
}
// 2: R, G, B, X input; 3: B, G, R, X input.
BENCHMARK(push_frame_1080p)->Arg(2)->Arg(3);

}  // namespace
