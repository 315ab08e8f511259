// The device queries and the command layer over the driver Ruvel and the simulated burn-mode
// device, with the device host serving them in this process: what the engine sends reaches the
// device's memory, storage and private area, and what the device answers comes back.
#include "burn_host_in_process.h"
#include "burn_cmd.h"
#include "burncore_if.h"
#include "burn_usb.h"

#include <compat/compat.h>
#include <compat/devhost.h>
#include <compat/object_handles.h>
#include <compat/virtual_clock.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

// Each test gets its own device host, started in SetUp and stopped in TearDown, with debug output
// captured so that a failed assertion can print it. The handle counts of SetUp and TearDown must
// agree, so a test has to close what it opens, after failing calls too.
class usb_on_driver : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(burn_host_.start(error)) << error;
    compat_debug_capture(1);
    // Taken once the host runs and compared before it stops, so that handles the host itself holds
    // are in both counts.
    handles_before = compat_handle_count();
  }
  void TearDown() override {
    EXPECT_EQ(compat_handle_count(), handles_before);
    compat_debug_capture(0);
    burn_host_.stop();
  }

  std::string verb(const std::string &name, const std::string &target, const std::string &payload = "") {
    return burn_host_.verb(name, target, payload);
  }
  std::string plug(const std::string &unit, const char *stage) {
    // The answer is the path the tests open the device by. burn.private and burn.peek are called
    // with the unit name instead, burn.fault and burn.pull with this path.
    return verb("burn.plug", unit, std::string("stage=") + stage + " start=1");
  }

  burn_host_in_process burn_host_;
  uint32_t handles_before = 0;
};

