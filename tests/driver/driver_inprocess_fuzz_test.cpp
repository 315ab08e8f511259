// Ruvel and the kernel stand-in in this process, under the sanitizers of the build: random
// control requests on every code, with random input bytes, random output sizes and direct
// buffers whose pages the caller may or may not write, on a started device, a device that never
// started, and across removals.
#include "burndev/burn_host.h"

#include <gtest/gtest.h>
#include <ruvel_ioctl.h>

#include <random>

namespace {

using compat::kernel::caller_buffer_s;

TEST(driver_inprocess_fuzz, random_requests_come_back_and_report_only_bytes_inside_the_buffer) {
  burndev::burn_host host;
  auto unit = std::make_shared<burndev::burn_unit>(burndev::identity_s{});
  std::string started = host.plug(unit, true);
  std::string held = host.plug(std::make_shared<burndev::burn_unit>(burndev::identity_s{}), false);
  ASSERT_FALSE(started.empty());
  ASSERT_FALSE(held.empty());
  std::uint64_t files[2] = {};
  ASSERT_EQ(host.kernel().open(started, files[0]), STATUS_SUCCESS);
  ASSERT_EQ(host.kernel().open(held, files[1]), STATUS_SUCCESS);

  const std::vector<ULONG> codes = {IOCTL_PKG_GET_DEVICE_DESCRIPTOR,
                                    IOCTL_PKG_GET_CONFIGURATION_DESCRIPTOR,
                                    IOCTL_PKG_GET_STRING_DESCRIPTOR,
                                    IOCTL_PKG_VENDOR_REQUEST,
                                    IOCTL_PKG_BULK_OUT,
                                    IOCTL_PKG_BULK_IN,
                                    IOCTL_PKG_QUERY_INFO,
                                    IOCTL_PKG_BULK_OUT_808,
                                    IOCTL_PKG_BULK_IN_80B,
                                    0x222000,
                                    0x222033,
                                    0x220003};
  std::mt19937 random(1217);
  for (int round = 0; round < 4000; ++round) {
    const int which = random() % 4 == 0 ? 1 : 0;
    const ULONG code = codes[random() % codes.size()];
    const bool bulk_in = code == IOCTL_PKG_BULK_IN || code == IOCTL_PKG_BULK_IN_80B;
    if (bulk_in && which == 0) {
      // Something to read, so that the read does not wait for ever.
      std::string block(31, '\0');
      block[8] = 32, block[12] = static_cast<char>(0x80), block[14] = 16, block[15] = 1;
      caller_buffer_s out{0x10000, {{0x10000, 0x10000 + 31, true, true}}, block};
      host.kernel().device_control(files[0], IOCTL_PKG_BULK_OUT, "", 31, &out);
    }
    std::string input(random() % 120, '\0');
    for (char &c : input) c = static_cast<char>(random());
    if (code == IOCTL_PKG_QUERY_INFO && !input.empty()) input[0] = static_cast<char>(random() % 4);
    if (code == IOCTL_PKG_VENDOR_REQUEST && input.size() >= 10) input[7] = 0;
    const ULONG output_size = random() % 400;
    caller_buffer_s direct;
    direct.address = 0x7f0000001000ull + (random() % 4096);
    direct.pages = {{direct.address, direct.address + output_size, true, random() % 3 != 0}};
    direct.bytes.assign(output_size, '\x11');
    const ULONG method = code & 3;
    const bool is_direct = method == METHOD_IN_DIRECT || method == METHOD_OUT_DIRECT;
    compat::kernel::request_result_s result =
        host.kernel().device_control(files[which], code, input, output_size, is_direct ? &direct : nullptr);
    ASSERT_LE(result.offset + result.output.size(), output_size) << std::hex << code;
    if (which == 0 && output_size && !direct.pages[0].writable && bulk_in) {
      EXPECT_EQ(result.status, STATUS_ACCESS_VIOLATION);
      EXPECT_EQ(result.information, 0u);
      EXPECT_TRUE(result.output.empty());
    }
  }
  // Removal with the files still open: they get refusals, nothing more.
  ASSERT_EQ(host.unplug(started), 0u);
  compat::kernel::request_result_s after =
      host.kernel().device_control(files[0], IOCTL_PKG_GET_DEVICE_DESCRIPTOR, "", 18, nullptr);
  EXPECT_EQ(after.status, STATUS_DELETE_PENDING);
  EXPECT_EQ(host.kernel().close(files[0]), STATUS_SUCCESS);
  EXPECT_EQ(host.kernel().close(files[1]), STATUS_SUCCESS);
  compat::kernel::take_debug_output();
}

}  // namespace
