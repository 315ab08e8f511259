// Bulk transfers through usblink (usbxfer.dll), Ruvel and a simulated burn-mode device: 64 MiB
// written to and read from the device's memory with pom_xfer commands of one full data phase
// (64 KiB) each. Every command is nine bulk requests (" TC ", " AC ", " TS ", " TC ", the data,
// " TS ", " TC ", " AS ", " TS "). The peer is the device host's request channel carrying the same
// nine exchanges of the same sizes per command without the driver ("burn.echo"). The "ratio"
// counter is the channel's time / usblink's time (1.0: usblink and the driver add nothing).
#include <usblink_if.h>

#include "devhost/host_process.h"
#include "host_echo.h"

#include <benchmark/benchmark.h>
#include <child_process.h>
#include <compat/compat.h>
#include <compat/devhost.h>
#include <fresh_root.h>
#include <windows.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using bench_clock = std::chrono::steady_clock;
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
    channel_ = compat::devhost::connect_host();
    ok_ = dev_ && channel_ >= 0;
  }
  ~usblink_rig() {
    if (dev_) link_->USBClose(dev_);
    if (channel_ >= 0) close(channel_);
    if (module_) FreeLibrary(module_);
    host_.stop();
  }
  bool ok() const { return ok_; }

  bool usblink_pass(std::string &data, bool write) {
    std::uint16_t tag = 0;
    for (std::uint32_t at = 0; at < total; at += piece) {
      const ac_t ac = pom_xfer_block(++tag, at, write);
      if (link_->pom_xfer(dev_, &ac, data.data() + at, piece) != 0) return false;
    }
    return true;
  }

  // The same exchanges: for each bulk OUT the bytes go out and nothing comes back; for each bulk
  // IN a request goes out and the bytes come back.
  bool channel_pass(std::string &data, bool write) {
    const std::string tc(sizeof(tc_t), 'c'), ac(sizeof(ac_t), 'a');
    for (std::uint32_t at = 0; at < total; at += piece) {
      bool ok = echo(tc, 0) && echo(ac, 0) && echo({}, sizeof(ts_t)) && echo(tc, 0) &&
                (write ? echo(data.substr(at, piece), 0) : echo({}, piece)) && echo({}, sizeof(ts_t)) &&
                echo(tc, 0) && echo({}, sizeof(as_t)) && echo({}, sizeof(ts_t));
      if (!ok) return false;
    }
    return true;
  }

 private:
  bool echo(const std::string &bytes, std::uint32_t reply_size) { return host_echo(channel_, bytes, reply_size); }

  test_support::fresh_root root_;
  devhost::host_process host_;
  HMODULE module_ = nullptr;
  const usblink_if *link_ = nullptr;
  usblink_dev *dev_ = nullptr;
  int channel_ = -1;
  bool ok_ = false;
};

double elapsed_s(bench_clock::time_point from, bench_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

void bulk_through_usblink(benchmark::State &state, bool write) {
  usblink_rig rig;
  if (!rig.ok()) {
    state.SkipWithError("no device host with a burn-mode device, or no usbxfer.dll");
    return;
  }
  std::string data(total, '\0');
  for (std::uint32_t i = 0; i < total; ++i) data[i] = static_cast<char>(i * 13 + 7);
  double usblink_s = 0, channel_s = 0;
  for (auto _ : state) {
    auto t0 = bench_clock::now();
    bool channel_ok = rig.channel_pass(data, write);
    auto t1 = bench_clock::now();
    bool usblink_ok = rig.usblink_pass(data, write);
    auto t2 = bench_clock::now();
    if (!channel_ok || !usblink_ok) {
      state.SkipWithError(usblink_ok ? "channel exchange failed" : "usblink transfer failed");
      return;
    }
    channel_s += elapsed_s(t0, t1);
    usblink_s += elapsed_s(t1, t2);
    state.SetIterationTime(elapsed_s(t1, t2));
  }
  const double mib = static_cast<double>(total) / (1 << 20) * static_cast<double>(state.iterations());
  state.counters["usblink_MiB/s"] = mib / usblink_s;
  state.counters["channel_MiB/s"] = mib / channel_s;
  state.counters["ratio"] = channel_s / usblink_s;
  state.SetBytesProcessed(static_cast<int64_t>(total) * state.iterations());
}

void usblink_bulk_out_64MiB(benchmark::State &state) { bulk_through_usblink(state, true); }
void usblink_bulk_in_64MiB(benchmark::State &state) { bulk_through_usblink(state, false); }

BENCHMARK(usblink_bulk_out_64MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(usblink_bulk_in_64MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
