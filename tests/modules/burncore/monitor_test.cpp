// The watchdog as a flow runs it, over the data items of its working copy, on compat's virtual
// clock; and the main-stage run flag against a scripted device.
#include "burn_window_recorder.h"
#include "cbw_fake_device.h"
#include "data_items.h"
#include "burn_usb.h"
#include "burn_monitor.h"
#include "burn_watchdog.h"

#include <compat/compat.h>
#include <compat/virtual_clock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

using burn_test::bytes;
using burn_test::csw;
using burn_test::le32;
using burn_test::le64;

// Fixture with a working copy that has an empty item list attached and a window recorder as its
// target. The watchdog runs on its own thread and sleeps on the virtual clock, so a test moves
// time itself and must wait for that thread to fall asleep before each advance.
class flow_watchdog : public testing::Test {
 protected:
  void SetUp() override {
    // The start lies far above 0 and 1, the two tick values that a stamp avoids.
    compat_clock_virtual(7'000'000);
    copy.hWnd = window.value();
    list = data_item_init();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(data_item_attach(&copy, list), 0);
  }
  // The order matters: the watchdog uses the items in the list, so the list may be released only
  // after the exit flag shows that it is done.
  void TearDown() override {
    // A watchdog still running is stopped before the items go.
    if (void *tick = data_item_by_name(list, DATA_ITEM_TICK)) {
      watchdog_tick_store(tick, WATCHDOG_TICK_STOP);
      // Nobody advances the virtual clock during the pump below, so a sleeping watchdog needs real
      // time to wake and see the stop value.
      compat_clock_real();
      EXPECT_TRUE(pump_until([&] { return exited(); }));
    }
    compat_clock_real();
    EXPECT_EQ(data_item_uninit(data_item_detach(&copy)), 0);
  }
  // A missing exit item counts as exited, so waits on this end at once when there is no flag to
  // watch.
  bool exited() {
    void *exit_flag = data_item_by_name(list, DATA_ITEM_EXIT);
    return exit_flag == nullptr || watchdog_exit_load(exit_flag) == 1;
  }
  // Advances the clock and returns once the watchdog has either ended or gone to sleep again. The
  // sleep count is taken before the advance, so a thread that wakes and sleeps again quickly is
  // not missed. Without this wait, the next advance could come before the new sleep and the
  // counted seconds would be wrong.
  void step(uint64_t ms) {
    const uint64_t sleeps = compat_clock_sleeps();
    compat_clock_advance(ms);
    ASSERT_TRUE(
        pump_until([&] { return exited() || (compat_clock_sleeps() > sleeps && compat_clock_sleepers() >= 1); }));
  }

  burn_window_recorder window;
  dorvat_thread_para copy{};
  data_item_list *list = nullptr;
};

TEST_F(flow_watchdog, a_flow_that_stalls_after_its_stamp_gets_error_108_with_its_copy) {
  ASSERT_EQ(watchdog_begin(&copy), 0);
  ASSERT_TRUE(pump_until([] { return compat_clock_sleepers() == 1; }));
  ASSERT_NE(data_item_length(list, DATA_ITEM_TICK), 0u);
  // The stall is measured from this stamp; the flow sends no other one.
  ASSERT_EQ(watchdog_stamp(&copy), 0);
  int seconds = 0;
  // The limit of 200 ends the loop if the watchdog never gives up.
  while (!exited() && seconds < 200) {
    step(1000);
    ++seconds;
  }
  // Virtual time moves only in the steps, so the watchdog was still running 90000 ms after the
  // stamp and ended at the check at 91000 ms.
  EXPECT_EQ(seconds, 91);
  ASSERT_EQ(window.received.size(), 1u);
  EXPECT_EQ(window.received[0].info, "[108] pom xfer error        ");
  // The comparison is by address: the message carries the flow's own block, not a duplicate of it.
  EXPECT_EQ(window.received[0].block, &copy);
  // The watchdog is over: the flow's end does not wait.
  EXPECT_EQ(watchdog_end(&copy), 0);
}

