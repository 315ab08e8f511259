// The driver's control input, randomised: every code the driver knows and codes around them,
// random input sizes and bytes, random output sizes, on a started device and on one that never
// started. Every request must come back (no crash, no hang) and never write past its buffers;
// the host must still answer afterwards.
#include "burn_session.h"

#include <compat/devhost.h>

#include <random>

namespace burn_test {
namespace {

using driver_fuzz = burn_session;

TEST_F(driver_fuzz, random_requests_on_every_code_come_back_and_stay_inside_their_buffers) {
  const std::string started = plug("fuzzed");
  const std::string held = plug("held", "start=0");
  HANDLE devices[2] = {open(started), open(held)};
  const std::vector<DWORD> codes = {IOCTL_PKG_GET_DEVICE_DESCRIPTOR,
                                    IOCTL_PKG_GET_CONFIGURATION_DESCRIPTOR,
                                    IOCTL_PKG_GET_STRING_DESCRIPTOR,
                                    IOCTL_PKG_VENDOR_REQUEST,
                                    IOCTL_PKG_BULK_OUT,
                                    IOCTL_PKG_BULK_IN,
                                    IOCTL_PKG_QUERY_INFO,
                                    IOCTL_PKG_BULK_OUT_808,
                                    IOCTL_PKG_BULK_OUT_80A,
                                    IOCTL_PKG_BULK_IN_809,
                                    IOCTL_PKG_BULK_IN_80B,
                                    0x222000,
                                    0x222003,
                                    0x22FFFF,
                                    0x220003};
  std::mt19937 random(20261217);
  constexpr size_t guard = 32;
  constexpr int rounds = 1500;
  for (int round = 0; round < rounds; ++round) {
    const bool on_started = random() % 4 != 0;
    HANDLE device = devices[on_started ? 0 : 1];
    DWORD code = codes[random() % codes.size()];
    const bool is_in = code == IOCTL_PKG_BULK_IN || code == IOCTL_PKG_BULK_IN_809 || code == IOCTL_PKG_BULK_IN_80B;
    // An IN waits for the device: give it something to send first.
    if (is_in && on_started) send(device, command_block(1, 32, 0x80));
    std::string input(random() % 130, '\0');
    for (char &c : input) c = static_cast<char>(random());
    if (code == IOCTL_PKG_QUERY_INFO && input.size() >= 4) input[0] = static_cast<char>(random() % 4);
    if (code == IOCTL_PKG_VENDOR_REQUEST && input.size() >= 10)
      input[6] = static_cast<char>(random() % 40), input[7] = 0;
    DWORD out_size = static_cast<DWORD>(random() % 300);
    std::string output(out_size + guard, '\x5C');
    io_s io = ioctl(device, code, input.empty() ? nullptr : input.data(), static_cast<DWORD>(input.size()),
                    out_size ? output.data() : nullptr, out_size);
    if (io.ok) {
      EXPECT_LE(io.returned, std::max<DWORD>(out_size, 0x10000)) << std::hex << code;
    }
    ASSERT_EQ(output.substr(out_size), std::string(guard, '\x5C')) << "round " << round << " code " << std::hex << code;
  }
  compat::devhost::reply_s reply;
  EXPECT_TRUE(compat::devhost::request("ping", "", "", reply));
  EXPECT_TRUE(host_.running());
}

}  // namespace
}  // namespace burn_test
