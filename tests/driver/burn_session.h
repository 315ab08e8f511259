// A device host with Ruvel and burn-mode devices, driven from this test process as a program
// would: CreateFileA on the interface path, DeviceIoControl, CloseHandle. The host's "burn.*"
// verbs plug devices, switch faults and read the driver's debugger output.
#pragma once

#include "devhost/host_process.h"

#include <gtest/gtest.h>
#include <ruvel_ioctl.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace burn_test {

struct io_s {
  bool ok = false;
  DWORD error = 0;
  DWORD returned = 0;
};

// One 31-byte command block of the engine's protocol.
std::string command_block(std::uint8_t code, std::uint32_t length, std::uint8_t flags,
                          const std::vector<std::pair<int, std::uint8_t>> &operands = {});

class burn_session : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The scenario the host serves.
  virtual std::string scenario_text() const { return R"({"cameras": [], "microphones": []})"; }

  // A verb to the host; its reply payload (status in *status, or a test failure when not 0).
  std::string verb(const std::string &name, const std::string &target = "", const std::string &payload = "",
                   std::uint32_t *status = nullptr);
  // Plugs a burn-mode unit; its interface path.
  std::string plug(const std::string &unit = "unit", const std::string &options = "");
  HANDLE open(const std::string &path);
  io_s ioctl(HANDLE device, DWORD code, const void *in, DWORD in_size, void *out, DWORD out_size);
  // Bulk OUT of the bytes, bulk IN of `size` bytes.
  io_s send(HANDLE device, const std::string &bytes, DWORD code = IOCTL_PKG_BULK_OUT);
  std::string receive(HANDLE device, DWORD size, DWORD code = IOCTL_PKG_BULK_IN, io_s *io = nullptr);
  // The driver's debugger output since the last call.
  std::string driver_log() { return verb("burn.log"); }

  devhost::host_process host_;
  std::vector<HANDLE> handles_;
};

}  // namespace burn_test
