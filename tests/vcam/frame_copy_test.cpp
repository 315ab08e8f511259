// The conversion of a block frame into a sample's bottom-up picture, and the copy of such a picture
// into a sample of another size (a repeat after the connection changed). Every case runs on each
// way of swapping a row's bytes, whichever the processor would take by itself.
#include "frame_copy.h"
#include "test_frames.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

using namespace platform::vcam;
using vcam_test::expected_bitmap;
using vcam_test::make_rgb_frame;

namespace {

struct copy_case {
  const char *what;
  int frame_width, frame_height, out_width, out_height;
};

void PrintTo(const copy_case &c, std::ostream *out) { *out << c.what; }

struct swap_case {
  const char *name;
  row_swap_e swap;
};

void PrintTo(const swap_case &c, std::ostream *out) { *out << c.name; }

class frame_copy : public testing::TestWithParam<std::tuple<copy_case, swap_case>> {
 protected:
  void SetUp() override {
    if (!row_swap_available(swap()))
      GTEST_SKIP() << "this processor cannot swap rows with " << std::get<1>(GetParam()).name;
  }
  const copy_case &size() const { return std::get<0>(GetParam()); }
  row_swap_e swap() const { return std::get<1>(GetParam()).swap; }
};

TEST_P(frame_copy, places_the_frame_top_left_bottom_up_in_bgr) {
  const copy_case &c = size();
  auto frame = make_rgb_frame(c.frame_width, c.frame_height, 3);
  // Garbage first: every byte of the picture must be written.
  std::vector<uint8_t> bitmap(vcam_test::dib_bytes(c.out_width, c.out_height), 0xCD);
  ASSERT_TRUE(copy_frame_to_bitmap(frame.data(), c.frame_width, c.frame_height, bitmap.data(), c.out_width,
                                   c.out_height, swap()));
  EXPECT_EQ(bitmap, expected_bitmap(frame, c.frame_width, c.frame_height, c.out_width, c.out_height)) << c.what;
}

// A picture of the frame's own size, copied into the output's: the same as converting the frame
// into the output's size at once.
TEST_P(frame_copy, a_picture_copied_into_another_size_keeps_its_top_left) {
  const copy_case &c = size();
  auto frame = make_rgb_frame(c.frame_width, c.frame_height, 5);
  std::vector<uint8_t> picture(vcam_test::dib_bytes(c.frame_width, c.frame_height));
  ASSERT_TRUE(copy_frame_to_bitmap(frame.data(), c.frame_width, c.frame_height, picture.data(), c.frame_width,
                                   c.frame_height, swap()));
  std::vector<uint8_t> bitmap(vcam_test::dib_bytes(c.out_width, c.out_height), 0xCD);
  copy_bitmap(picture.data(), c.frame_width, c.frame_height, bitmap.data(), c.out_width, c.out_height);
  EXPECT_EQ(bitmap, expected_bitmap(frame, c.frame_width, c.frame_height, c.out_width, c.out_height)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    sizes, frame_copy,
    testing::Combine(testing::Values(copy_case{"same size", 64, 48, 64, 48},
                                     copy_case{"smaller frame: padded", 40, 30, 64, 48},
                                     copy_case{"larger frame: cropped", 96, 72, 64, 48},
                                     copy_case{"wider, shorter", 100, 20, 64, 48},
                                     copy_case{"narrower, taller", 10, 90, 64, 48},
                                     copy_case{"odd widths", 33, 17, 31, 19},
                                     // Rows padded to 4 bytes: 99 of 100, 4098 of 4100.
                                     copy_case{"same size, padded rows", 33, 17, 33, 17},
                                     copy_case{"1366 wide", 1366, 9, 1366, 7}, copy_case{"one pixel", 1, 1, 5, 3},
                                     // Rows swapped 21 pixels a step by the permutation: a short last step.
                                     copy_case{"wide rows", 700, 45, 64, 40},
                                     copy_case{"full width rows, cropped", 1920, 13, 1920, 8}),
                     testing::Values(swap_case{"libyuv", row_swap_e::libyuv}, swap_case{"vbmi", row_swap_e::vbmi})),
    [](const testing::TestParamInfo<std::tuple<copy_case, swap_case>> &info) {
      const copy_case &c = std::get<0>(info.param);
      return std::to_string(c.frame_width) + "x" + std::to_string(c.frame_height) + "_into_" +
             std::to_string(c.out_width) + "x" + std::to_string(c.out_height) + "_" + std::get<1>(info.param).name;
    });

TEST(frame_copy_edges, an_empty_frame_gives_a_black_picture) {
  std::vector<uint8_t> bitmap(8 * 4 * 3, 0xCD);
  ASSERT_TRUE(copy_frame_to_bitmap(nullptr, 0, 0, bitmap.data(), 8, 4));
  EXPECT_EQ(bitmap, std::vector<uint8_t>(8 * 4 * 3, 0));
}

}  // namespace