TEST_F(flow_watchdog, the_flows_end_stops_the_watchdog_within_a_second_and_waits_for_it) {
  ASSERT_EQ(watchdog_begin(&copy), 0);
  ASSERT_TRUE(pump_until([] { return compat_clock_sleepers() == 1; }));
  ASSERT_EQ(watchdog_stamp(&copy), 0);
  step(1000);
  std::atomic<bool> ended{false};
  // watchdog_end blocks until the watchdog is gone, so it runs on a second thread while this one
  // moves the clock.
  std::thread flow([&] {
    EXPECT_EQ(watchdog_end(&copy), 0);
    ended.store(true);
  });
  ASSERT_TRUE(pump_until([] { return compat_clock_sleepers() == 2; })) << "the flow waits beside the watchdog";
  const uint64_t asked = GetTickCount64();
  compat_clock_advance(1000);
  ASSERT_TRUE(pump_until([&] { return exited(); }));
  // Waiting in pump_until adds no virtual time, so the difference is exactly the one advance.
  EXPECT_EQ(GetTickCount64() - asked, 1000u) << "one second after the stop request";
  // The flow sees the exit flag at its next check.
  while (!ended.load()) {
    // The flow may have to sleep more than once before it sees the flag. The count is read first
    // so that a new sleep is noticed, and the clock moves on only while the flow has not returned.
    const uint64_t sleeps = compat_clock_sleeps();
    ASSERT_TRUE(
        pump_until([&] { return ended.load() || compat_clock_sleeps() > sleeps || compat_clock_sleepers() == 1; }));
    if (!ended.load()) compat_clock_advance(1000);
  }
  flow.join();
  // A watchdog stopped on request posts no error.
  EXPECT_TRUE(window.received.empty());
}

TEST_F(flow_watchdog, a_stamp_never_takes_the_values_that_mean_nothing_sent_or_stop) {
  // Both items are added by hand because no watchdog is started here; the stamp needs the tick
  // item to write to.
  ASSERT_NE(data_item_add(list, DATA_ITEM_TICK, 8), nullptr);
  ASSERT_NE(data_item_add(list, DATA_ITEM_EXIT, 4), nullptr);
  // 0 and 1 are raised to 2, and 2 stays as it is. 0x100000000 has a zero low half, so a stamp cut
  // to 32 bits would show up as a wrong value.
  for (uint64_t now : {0ull, 1ull, 2ull, 0x100000000ull}) {
    compat_clock_virtual(now);
    ASSERT_EQ(watchdog_stamp(&copy), 0);
    EXPECT_EQ(watchdog_tick_load(data_item_by_name(list, DATA_ITEM_TICK)), now < 2 ? 2u : now) << now;
  }
  // No thread will ever set this flag, so it is set here; otherwise TearDown would wait for an
  // exit that cannot come.
  watchdog_exit_store(data_item_by_name(list, DATA_ITEM_EXIT), 1);
}

// The block has no item list attached. start_monitor is called directly on this thread, so a loop
// that did not end would hang the test.
TEST(flow_watchdog_items, without_its_items_the_watchdog_ends_at_once_and_the_flow_calls_fail) {
  compat_debug_capture(1);
  dorvat_thread_para copy{};
  start_monitor(&copy);  // returns: nothing to watch
  start_monitor(nullptr);
  EXPECT_NE(watchdog_begin(&copy), 0);
  EXPECT_NE(watchdog_stamp(&copy), 0);
  EXPECT_NE(watchdog_end(&copy), 0);
  EXPECT_NE(watchdog_begin(nullptr), 0);
  compat_debug_capture(0);
}

// ---- the main-stage run flag ----

const char *const device_path = "\\\\?\\usb#vid_6c1d&pid_2018#run_flag_test#{d21b9083-2a1b-4e22-bf72-af1400e962fa}";

// Builds the 32-byte record as the device holds it, little-endian: magic in bytes 0 to 3, type in
// 4 and 5, flag in 6 and 7. The magic 0x504F5452 is thus stored as 52 54 4F 50.
bytes run_flag(uint32_t magic, uint16_t pot_type, uint16_t flag) {
  bytes rec(32, 0);
  for (int i = 0; i < 4; ++i) rec[i] = static_cast<uint8_t>(magic >> (8 * i));
  rec[4] = static_cast<uint8_t>(pot_type);
  rec[5] = static_cast<uint8_t>(pot_type >> 8);
  rec[6] = static_cast<uint8_t>(flag);
  rec[7] = static_cast<uint8_t>(flag >> 8);
  // Each remaining byte holds its own index, so a result byte that is lost or moved shows in a
  // comparison.
  for (int i = 8; i < 32; ++i) rec[i] = static_cast<uint8_t>(i);
  return rec;
}

