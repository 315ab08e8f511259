// Frame rates from frame intervals, a capability's frame rates and the support record's answers.
#include "platform/windows/devices/dshow_capability_enumerator.h"

#include <gtest/gtest.h>

namespace {

// Checks the arithmetic and lookups behind format selection on values built in the tests, with no
// device host. An interval becomes a whole frame rate, a capability accepts a rate through its own
// rates or its range, and the support table turns a size and a rate into a result code. The tests
// are independent of each other and share no state.
TEST(frame_intervals, nearest_whole_frame_rate_halves_up) {
  // Intervals count units of 100 ns, so the rate is 10000000 divided by the interval: 666666 gives
  // 15.00002 and so 15, while 30000000 gives 0.33 and so 0. Zero and negative intervals also give
  // 0, without a division by zero.
  const std::vector<std::pair<long long, int>> cases = {{333333, 30},  {166666, 60},  {400000, 25},  {666666, 15},
                                                        {2000000, 5},  {10000000, 1}, {20000000, 1},  // 0.5 rounds up
                                                        {30000000, 0},                                // a third
                                                        {0, 0},        {-5, 0}};
  for (auto [interval, fps] : cases) EXPECT_EQ(platform::fps_of_interval(interval), fps) << interval;
}

TEST(video_capability, own_rate_or_inside_a_complete_range) {
  platform::video_capability_s range;
  range.min_fps = 5;
  range.max_fps = 30;
  platform::video_capability_s own;
  own.frame_rates = {60};
  platform::video_capability_s half_range;
  half_range.max_fps = 30;  // no lower end: no range
  struct case_s {
    const platform::video_capability_s *capability;
    int fps;
    bool supported;
  };
  // Both ends of the range count as inside: 5 and 30 pass, 4 and 60 do not. A capability that has
  // only its own rate 60 does not take 30, so a lower rate is not implied by a higher one.
  const std::vector<case_s> cases = {{&range, 30, true},  {&range, 15, true},      {&range, 5, true},
                                     {&range, 60, false}, {&range, 4, false},      {&own, 60, true},
                                     {&own, 30, false},   {&half_range, 30, false}};
  for (const case_s &c : cases) EXPECT_EQ(c.capability->supports_fps(c.fps), c.supported) << c.fps;
}

TEST(format_support, validate_sizes_and_rates) {
  platform::format_support_s table;
  // entry_for() returns a pointer into the table itself, so each write stays and later calls for
  // the same size add to the same entry.
  table.entry_for(QSize(1920, 1080))->supported = true;
  table.entry_for(QSize(1920, 1080))->fps30 = true;
  table.entry_for(QSize(1280, 720))->supported = true;
  table.entry_for(QSize(1280, 720))->fps60 = true;
  struct case_s {
    QSize size;
    int fps;
    int code;
  };
  // A rate of 0 or below asks about the size alone. 25 gives 1013 because only 30 and 60 have
  // flags, even though it lies below a supported 30. 1005 stands for the size, both for 2160p,
  // whose entry is not marked supported, and for 800x600, which has no entry.
  const std::vector<case_s> cases = {
      {{1920, 1080}, 0, 0},     {{1920, 1080}, 30, 0},     {{1920, 1080}, -3, 0},   {{1920, 1080}, 25, 1013},
      {{1920, 1080}, 60, 1013}, {{1280, 720}, 60, 0},      {{1280, 720}, 30, 1013}, {{3840, 2160}, 30, 1005},
      {{800, 600}, 30, 1005},   {{-1920, 1080}, 30, 1005},
  };
  for (const case_s &c : cases)
    EXPECT_EQ(table.validate(c.size, c.fps), c.code) << c.size.width() << "x" << c.size.height() << "@" << c.fps;
  EXPECT_EQ(table.supported_sizes(), (QList<QSize>{{1920, 1080}, {1280, 720}}));
  EXPECT_EQ(table.frame_rates_for(QSize(1280, 720)), QList<int>{60});
  EXPECT_TRUE(table.frame_rates_for(QSize(3840, 2160)).isEmpty());
  EXPECT_TRUE(table.frame_rates_for(QSize(640, 480)).isEmpty());
  // Sizes outside the table have no entry, so callers must check the pointer before using it.
  EXPECT_EQ(table.entry_for(QSize(640, 480)), nullptr);
  platform::video_capability_s capability;
  capability.width = 1280;
  capability.height = 720;
  // Compares addresses, not contents: looking up by capability has to reach the very same entry as
  // looking up by size.
  EXPECT_EQ(std::as_const(table).entry_for(capability), std::as_const(table).entry_for(QSize(1280, 720)));
}

}  // namespace
