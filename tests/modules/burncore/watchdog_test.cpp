// The main stage's watchdog on compat's virtual clock: its 90-second time-out and its stop
// request take no real time. The watchdog runs on a thread of its own, as in a burn; the test
// thread owns the tool's window and serves the error message the watchdog sends.
#include "burn_window_recorder.h"
#include "burn_watchdog.h"

#include <compat/virtual_clock.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

const std::string timeout_error = "[108] pom xfer error        ";
constexpr uint64_t clock_start = 5'000'000;

class watchdog : public testing::Test {
 protected:
  void SetUp() override {
    compat_clock_virtual(clock_start);
    para.hWnd = window.value();
  }
  void TearDown() override {
    if (thread.joinable()) {
      watchdog_tick_store(&tick, WATCHDOG_TICK_STOP);
      compat_clock_real();
      pump_until([&] { return watchdog_exit_load(&exit_flag) == 1; });
      thread.join();
    }
    compat_clock_real();
  }

  void start() {
    thread = std::thread([this] { watchdog_loop(&para, &tick, &exit_flag); });
    ASSERT_TRUE(pump_until([] { return compat_clock_sleepers() == 1; })) << "the watchdog waits for its next check";
  }
  // Moves the clock and waits until the watchdog has checked: it sleeps again or it has ended.
  void step(uint64_t ms) {
    const uint64_t sleeps = compat_clock_sleeps();
    compat_clock_advance(ms);
    ASSERT_TRUE(pump_until([&] {
      return watchdog_exit_load(&exit_flag) == 1 || (compat_clock_sleeps() > sleeps && compat_clock_sleepers() == 1);
    }));
  }
  bool ended() { return watchdog_exit_load(&exit_flag) == 1; }

  burn_window_recorder window;
  dorvat_thread_para para{};
  alignas(8) uint64_t tick = 0;
  alignas(4) uint32_t exit_flag = 0;
  std::thread thread;
};

TEST_F(watchdog, without_any_tick_nothing_is_measured_for_five_minutes) {
  start();
  for (int second = 0; second < 300; ++second) step(1000);
  EXPECT_FALSE(ended());
  EXPECT_TRUE(window.received.empty());
}

struct timeout_case_s {
  const char *name;
  uint64_t age_at_next_check;  // ms between the stored tick and the watchdog's next check
  bool times_out;
};

class watchdog_timeout : public watchdog, public testing::WithParamInterface<timeout_case_s> {};

TEST_P(watchdog_timeout, error_108_comes_only_after_more_than_90_seconds_since_the_last_tick) {
  const timeout_case_s c = GetParam();
  start();
  const uint64_t next_check = GetTickCount64() + WATCHDOG_PERIOD_MS;
  watchdog_tick_store(&tick, next_check - c.age_at_next_check);
  step(WATCHDOG_PERIOD_MS);
  EXPECT_EQ(ended(), c.times_out);
  if (c.times_out) {
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_EQ(window.received[0].msg_type, DORVAT_ERROR);
    EXPECT_EQ(window.received[0].info, timeout_error);
    EXPECT_EQ(window.received[0].block, &para) << "sent with the flow's working copy";
  } else {
    EXPECT_TRUE(window.received.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(ages, watchdog_timeout,
                         testing::Values(timeout_case_s{"a_tick_just_stored", 0, false},
                                         timeout_case_s{"exactly_90_seconds", 90000, false},
                                         timeout_case_s{"90001_ms", 90001, true},
                                         timeout_case_s{"five_minutes", 300000, true}),
                         [](const testing::TestParamInfo<timeout_case_s> &info) { return info.param.name; });

TEST_F(watchdog, a_flow_that_stamps_every_second_runs_on_and_its_stall_is_reported_91_seconds_later) {
  start();
  for (int second = 0; second < 200; ++second) {
    watchdog_tick_store(&tick, GetTickCount64());
    step(1000);
  }
  EXPECT_FALSE(ended());
  const uint64_t last = GetTickCount64();
  watchdog_tick_store(&tick, last);
  int seconds = 0;
  while (!ended() && seconds < 200) {
    step(1000);
    ++seconds;
  }
  EXPECT_EQ(seconds, 91) << "the first check more than 90 s after the last tick";
  ASSERT_EQ(window.received.size(), 1u);
  EXPECT_EQ(window.received[0].info, timeout_error);
  thread.join();
}

TEST_F(watchdog, the_stop_value_ends_it_within_one_second_without_a_message) {
  start();
  watchdog_tick_store(&tick, GetTickCount64());
  step(1000);
  const uint64_t asked = GetTickCount64();
  watchdog_tick_store(&tick, WATCHDOG_TICK_STOP);
  EXPECT_FALSE(ended()) << "the watchdog is between two checks";
  step(1000);
  EXPECT_TRUE(ended());
  EXPECT_LE(GetTickCount64() - asked, 1000u);
  EXPECT_TRUE(window.received.empty());
  thread.join();
}

TEST(virtual_clock, sleep_and_tick_count_follow_the_virtual_time_and_the_real_clock_returns) {
  compat_clock_virtual(1000);
  EXPECT_TRUE(compat_clock_is_virtual());
  EXPECT_EQ(GetTickCount64(), 1000u);
  compat_clock_auto(1);
  const auto real_start = std::chrono::steady_clock::now();
  Sleep(90000);  // the only sleeper: the clock jumps to its deadline
  EXPECT_EQ(GetTickCount64(), 91000u);
  EXPECT_EQ(GetTickCount(), 91000u);
  EXPECT_LT(std::chrono::steady_clock::now() - real_start, std::chrono::seconds(5));
  EXPECT_EQ(compat_clock_sleeps(), 1u);

  // Manual mode: a sleeper waits until the test moves the time past its deadline.
  compat_clock_auto(0);
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    Sleep(2000);
    woke.store(true);
  });
  while (compat_clock_sleepers() != 1) std::this_thread::yield();
  compat_clock_advance(1999);
  EXPECT_FALSE(woke.load());
  compat_clock_advance(1);
  sleeper.join();
  EXPECT_TRUE(woke.load());

  // Switching back releases a sleeper and gives the machine's clock again.
  std::thread forever([] { Sleep(INFINITE); });
  while (compat_clock_sleepers() != 1) std::this_thread::yield();
  compat_clock_real();
  forever.join();
  EXPECT_FALSE(compat_clock_is_virtual());
}

}  // namespace