class main_stage_run_flag : public testing::Test {
 protected:
  void SetUp() override {
    compat_debug_capture(1);
    plug.pot_para_addr = 0x81F00000;
    plug.pot_para_magic = 0x504F5452;
    ASSERT_EQ(usb_dev_open(device_path, &dev), 0);
  }
  void TearDown() override {
    EXPECT_EQ(usb_dev_close(&dev), 0);
    compat_debug_capture(0);
  }
  // Declared as a member, the fake exists before SetUp opens its path and outlives the close in
  // TearDown.
  burn_test::cbw_fake_device fake{device_path};
  burn_dev dev{0, BURN_DEV_USB, 0};
  plug_para_t plug{};
};

TEST_F(main_stage_run_flag, clearing_writes_the_magic_no_report_and_flag_0_to_the_flags_address) {
  pom_run_flag rec;
  // Magic, type and flag all differ from what clearing must write, so none of them can be right by
  // chance.
  bytes held = run_flag(0, 3, 1);
  memcpy(&rec, held.data(), sizeof rec);
  // Only a status is scripted, since the command and the record both travel to the device.
  fake.script(csw(0));
  ASSERT_EQ(pom_clear_run_flag(&plug, &dev, &rec), 0) << compat::debug_take();
  std::vector<bytes> outs = fake.outs();
  ASSERT_EQ(outs.size(), 2u);
  EXPECT_EQ(outs[0][15], 33);
  // Byte 12 of the command block is the direction: 0x00 for this write, 0x80 for the reads in the
  // check test.
  EXPECT_EQ(outs[0][12], 0x00);
  EXPECT_EQ(le64(outs[0], 16), 0x81F00000u);
  EXPECT_EQ(le32(outs[0], 24), 32u);
  EXPECT_EQ(outs[0][28], POM_RUN_TARGET);
  EXPECT_EQ(outs[0][29], POM_RUN_MODE);
  EXPECT_EQ(outs[1], run_flag(0x504F5452, 255, 0)) << "the results stay as held";
}

struct run_flag_case_s {
  const char *name;
  bytes device_flag;
  bool passes;
};

// Type 0 is a valid report; 255 is the value that clearing writes and means that no program has
// reported.
TEST_F(main_stage_run_flag, a_check_passes_only_with_the_magic_flag_1_and_a_reported_type) {
  const std::vector<run_flag_case_s> cases = {
      {"reported", run_flag(0x504F5452, 2, 1), true},
      {"type 0 reported", run_flag(0x504F5452, 0, 1), true},
      {"no program reported", run_flag(0x504F5452, 255, 1), false},
      {"not finished", run_flag(0x504F5452, 2, 0), false},
      {"wrong magic", run_flag(0x504F5453, 2, 1), false},
  };
  for (const run_flag_case_s &c : cases) {
    SCOPED_TRACE(c.name);
    fake.script(c.device_flag);
    fake.script(csw(0));
    pom_run_flag rec{};
    int ret = pom_check_run_flag(&plug, &dev, &rec);
    EXPECT_EQ(ret == 0, c.passes);
    // The record is filled in even when the check refuses it, so a caller can look at what the
    // device held.
    EXPECT_EQ(memcmp(&rec, c.device_flag.data(), sizeof rec), 0) << "the flag as read";
    bytes block = fake.blocks().back();
    EXPECT_EQ(block[12], 0x80);
    EXPECT_EQ(le64(block, 16), 0x81F00000u);
  }
  // A read that fails is a failed check.
  fake.script(run_flag(0x504F5452, 2, 1));
  // The data itself would pass, so the failure comes from the status alone.
  fake.script(csw(2));
  pom_run_flag rec{};
  EXPECT_NE(pom_check_run_flag(&plug, &dev, &rec), 0);
  EXPECT_NE(pom_check_run_flag(nullptr, &dev, &rec), 0);
  EXPECT_NE(pom_clear_run_flag(&plug, nullptr, &rec), 0);

  // A wait on the flag tells a flag read and not set yet from a read that failed.
  int finished = -1;
  fake.script(run_flag(0x504F5452, 255, 1));
  fake.script(csw(0));
  EXPECT_EQ(pom_read_run_flag(&plug, &dev, &rec, &finished), 0);
  EXPECT_EQ(finished, 0);
  fake.script(run_flag(0x504F5452, 2, 1));
  fake.script(csw(0));
  EXPECT_EQ(pom_read_run_flag(&plug, &dev, &rec, &finished), 0);
  EXPECT_EQ(finished, 1);
  fake.script(run_flag(0x504F5452, 2, 1));
  fake.script(csw(2));
  EXPECT_NE(pom_read_run_flag(&plug, &dev, &rec, &finished), 0);
  // The previous read left 1 here, so a failed read must reset the value and not leave the old
  // answer standing.
  EXPECT_EQ(finished, 0);
}

}  // namespace