TEST_F(usb_on_driver, the_device_queries_read_the_stage_and_move_the_private_area) {
  const std::string loader = plug("first", "loader");
  const std::string main = plug("second", "main");
  int stage = 0, value = 0;
  ASSERT_EQ(DorvatGetDevInfo(nullptr, loader.c_str(), &stage, &value), 0) << compat::debug_take();
  EXPECT_EQ(stage, STAGE_POL);
  EXPECT_EQ(value, 64);
  ASSERT_EQ(DorvatGetDevInfo(nullptr, main.c_str(), &stage, &value), 0) << compat::debug_take();
  EXPECT_EQ(stage, STAGE_POM);

  uint8_t area[64];
  // 0x80 moves the area from the device to the buffer, 0 from the buffer to the device.
  ASSERT_EQ(DorvatDataXfer(nullptr, loader.c_str(), 0x80, area, 64), 0) << compat::debug_take();
  EXPECT_EQ(bytes(area, area + 64), bytes(64, 0xFF)) << "a new device's private area";
  for (int i = 0; i < 64; ++i) area[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(DorvatDataXfer(nullptr, loader.c_str(), 0, area, 64), 0) << compat::debug_take();
  // Building the string from a range keeps the zero byte at index 0, which would end a C string at
  // once.
  EXPECT_EQ(verb("burn.private", "first"), std::string(area, area + 64));
  uint8_t back[64] = {};
  ASSERT_EQ(DorvatDataXfer(nullptr, loader.c_str(), 0x80, back, 64), 0) << compat::debug_take();
  EXPECT_EQ(bytes(back, back + 64), bytes(area, area + 64));
}

TEST_F(usb_on_driver, a_status_block_with_a_wrong_signature_fails_the_stage_query_which_still_closes) {
  const std::string path = plug("unit", "loader");
  // Nothing clears this fault, yet the second query below succeeds, so it spoils one query only;
  // silent, in the next test, lasts until it is set to 0.
  verb("burn.fault", path, "wrong_signature=1");
  // Starts at -1 so that the 0 expected afterwards must have been written by the failing query.
  int stage = -1, value = 0;
  EXPECT_NE(DorvatGetDevInfo(nullptr, path.c_str(), &stage, &value), 0);
  EXPECT_EQ(stage, 0);
  // The device was closed: the next query opens it again and succeeds.
  ASSERT_EQ(DorvatGetDevInfo(nullptr, path.c_str(), &stage, &value), 0) << compat::debug_take();
  EXPECT_EQ(stage, STAGE_POL);
}

// A device that arrives and answers nothing: each query gives up after the driver's 90 s (on the
// virtual clock, moved on by this thread) with its failure, closes the device, and the next
// query of a device that answers again succeeds.
TEST_F(usb_on_driver, the_queries_of_a_silent_device_fail_after_the_drivers_time_out) {
  const std::string path = plug("unit", "loader");
  verb("burn.fault", path, "silent=1");
  compat_clock_virtual(1'000'000);
  // Runs the blocking query on a second thread while this one moves the virtual clock on by 1000
  // per round. The 20 s limit is measured on the standard steady clock, so a query that hangs is
  // reported and cut short instead of blocking the test.
  auto after_silence = [&](const std::function<int()> &query) {
    std::future<int> done = std::async(std::launch::async, query);
    for (auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready;) {
      compat_clock_advance(1000);
      if (std::chrono::steady_clock::now() > give_up) {
        ADD_FAILURE() << "the query did not end";
        verb("burn.pull", path);  // ends the transfer it waits in
        break;
      }
    }
    // Waits for the thread, also after a pull, because the query writes to this test's locals by
    // reference.
    return done.get();
  };
  int stage = -1, value = 0;
  const ULONGLONG start = GetTickCount64();
  EXPECT_NE(after_silence([&] { return DorvatGetDevInfo(nullptr, path.c_str(), &stage, &value); }), 0);
  EXPECT_GE(GetTickCount64() - start, 90'000u);
  EXPECT_EQ(stage, 0);
  uint8_t area[64];
  EXPECT_NE(after_silence([&] { return DorvatDataXfer(nullptr, path.c_str(), 0x80, area, 64); }), 0);
  // Back to real time before the last query, as no loop moves the virtual clock for it.
  compat_clock_real();

  verb("burn.fault", path, "silent=0");
  ASSERT_EQ(DorvatGetDevInfo(nullptr, path.c_str(), &stage, &value), 0) << compat::debug_take();
  EXPECT_EQ(stage, STAGE_POL);
}

TEST_F(usb_on_driver, loader_stage_commands_write_memory_read_it_back_and_run) {
  const std::string path = plug("unit", "loader");
  // usb_dev_open fills in the handle and usb_dev_close sets it back to 0, which the end of the
  // test checks.
  burn_dev dev{0, BURN_DEV_USB, 0};
  ASSERT_EQ(usb_dev_open(path.c_str(), &dev), 0) << compat::debug_take();
  bytes data(0x3000);
  std::iota(data.begin(), data.end(), 7);
  ASSERT_EQ(cmd_pol_xfer(&dev, data.data(), 0x80000000, static_cast<uint32_t>(data.size()), 0), 0)
      << compat::debug_take();
  // The verb takes decimal numbers: 2147483648 is 0x80000000 and 12288 is 0x3000. The leading 0
  // selects memory here, where the main-stage test passes 2 for storage.
  EXPECT_EQ(verb("burn.peek", "unit", "0 2147483648 12288"), std::string(data.begin(), data.end()));
  bytes back(data.size());
  ASSERT_EQ(cmd_pol_xfer(&dev, back.data(), 0x80000000, static_cast<uint32_t>(back.size()), 0x80), 0);
  EXPECT_EQ(back, data);
  EXPECT_EQ(cmd_pol_run(&dev, 0x80000000, 1), 0);
  // The loader stage knows no storage commands: close is not supported (a success), the check
  // code is not supported (1), a main-stage transfer fails.
  EXPECT_EQ(cmd_pom_close(&dev, 0), 0);
  uint32_t check = 0;
  EXPECT_EQ(device_cal_check_code(&dev, 0, 1, 0, 0, 512, &check), 1);
  EXPECT_NE(cmd_pom_xfer(&dev, data.data(), 0, 512, 1, 0, 0), 0);
  EXPECT_EQ(usb_dev_close(&dev), 0);
  EXPECT_EQ(dev.handle, 0u);
}

TEST_F(usb_on_driver, main_stage_commands_write_storage_sum_it_and_erase_it) {
  const std::string path = plug("unit", "main");
  burn_dev dev{0, BURN_DEV_USB, 0};
  ASSERT_EQ(usb_dev_open(path.c_str(), &dev), 0) << compat::debug_take();
  bytes data(0x8000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 3);
  ASSERT_EQ(pom_cmd_xfer(&dev, data.data(), 0x100000, 0, static_cast<uint32_t>(data.size()), 0, 2, 0, 7, 0x1000), 0)
      << compat::debug_take();
  EXPECT_EQ(verb("burn.peek", "unit", "2 1048576 32768"), std::string(data.begin(), data.end()));

  // The expected code is worked out separately here, as little-endian words added modulo 2^32. The
  // first bytes 3, 34, 65, 96 give 0x60412203. The top byte is cast before its shift, since as an
  // int a value of 0x80 or more would reach the sign bit.
  uint32_t sum = 0;
  for (size_t i = 0; i < data.size(); i += 4)
    sum += static_cast<uint32_t>(data[i] | data[i + 1] << 8 | data[i + 2] << 16 |
                                 static_cast<uint32_t>(data[i + 3]) << 24);
  uint32_t check = 0;
  ASSERT_EQ(device_cal_check_code(&dev, 0x100000, 2, 7, 0, static_cast<uint32_t>(data.size()), &check), 0)
      << compat::debug_take();
  EXPECT_EQ(check, sum);

  ASSERT_EQ(cmd_pom_send_erase(&dev, 0x100000, 0x1000, 2, 0), 0) << compat::debug_take();
  // Reads 0x2000 bytes, twice what was erased, so the second half shows that the erase stopped
  // after 0x1000.
  std::string erased = verb("burn.peek", "unit", "2 1048576 8192");
  EXPECT_EQ(erased.substr(0, 0x1000), std::string(0x1000, '\xFF'));
  EXPECT_EQ(erased.substr(0x1000), std::string(data.begin() + 0x1000, data.begin() + 0x2000));
  EXPECT_EQ(cmd_pom_close(&dev, 0), 0);
  EXPECT_EQ(cmd_pom_run(&dev, 0x40100000, 2, 0), 0);
  EXPECT_EQ(usb_dev_close(&dev), 0);
}

}  // namespace
