// Bulk transfers through Ruvel: 64 MiB written to and read from a simulated burn-mode device in
// 1 MiB main-stage transfers (command block, data phase, status block: three DeviceIoControl
// calls each), against a raw socket pair to a child process making the same round trips of the
// same sizes (bench/raw_channel.h). The two take turns piece by piece; the row's ratio is, per
// repetition, the raw time / the driver's time, the driver's speed as a share of the raw
// channel's (1.0: the device host, the driver and the device add nothing).
#include "devhost/host_process.h"
#include "cpu_pinning.h"
#include "raw_channel.h"
#include "ratio_report.h"

#include <benchmark/benchmark.h>
#include <child_process.h>
#include <compat/compat.h>
#include <compat/devhost.h>
#include <fresh_root.h>
#include <ruvel_ioctl.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr DWORD piece = 1u << 20;
constexpr DWORD total = 64u << 20;

std::string command_block(std::uint32_t length, std::uint8_t flags, std::uint64_t address) {
  std::string block(31, '\0');
  for (int i = 0; i < 4; ++i) block[8 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  block[12] = static_cast<char>(flags);
  block[14] = 16;
  block[15] = 33;  // main-stage transfer to device memory
  for (int i = 0; i < 8; ++i) block[16 + i] = static_cast<char>((address >> (8 * i)) & 0xFF);
  for (int i = 0; i < 4; ++i) block[24 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  return block;
}

// The device host with one main-stage device, opened as a program opens it.
class burn_rig {
 public:
  burn_rig() {
    std::string scenario = std::string(compat_root()) + "/bench_scenario.json";
    std::ofstream(scenario) << R"({"cameras": [], "microphones": []})";
    std::string error;
    ok_ = host_.start(test_support::program_folder(), scenario, error);
    compat::devhost::reply_s reply;
    ok_ = ok_ && compat::devhost::request("burn.plug", "bench", "stage=main", reply) && reply.status == 0;
    if (!ok_) return;
    device_ = CreateFileA(reply.payload.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, 0, nullptr);
    ok_ = device_ != INVALID_HANDLE_VALUE && raw_.ok();
  }
  ~burn_rig() {
    if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
    host_.stop();
  }
  bool ok() const { return ok_; }
  // This program on one processor, the device host and the raw peer together on another.
  void pin(const bench::cpu_pair_s &cpus) {
    bench::pin_thread(cpus.own);
    bench::pin_process(host_.pid(), cpus.peer);
    bench::pin_process(raw_.child(), cpus.peer);
  }

  // One main-stage transfer of the piece at `at`: command block, data phase, status block.
  bool driver_piece(std::string &data, DWORD at, bool write) {
    std::string block = command_block(piece, write ? 0x00 : 0x80, at);
    std::string status(13, '\0');
    DWORD done = 0;
    if (!DeviceIoControl(device_, IOCTL_PKG_BULK_OUT, nullptr, 0, block.data(), 31, &done, nullptr) || done != 31)
      return false;
    DWORD code = write ? IOCTL_PKG_BULK_OUT : IOCTL_PKG_BULK_IN;
    if (!DeviceIoControl(device_, code, nullptr, 0, data.data() + at, piece, &done, nullptr) || done != piece)
      return false;
    return DeviceIoControl(device_, IOCTL_PKG_BULK_IN, nullptr, 0, status.data(), 13, &done, nullptr) && done == 13 &&
           status[12] == 0;
  }

  // The same round trips: the command block out, the data out (or in), the status block in.
  bool raw_piece(std::string &data, DWORD at, bool write) {
    char status[13];
    const std::string block = command_block(piece, write ? 0x00 : 0x80, at);
    if (!raw_.exchange(block.data(), 31, nullptr, 0)) return false;
    if (write ? !raw_.exchange(data.data() + at, piece, nullptr, 0)
              : !raw_.exchange(nullptr, 0, data.data() + at, piece))
      return false;
    return raw_.exchange(nullptr, 0, status, sizeof status);
  }

 private:
  test_support::fresh_root root_;
  devhost::host_process host_;
  HANDLE device_ = INVALID_HANDLE_VALUE;
  bench::raw_channel raw_;
  bool ok_ = false;
};

void bulk_through_driver(benchmark::State &state, bool write) {
  burn_rig rig;
  if (!rig.ok()) {
    state.SkipWithError("no device host with a burn-mode device");
    return;
  }
  static const bench::cpu_pair_s cpus = bench::cpu_pair();  // before this thread is kept on one
  rig.pin(cpus);
  std::string data(total, '\0');
  for (DWORD i = 0; i < total; ++i) data[i] = static_cast<char>(i * 13 + 7);
  double driver_s = 0, raw_s = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    double driver = 0, raw = 0;
    if (!bench::time_interleaved(
            total / piece, [&](unsigned i) { return rig.driver_piece(data, i * piece, write); },
            [&](unsigned i) { return rig.raw_piece(data, i * piece, write); }, driver, raw)) {
      state.SkipWithError("a driver transfer or a raw exchange failed");
      return;
    }
    raw_s += raw;
    driver_s += driver;
    ratios.push_back(raw / driver);
    state.SetIterationTime(driver);
  }
  const double mib = static_cast<double>(total) / (1 << 20) * static_cast<double>(state.iterations());
  state.counters["driver_MiB/s"] = mib / driver_s;
  state.counters["raw_MiB/s"] = mib / raw_s;
  state.counters["cpu_own"] = cpus.own;
  state.counters["cpu_peer"] = cpus.peer;
  bench::record_ratios(state, std::string("driver bulk ") + (write ? "OUT" : "IN") + " 64 MiB: raw time / driver time",
                       ratios, bench::at_least(0.7));
  state.SetBytesProcessed(static_cast<int64_t>(total) * state.iterations());
}

void bulk_out_64MiB(benchmark::State &state) { bulk_through_driver(state, true); }
void bulk_in_64MiB(benchmark::State &state) { bulk_through_driver(state, false); }

BENCHMARK(bulk_out_64MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(bulk_in_64MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(11);

}  // namespace

int main(int argc, char **argv) { return bench::run_and_report(argc, argv); }
