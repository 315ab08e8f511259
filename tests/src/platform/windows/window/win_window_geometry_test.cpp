// The arithmetic behind frameless windows: which edge a point resizes, the cursor point of a
// hit-test message, DPI scaling both ways and the style that keeps the system's frame behaviour.
#include <gtest/gtest.h>

#include "platform/windows/window/win_window_geometry.h"

using platform::resize_edges_s;

// The resize band is 6 pixels deep on each side. A point in two bands gets the corner code if both
// edges are allowed, or the code of the one allowed edge. A point in a band with no allowed edge
// gets HTBORDER, and one outside the bands gets HTNOWHERE.
TEST(resize_hit_test, answers_each_band_corner_and_inner_point_by_the_allowed_edges) {
  // The right and bottom values are exclusive, so the last columns are 494 to 499 and the last
  // rows are 494 to 499 as well.
  const RECT window{100, 200, 500, 500};  // left, top, right, bottom
  const resize_edges_s all{true, true, true, true};
  const resize_edges_s right_bottom{false, false, true, true};
  const resize_edges_s left_only{true, false, false, false};
  struct case_s {
    const char *what;
    resize_edges_s edges;
    int x, y;
    int expected;
  };
  // For example, (497, 203) with right_bottom lies in the top and right bands; top is barred, so
  // HTRIGHT remains. With no edge allowed at all the answer is HTNOWHERE even inside a band,
  // unlike the HTBORDER rows, where some other edge is allowed.
  const case_s cases[] = {
      {"outermost left column", all, 100, 350, HTLEFT},
      {"last column of the left band", all, 105, 350, HTLEFT},
      {"first column past the left band", all, 106, 350, HTNOWHERE},
      {"first column of the right band", all, 494, 350, HTRIGHT},
      {"outermost right column", all, 499, 350, HTRIGHT},
      {"the right edge itself lies outside", all, 500, 350, HTNOWHERE},
      {"first column before the right band", all, 493, 350, HTNOWHERE},
      {"top band", all, 300, 205, HTTOP},
      {"bottom band", all, 300, 494, HTBOTTOM},
      {"top-left corner", all, 103, 203, HTTOPLEFT},
      {"top-right corner", all, 497, 203, HTTOPRIGHT},
      {"bottom-left corner", all, 103, 497, HTBOTTOMLEFT},
      {"bottom-right corner", all, 497, 497, HTBOTTOMRIGHT},
      {"client area", all, 300, 350, HTNOWHERE},
      {"top-left corner, neither edge allowed", right_bottom, 103, 203, HTBORDER},
      {"bottom-right corner, both allowed", right_bottom, 497, 497, HTBOTTOMRIGHT},
      {"right edge half-way down", right_bottom, 499, 350, HTRIGHT},
      {"7 pixels inside the right edge", right_bottom, 493, 350, HTNOWHERE},
      {"top band, edge not allowed", right_bottom, 300, 202, HTBORDER},
      {"top-right corner, only right allowed", right_bottom, 497, 203, HTRIGHT},
      {"bottom-left corner, only bottom allowed", right_bottom, 103, 497, HTBOTTOM},
      {"bottom-left corner, only left allowed", left_only, 103, 497, HTLEFT},
      {"nothing allowed leaves every point to Qt", resize_edges_s{}, 100, 350, HTNOWHERE},
  };
  for (const case_s &c : cases) {
    EXPECT_EQ(platform::resize_hit_test(window, c.x, c.y, c.edges), c.expected) << c.what;
  }
}

TEST(resize_hit_test, reads_signed_screen_points_from_the_message) {
  struct case_s {
    LPARAM lparam;
    LONG x, y;
  };
  // Each 16-bit half must be sign-extended. The low word 0xFFEC is -20, but read as unsigned it
  // would be 65516 and place the point far off to the right. The last row takes x and y to
  // opposite ends of the signed range.
  const case_s cases[] = {
      {0x00C80064, 100, 200},
      {static_cast<LPARAM>(0xFFF6FFEC), -20, -10},  // a monitor left of and above the primary one
      {static_cast<LPARAM>(0x7FFF8000), -32768, 32767},
  };
  for (const case_s &c : cases) {
    const POINT p = platform::point_from_lparam(c.lparam);
    EXPECT_EQ(p.x, c.x) << std::hex << c.lparam;
    EXPECT_EQ(p.y, c.y) << std::hex << c.lparam;
  }
}

TEST(dpi_scaling, rounds_half_away_from_zero_and_keeps_non_positive_values_apart) {
  struct case_s {
    int value;
    double dpi;
    int device, logical;  // logical->device of value, device->logical of value
  };
  // The factor is dpi / 96, so 7 at 120 gives 7 * 1.25 = 8.75, hence 9, and back 7 / 1.25 = 5.6,
  // hence 6. The 4.5 row matters most for the rounding: rounding half to even would give 4 there,
  // while 7.5 becomes 8 under either rule.
  const case_s cases[] = {
      {5, 144.0, 8, 3},                          // 7.5 up to 8; 5 / 1.5 = 3.33 down to 3
      {8, 144.0, 12, 5},                         // 8 / 1.5 = 5.33
      {7, 120.0, 9, 6},                          // 8.75; 5.6
      {3, 144.0, 5, 2},                          // 4.5 up to 5; 2.0
      {100, 96.0, 100, 100}, {10, 0.0, 10, 10},  // a screen without a DPI counts as 96
      {10, -96.0, 10, 10},   {0, 144.0, 0, 0},
      {-4, 144.0, -4, 0},  // negative values pass to device pixels, give 0 as logical pixels
  };
  // Both functions take the original value, so the two expected columns are independent and not a
  // round trip.
  for (const case_s &c : cases) {
    EXPECT_EQ(platform::scale_logical_to_device(c.value, c.dpi), c.device) << c.value << " at " << c.dpi;
    EXPECT_EQ(platform::scale_device_to_logical(c.value, c.dpi), c.logical) << c.value << " at " << c.dpi;
  }
}

TEST(frameless_window_style, drops_the_popup_bit_and_adds_the_overlapped_window_bits) {
  // Clearing 0x80000000 turns 0x96000000 into 0x16000000, and adding 0x00CF0000 gives 0x16CF0000.
  // The next line starts from a style already in the final form, which must come back unchanged,
  // so applying the function twice does no harm.
  EXPECT_EQ(platform::frameless_window_style(0x96000000u), 0x16CF0000u);
  EXPECT_EQ(platform::frameless_window_style(0x14CF0000u), 0x14CF0000u);
  EXPECT_EQ(platform::frameless_window_style(0u), static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
}
