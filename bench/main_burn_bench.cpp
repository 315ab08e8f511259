// A 256 MiB partition burned and verified by the engine's main stage (DorvatPomEntry: the package
// read and decoded piece by piece, the writer's sums, the watchdog, the device's check code),
// through Ruvel and the simulated burn-mode device of a device host, against the same sequence of
// exchanges sent raw through the driver in the same run: one 1 MiB write of command 33 per piece
// (command block, data, status) and the check-code exchange of command 51 over the partition (the
// device's own check time is counted on both sides). The engine's waits for device programs run
// on compat's virtual clock, so only work is timed. Counters: "engine_MiB/s", "raw_MiB/s" and
// "overhead" = engine time / raw time - 1 (the engine's own work; 0.5 = 50%); the row's ratio is
// engine time / raw time per repetition.
#include "devhost/host_process.h"
#include "ratio_report.h"

#include "burncore_if.h"

#include <benchmark/benchmark.h>
#include <child_process.h>
#include <compat/compat.h>
#include <compat/devhost.h>
#include <compat/virtual_clock.h>
#include <engine_items.h>
#include <fresh_root.h>
#include <pkgtool_lib.h>
#include <ruvel_ioctl.h>
#include <tagged_program.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>
#include <thread>

namespace {

using bench_clock = std::chrono::steady_clock;
constexpr uint32_t piece = 1u << 20;
constexpr uint32_t part_bytes = 256u << 20;
constexpr uint32_t part_sectors = part_bytes / 512;
constexpr uint8_t mmc = 3;
constexpr uint32_t pot_addr = 0x80002000, pot_magic = 0x504F5446;

std::string report_tag() {
  uint8_t data[32] = {0};
  auto put = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, pot_magic);
  data[4] = 1;
  data[6] = 1;
  put(8, mmc);
  put(12, part_sectors);  // the storage holds exactly the partition
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : data) hex += {digits[b >> 4], digits[b & 15]};
  return "VELKSIM set_flag at=0x80002000 data=" + hex;
}

// The partition's plain bytes.
std::string partition_data() {
  std::string data(part_bytes, '\0');
  uint32_t x = 12345;
  for (uint32_t i = 0; i < part_bytes; i += 4) {
    x = x * 1103515245u + 12345u;
    memcpy(&data[i], &x, 4);
  }
  return data;
}

// One partition "big" over the whole storage; no boot-stage copies, no GPT area (that write is
// refused and reported; the burn goes on), verification on, nothing run at the end.
bool write_package(const std::string &path, const std::string &data, std::string &error) {
  pkgtool::package_spec spec;
  spec.items.push_back(pkgtool::plug_cfg_item({{"pol_xfer_len", 0x1000},
                                               {"cfg_addr", 0x80000000},
                                               {"pol_fin_addr", 0x80001000},
                                               {"pol_fin_magic", 0x504F4C46},
                                               {"pom_xfer_len", piece},
                                               {"pot_para_addr", pot_addr},
                                               {"pot_para_magic", pot_magic},
                                               {"pod_dwn_addr", 0x80100000},
                                               {"imbr_dwn_addr", 0x80400000}}));
  std::vector<uint32_t> sys(40, 0);
  spec.items.push_back(pkgtool::param_cfg_item({{"OPT", {1, 0, 2, 0, 0, 0, 0, 0}}, {"SYS", sys}}));
  pkgtool::imbr_table table;
  table.parts.push_back({"big", 2 | (1 << 2), 0, part_sectors});
  pkgtool::package_spec inner;
  inner.items = {pkgtool::imbr_item("imbr_mmc", table)};
  pkgtool::item_spec tailgon;
  if (!pkgtool::tailgon_item(inner, tailgon, &error)) return false;
  spec.items.push_back(tailgon);
  spec.items.push_back(pkgtool::data_item("prevoke_item", pkgtool::bytes(4096, 0x11)));
  spec.items.push_back(pkgtool::data_item("big", pkgtool::bytes(data.begin(), data.end()), 5));
  spec.items.push_back(pkgtool::tagged_program_item("stor_type_item", 0x81000000, report_tag()));
  spec.items.push_back(pkgtool::tagged_program_item("mmc_fmt_item", 0x81100000, report_tag()));
  spec.items.push_back(pkgtool::tagged_program_item("pod_mmc_item", 0x81200000, "VELKSIM option name=pod_mmc"));
  return pkgtool::make_package_file(spec, path, "", &error);
}

std::string command_block(uint8_t code, uint32_t data_len, uint8_t flags, uint64_t address, uint32_t length,
                          uint8_t target, uint8_t mode) {
  std::string block(31, '\0');
  for (int i = 0; i < 4; ++i) block[8 + i] = static_cast<char>(data_len >> (8 * i));
  block[12] = static_cast<char>(flags);
  block[14] = code == 51 ? 0 : 16;
  block[15] = static_cast<char>(code);
  for (int i = 0; i < 8; ++i) block[16 + i] = static_cast<char>(address >> (8 * i));
  for (int i = 0; i < 4; ++i) block[24 + i] = static_cast<char>(length >> (8 * i));
  block[28] = static_cast<char>(target);
  block[29] = static_cast<char>(mode);
  return block;
}

