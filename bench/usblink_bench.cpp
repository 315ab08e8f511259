// Bulk transfers through usblink (usbxfer.dll), Ruvel and a simulated burn-mode device: 64 MiB
// written to and read from the device's memory with pom_xfer commands of one full data phase
// (64 KiB) each. Every command is nine bulk requests (" TC ", " AC ", " TS ", " TC ", the data,
// " TS ", " TC ", " AS ", " TS "). The peer is a raw socket pair to a child process making the same
// nine round trips of the same sizes per command (bench/raw_channel.h). Each repetition times one
// command at a time, taking turns; the row's ratio is, per repetition, the raw time / usblink's time
// (1.0: usblink, the device host, the driver and the device add nothing).
#include <usblink_if.h>

#include "devhost/host_process.h"
#include "cpu_pinning.h"
#include "raw_channel.h"
#include "ratio_report.h"

#include <benchmark/benchmark.h>
#include <child_process.h>
#include <compat/compat.h>
#include <compat/devhost.h>
#include <fresh_root.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t piece = USBLINK_MAX_XFER;
constexpr std::uint32_t total = 64u << 20;

ac_t pom_xfer_block(std::uint16_t tag, std::uint64_t address, bool write) {
  ac_t ac{};
  std::memcpy(ac.magic, USBLINK_AC_MAGIC, 4);
  ac.cmd = USBLINK_CMD_POM_XFER;
  ac.tag = tag;
  for (int i = 0; i < 8; ++i) ac.param[i] = static_cast<std::uint8_t>(address >> (8 * i));
  ac.param[8] = 0;  // device memory
  ac.param[USBLINK_AC_POM_DIR_OFFSET - 8] = write ? USBLINK_DIR_OUT : USBLINK_DIR_IN;
  return ac;
}

// The device host with one main-stage device, opened through usblink.
class usblink_rig {
 public:
  usblink_rig() {
    std::string scenario = std::string(compat_root()) + "/bench_scenario.json";
    std::ofstream(scenario) << R"({"cameras": [], "microphones": []})";
    std::string error;
    ok_ = host_.start(test_support::program_folder(), scenario, error);
    compat::devhost::reply_s reply;
    ok_ = ok_ && compat::devhost::request("burn.plug", "bench", "stage=main", reply) && reply.status == 0;
    module_ = LoadLibraryExA("usbxfer.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    auto get_if = reinterpret_cast<void *(*)(const char *)>(module_ ? GetProcAddress(module_, "GetIF") : nullptr);
    link_ = get_if ? static_cast<const usblink_if *>(get_if(USBLINK_GUID)) : nullptr;
    if (!ok_ || !link_) {
      ok_ = false;
      return;
    }
    dev_ = link_->USBOpen(reply.payload.c_str());
    ok_ = dev_ && raw_.ok();
  }
  ~usblink_rig() {
    if (dev_) link_->USBClose(dev_);
    if (module_) FreeLibrary(module_);
    host_.stop();
  }
  bool ok() const { return ok_; }
  // This program on one processor, the device host and the raw peer together on another.
  void pin(const bench::cpu_pair_s &cpus) {
    bench::pin_thread(cpus.own);
    bench::pin_process(host_.pid(), cpus.peer);
    bench::pin_process(raw_.child(), cpus.peer);
  }

  // One pom_xfer command of the piece at `at`.
  bool usblink_piece(std::string &data, std::uint32_t at, bool write) {
    const ac_t ac = pom_xfer_block(++tag_, at, write);
    return link_->pom_xfer(dev_, &ac, data.data() + at, piece) == 0;
  }

  // The same round trips: for each bulk OUT the bytes go out and its completion comes back; for
  // each bulk IN a request goes out and the bytes come back.
  bool raw_piece(std::string &data, std::uint32_t at, bool write) {
    const tc_t tc{};
    const ac_t ac{};
    char in[sizeof(ts_t) + sizeof(as_t)];
    auto out = [&](const void *bytes, std::uint32_t size) { return raw_.exchange(bytes, size, nullptr, 0); };
    auto take = [&](void *bytes, std::uint32_t size) { return raw_.exchange(nullptr, 0, bytes, size); };
    return out(&tc, sizeof tc) && out(&ac, sizeof ac) && take(in, sizeof(ts_t)) && out(&tc, sizeof tc) &&
           (write ? out(data.data() + at, piece) : take(data.data() + at, piece)) && take(in, sizeof(ts_t)) &&
           out(&tc, sizeof tc) && take(in, sizeof(as_t)) && take(in, sizeof(ts_t));
  }

 private:
  test_support::fresh_root root_;
  devhost::host_process host_;
  HMODULE module_ = nullptr;
  const usblink_if *link_ = nullptr;
  usblink_dev *dev_ = nullptr;
  std::uint16_t tag_ = 0;
  bench::raw_channel raw_;
  bool ok_ = false;
};

void bulk_through_usblink(benchmark::State &state, bool write) {
  usblink_rig rig;
  if (!rig.ok()) {
    state.SkipWithError("no device host with a burn-mode device, or no usbxfer.dll");
    return;
  }
  static const bench::cpu_pair_s cpus = bench::cpu_pair();  // before this thread is kept on one
  rig.pin(cpus);
  std::string data(total, '\0');
  for (std::uint32_t i = 0; i < total; ++i) data[i] = static_cast<char>(i * 13 + 7);
  double usblink_s = 0, raw_s = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    double usblink = 0, raw = 0;
    if (!bench::time_interleaved(
            total / piece, [&](unsigned i) { return rig.usblink_piece(data, i * piece, write); },
            [&](unsigned i) { return rig.raw_piece(data, i * piece, write); }, usblink, raw)) {
      state.SkipWithError("a usblink transfer or a raw exchange failed");
      return;
    }
    raw_s += raw;
    usblink_s += usblink;
    ratios.push_back(raw / usblink);
    state.SetIterationTime(usblink);
  }
  const double mib = static_cast<double>(total) / (1 << 20) * static_cast<double>(state.iterations());
  state.counters["usblink_MiB/s"] = mib / usblink_s;
  state.counters["raw_MiB/s"] = mib / raw_s;
  state.counters["cpu_own"] = cpus.own;
  state.counters["cpu_peer"] = cpus.peer;
  bench::record_ratios(state,
                       std::string("usblink bulk ") + (write ? "OUT" : "IN") + " 64 MiB: raw time / usblink time",
                       ratios, bench::at_least(0.7));
  state.SetBytesProcessed(static_cast<int64_t>(total) * state.iterations());
}

void usblink_bulk_out_64MiB(benchmark::State &state) { bulk_through_usblink(state, true); }
void usblink_bulk_in_64MiB(benchmark::State &state) { bulk_through_usblink(state, false); }

BENCHMARK(usblink_bulk_out_64MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(usblink_bulk_in_64MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(11);

}  // namespace

int main(int argc, char **argv) { return bench::run_and_report(argc, argv); }
