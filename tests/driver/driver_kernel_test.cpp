// Ruvel on the kernel stand-in in this process, the simulated burn-mode device on its bus: the
// plug-and-play requests a running device gets besides its start (the capabilities query after
// the start, a stop and a new start), and the time-out of a transfer the device never answers,
// on compat's virtual clock.
#include "burndev/burn_device.h"

#include <compat/kernel_host.h>
#include <compat/virtual_clock.h>
#include <gtest/gtest.h>
#include <ruvel_ioctl.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>

extern "C" DRIVER_INITIALIZE DriverEntry;

namespace {

using namespace std::chrono_literals;
using compat::kernel::caller_buffer_s;
using compat::kernel::kernel_host;
using compat::kernel::request_result_s;

// "USB\VID_6C1D&PID_2018": the simulated burn-mode device's ids as a hardware id.
std::string burn_mode_hardware_id() {
  char text[32];
  snprintf(text, sizeof text, "USB\\VID_%04X&PID_%04X", burndev::burn_vid, burndev::burn_pid);
  return text;
}

std::string command_block(std::uint8_t code, std::uint32_t length, std::uint8_t flags) {
  std::string block(31, '\0');
  for (int i = 0; i < 4; ++i) block[8 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  block[12] = static_cast<char>(flags);
  block[14] = 16;
  block[15] = static_cast<char>(code);
  return block;
}

class driver_kernel : public testing::Test {
 protected:
  void SetUp() override {
    kernel_.set_interface_listener([this](const GUID &, const std::string &path, bool enabled) {
      if (enabled) path_ = path;
    });
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    number_ = kernel_.add_device(device_, burn_mode_hardware_id() + "\\7&1&0&1", status);
    ASSERT_GE(number_, 0) << std::hex << status;
    ASSERT_EQ(kernel_.start_device(number_), STATUS_SUCCESS);
    ASSERT_FALSE(path_.empty());
    ASSERT_EQ(kernel_.open(path_, file_), STATUS_SUCCESS);
  }
  void TearDown() override {
    compat_clock_real();
    kernel_.close(file_);
    compat::kernel::take_debug_output();
  }

  // One bulk request of the caller's buffer (`bytes` for OUT, `size` bytes for IN).
  request_result_s bulk(ULONG code, const std::string &bytes, ULONG size) {
    caller_buffer_s buffer{0x10000, {{0x10000, 0x10000 + size, true, true}}, bytes};
    buffer.bytes.resize(size);
    return kernel_.device_control(file_, code, "", size, &buffer);
  }
  // Until an IN transfer waits in the device (its time-out runs from before that).
  bool read_waits() {
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
      if (device_->waiting_reads() > 0) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // A command that reads 32 bytes: block out, data in, status in; the bytes of the data phase.
  ULONG information_exchange() {
    if (bulk(IOCTL_PKG_BULK_OUT, command_block(1, 32, 0x80), 31).information != 31) return 0;
    ULONG data = static_cast<ULONG>(bulk(IOCTL_PKG_BULK_IN, "", 32).information);
    bulk(IOCTL_PKG_BULK_IN, "", 13);
    return data;
  }

  std::shared_ptr<burndev::burn_unit> unit_ = std::make_shared<burndev::burn_unit>(burndev::identity_s{});
  std::shared_ptr<burndev::burn_device> device_ = std::make_shared<burndev::burn_device>(unit_, [] {});
  kernel_host kernel_{DriverEntry, "Ruvel"};
  std::string path_;
  int number_ = -1;
  std::uint64_t file_ = 0;
};

// The device is plugged under the hardware id Ruvel.inf installs the driver for, and its interface
// path names it as the platform does (lower case, '#' for '\\').
TEST_F(driver_kernel, the_device_plugs_under_the_hardware_id_of_the_inf) {
  std::ifstream inf(RUVEL_INF);
  ASSERT_TRUE(inf.is_open()) << RUVEL_INF;
  std::string inf_id;
  for (std::string line; inf_id.empty() && std::getline(inf, line);) {
    if (line.rfind("%Ruvel.DeviceDesc%", 0) != 0) continue;
    inf_id = line.substr(line.find(',') + 1);
    inf_id.erase(0, inf_id.find_first_not_of(' '));
    inf_id.erase(inf_id.find_last_not_of(" \r") + 1);
  }
  ASSERT_EQ(inf_id, burn_mode_hardware_id());
  std::string expected = "usb#" + inf_id.substr(4) + "#";
  for (char &c : expected) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(path_.find(expected), std::string::npos) << path_;
}

TEST_F(driver_kernel, a_started_device_reports_surprise_removal_ok_and_a_version_0_record_passes_down_as_it_is) {
  DEVICE_CAPABILITIES after_start{};
  ASSERT_TRUE(kernel_.started_capabilities(number_, after_start)) << "the start is followed by the query";
  EXPECT_EQ(after_start.SurpriseRemovalOK, 1u) << "set by the driver on the bus's answer";
  EXPECT_EQ(after_start.Removable, 1u) << "the bus's own answer passes through";

  DEVICE_CAPABILITIES version_0{};
  version_0.Size = sizeof version_0;
  version_0.Version = 0;
  EXPECT_EQ(kernel_.query_capabilities(number_, version_0), STATUS_SUCCESS);
  EXPECT_EQ(version_0.SurpriseRemovalOK, 0u) << "only a record of version 1 or later is changed";
  EXPECT_EQ(version_0.Removable, 1u);
}

TEST_F(driver_kernel, a_stopped_device_moves_nothing_until_a_new_start_configures_it_again) {
  ASSERT_EQ(information_exchange(), 32u);
  EXPECT_EQ(kernel_.stop_device(number_), STATUS_SUCCESS);
  // Unconfigured: the saved pipes are no longer the bus's, so a transfer moves no byte (and the
  // request itself succeeds, as every bulk request does).
  request_result_s refused = bulk(IOCTL_PKG_BULK_OUT, command_block(1, 32, 0x80), 31);
  EXPECT_EQ(refused.status, STATUS_SUCCESS);
  EXPECT_EQ(refused.information, 0u);
  EXPECT_TRUE(unit_->commands().size() == 1u) << "the device took nothing while stopped";

  ASSERT_EQ(kernel_.start_device(number_), STATUS_SUCCESS);
  EXPECT_EQ(information_exchange(), 32u) << "the new start's configuration replaces the old one";
  EXPECT_EQ(unit_->commands().size(), 2u);
}

TEST_F(driver_kernel, a_transfer_the_device_never_answers_ends_with_no_bytes_after_90_s_and_the_next_one_works) {
  compat_clock_virtual(1'000'000);
  burndev::faults_s faults;
  faults.silent = true;
  device_->set_faults(faults);
  ASSERT_EQ(bulk(IOCTL_PKG_BULK_OUT, command_block(1, 32, 0x80), 31).information, 31u) << "swallowed";
  auto waiting = std::async(std::launch::async, [this] { return bulk(IOCTL_PKG_BULK_IN, "", 32); });
  ASSERT_TRUE(read_waits());

  compat_clock_advance(89'000);
  EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout) << "89 s are not yet the time-out";
  compat_clock_advance(1'000);
  if (waiting.wait_for(10s) != std::future_status::ready) {
    device_->disconnect();  // lets the transfer go, so that the test ends
    FAIL() << "90 s are the time-out";
  }
  request_result_s ended = waiting.get();
  EXPECT_EQ(ended.status, STATUS_SUCCESS);
  EXPECT_EQ(ended.information, 0u);
  EXPECT_NE(compat::kernel::take_debug_output().find("UsbCallUSBDI time-out after 90000 ms"), std::string::npos);

  // The device answers again: the cancelled transfer left nothing behind, and a transfer that
  // takes its time, but less than the limit, is not cut short.
  device_->set_faults({});
  ASSERT_EQ(information_exchange(), 32u);
  ASSERT_EQ(bulk(IOCTL_PKG_BULK_OUT, command_block(1, 32, 0x80), 31).information, 31u);
  device_->set_faults(faults);
  auto slow = std::async(std::launch::async, [this] { return bulk(IOCTL_PKG_BULK_IN, "", 32); });
  ASSERT_TRUE(read_waits());
  compat_clock_advance(60'000);
  EXPECT_EQ(slow.wait_for(100ms), std::future_status::timeout);
  device_->set_faults({});
  ASSERT_EQ(slow.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(slow.get().information, 32u);
  compat_clock_advance(60'000);  // past the first timer's due time: nothing fires any more
  EXPECT_EQ(bulk(IOCTL_PKG_BULK_IN, "", 13).information, 13u);
  EXPECT_EQ(compat::kernel::take_debug_output().find("time-out"), std::string::npos);
}

}  // namespace