class burn_rig {
 public:
  burn_rig() {
    std::string scenario = root_.path() + "/bench_scenario.json";
    std::ofstream(scenario) << R"({"cameras": [], "microphones": []})";
    std::string error;
    ok_ = host_.start(test_support::program_folder(), scenario, error);
    compat::devhost::reply_s reply;
    ok_ = ok_ && compat::devhost::request("burn.plug", "bench", "stage=main", reply) && reply.status == 0;
    if (!ok_) return;
    path_ = reply.payload;
    work_ = root_.path() + "/work";
    std::filesystem::create_directories(work_);
    package_ = root_.path() + "/bench.pkg";
    data_ = partition_data();
    ok_ = write_package(package_, data_, error);
    device_ = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    ok_ = ok_ && device_ != INVALID_HANDLE_VALUE;
    // The engine as the burning tool binds it.
    module_ = LoadLibraryA("dorvat.dll");
    auto get_if = module_ ? reinterpret_cast<void *(*)(const char *)>(GetProcAddress(module_, "GetIF")) : nullptr;
    engine_ = get_if ? static_cast<const burncore_if *>(get_if(BURNCORE_GUID)) : nullptr;
    ok_ = ok_ && engine_ != nullptr;
    piece_.assign(piece, '\0');
    ok_ = ok_ && raw_burn();  // the device's storage pages exist before either side is timed
  }
  ~burn_rig() {
    if (module_) FreeLibrary(module_);
    if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
    host_.stop();
  }
  bool ok() const { return ok_; }

  // The engine's main stage; the clock jumps while the flow and its watchdog both wait, and after
  // the watchdog ended while the flow waits alone.
  bool engine_burn() {
    dorvat_thread_para para{};
    para.usbID = 2;
    strcpy(para.WorkDir, work_.c_str());
    strcpy(para.PKGPath, package_.c_str());
    snprintf(para.usbName, sizeof para.usbName, "%s", path_.c_str());
    compat_debug_capture(1);
    compat_clock_virtual(1000000);
    compat_clock_auto(2);
    std::promise<int> result;
    std::future<int> done = result.get_future();
    std::thread stage([&] { result.set_value(engine_->DorvatPomEntry(&para)); });
    // Only what arrived since the last look is searched (with an overlap for a line cut in two).
    std::string tail;
    bool watchdog_ended = false;
    while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
      tail += compat::debug_take();
      if (!watchdog_ended && tail.find(" Exited!") != std::string::npos) {
        watchdog_ended = true;
        compat_clock_auto(1);
      }
      if (tail.size() > 64) tail.erase(0, tail.size() - 64);
    }
    compat_clock_real();
    stage.join();
    compat::debug_take();
    compat_debug_capture(0);
    return done.get() == 0;
  }

  // The same writes and the check code, raw.
  bool raw_burn() {
    // One piece buffer for every write, as the engine's writer keeps one.
    for (uint32_t at = 0; at < part_bytes; at += piece) {
      memcpy(piece_.data(), data_.data() + at, piece);
      if (!out(command_block(33, piece, 0, at, piece, mmc, 1)) || !out(piece_) || !status(13)) return false;
    }
    const std::string check = command_block(51, 0, 0x80, 0, part_bytes, mmc, 1);
    return out(check) && status(13) && status(13);
  }

 private:
  bool out(const std::string &bytes) {
    DWORD done = 0;
    return DeviceIoControl(device_, IOCTL_PKG_BULK_OUT, nullptr, 0, const_cast<char *>(bytes.data()),
                           static_cast<DWORD>(bytes.size()), &done, nullptr) &&
           done == bytes.size();
  }
  bool status(DWORD size) {
    std::string in(size, '\0');
    DWORD done = 0;
    return DeviceIoControl(device_, IOCTL_PKG_BULK_IN, nullptr, 0, in.data(), size, &done, nullptr) && done == size &&
           in[12] == 0;
  }

  test_support::fresh_root root_;
  devhost::host_process host_;
  std::string path_, work_, package_, data_, piece_;
  HANDLE device_ = INVALID_HANDLE_VALUE;
  HMODULE module_ = nullptr;
  const burncore_if *engine_ = nullptr;
  bool ok_ = false;
};

double elapsed_s(bench_clock::time_point from, bench_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

void burn_and_verify_256MiB(benchmark::State &state) {
  burn_rig rig;
  if (!rig.ok()) {
    state.SkipWithError("no device host, device or package");
    return;
  }
  double engine_s = 0, raw_s = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    auto t0 = bench_clock::now();
    bool raw_ok = rig.raw_burn();
    auto t1 = bench_clock::now();
    bool engine_ok = rig.engine_burn();
    auto t2 = bench_clock::now();
    if (!raw_ok || !engine_ok) {
      state.SkipWithError(engine_ok ? "raw exchanges failed" : "the engine's burn failed");
      return;
    }
    raw_s += elapsed_s(t0, t1);
    engine_s += elapsed_s(t1, t2);
    ratios.push_back(elapsed_s(t1, t2) / elapsed_s(t0, t1));
    state.SetIterationTime(elapsed_s(t1, t2));
  }
  const double mib = static_cast<double>(part_bytes) / (1 << 20) * static_cast<double>(state.iterations());
  state.counters["engine_MiB/s"] = mib / engine_s;
  state.counters["raw_MiB/s"] = mib / raw_s;
  state.counters["overhead"] = engine_s / raw_s - 1.0;
  bench::record_ratios(state, "main-stage burn and verify of 256 MiB: engine time / raw exchanges", ratios,
                       bench::at_most(1.5));
}

BENCHMARK(burn_and_verify_256MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char **argv) { return bench::run_and_report(argc, argv); }
