// The frame block's protocol on plain memory: what a writer publishes and what a reader takes.
#include "frame_block.h"
#include "virtual_camera_shared_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <memory>
#include <vector>

using namespace platform::vcam;

namespace {

// One block's memory, as large as the named section.
class frame_block_test : public testing::Test {
 protected:
  // The block, about 24.9 MB, is allocated once for the suite and reused by every test. new
  // uint8_t[] leaves it uninitialised, and pixels written by one test are still there in the next.
  static void SetUpTestSuite() { memory_.reset(new uint8_t[shared_mapping_size]); }
  static void TearDownTestSuite() { memory_.reset(); }
  // Only the header is zeroed between tests. The pixel area keeps its old content, so a test must
  // initialise or publish before it relies on any pixel.
  void SetUp() override { std::memset(memory_.get(), 0, shared_header_size); }

  void *view() { return memory_.get(); }
  shared_memory_header_s *header() { return shared_header(view()); }

  // A frame whose every byte tells its position and its generation.
  static std::vector<uint8_t> make_frame(int width, int height, uint8_t generation) {
    std::vector<uint8_t> frame(static_cast<size_t>(rgb24_payload_bytes(width, height)));
    // Values wrap at 256: byte 36 of generation 4 is 252 + 4 = 256, stored as 0. Two different
    // generations differ at every position, so even one byte taken from the wrong frame makes a
    // comparison fail.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + generation);
    return frame;
  }

  static std::unique_ptr<uint8_t[]> memory_;
};
std::unique_ptr<uint8_t[]> frame_block_test::memory_;

struct resolution_case {
  int width;
  int height;
  bool valid;
};

// googletest finds this function through the namespace of its argument, so it must stay beside
// resolution_case. Without it a failing case would be printed as raw bytes.
void PrintTo(const resolution_case &c, std::ostream *out) { *out << c.width << " x " << c.height; }

class resolution_rule : public testing::TestWithParam<resolution_case> {};

TEST_P(resolution_rule, follows_the_side_and_area_limits) {
  const resolution_case &c = GetParam();
  EXPECT_EQ(is_valid_resolution(c.width, c.height), c.valid) << c.width << " x " << c.height;
}

// Two limits apply together: a side of at most 3840 and an area of at most 3840 x 2160 = 8294400
// pixels. 2880 x 2880 is exactly that area and passes, 2881 x 2880 is 2880 pixels over, and 3841 x
// 1 fails on its side although its area is tiny.
INSTANTIATE_TEST_SUITE_P(sizes, resolution_rule,
                         testing::Values(resolution_case{1, 1, true}, resolution_case{3840, 2160, true},
                                         resolution_case{2160, 3840, true}, resolution_case{1920, 1080, true},
                                         resolution_case{3840, 2161, false}, resolution_case{3841, 1, false},
                                         resolution_case{1, 3841, false}, resolution_case{0, 720, false},
                                         resolution_case{1280, 0, false}, resolution_case{-1, 720, false},
                                         resolution_case{2880, 2880, true}, resolution_case{2881, 2880, false},
                                         resolution_case{INT32_MAX, INT32_MAX, false}),
                         [](const testing::TestParamInfo<resolution_case> &info) {
                           // Test names may hold only letters, digits and underscores, so a minus
                           // sign is spelled out: -1 by 720 becomes minus1x720.
                           auto side = [](int v) { return v < 0 ? "minus" + std::to_string(-v) : std::to_string(v); };
                           return side(info.param.width) + "x" + side(info.param.height);
                         });

TEST(frame_block_layout, payload_counts_in_64_bits) {
  EXPECT_EQ(rgb24_payload_bytes(3840, 2160), 24883200u);
  // The mapping is the largest frame plus a 64-byte header: 24883200 + 64.
  EXPECT_EQ(shared_mapping_size, 24883264u);
  // This product is 3 x 2^32, which would wrap to 0 in 32-bit arithmetic.
  EXPECT_EQ(rgb24_payload_bytes(65536, 65536), 65536ull * 65536ull * 3ull);
}

// Every pair of header sides has a defined size: the largest does not overflow and a negative side
// is no frame at all (it must not turn into a huge unsigned count).
TEST(frame_block_layout, payload_of_any_header_sides_is_defined) {
  // The result, about 1.38e19, is above the signed 64-bit maximum of about 9.22e18 but below 2^64,
  // so the multiplication has to be unsigned.
  EXPECT_EQ(rgb24_payload_bytes(INT32_MAX, INT32_MAX), 0x7FFFFFFFull * 0x7FFFFFFFull * 3ull);
  EXPECT_EQ(rgb24_payload_bytes(INT32_MAX, 1), 0x7FFFFFFFull * 3ull);
  EXPECT_EQ(rgb24_payload_bytes(-1, 720), 0u);
  EXPECT_EQ(rgb24_payload_bytes(1280, INT32_MIN), 0u);
  // Two negative sides multiply to a positive 2^62, so checking the sign of the product would miss
  // this case; each side has to be checked by itself.
  EXPECT_EQ(rgb24_payload_bytes(INT32_MIN, INT32_MIN), 0u);
  EXPECT_EQ(rgb24_payload_bytes(0, 720), 0u);
}

TEST_F(frame_block_test, initialise_writes_the_header_and_clears_the_frame) {
  // The marker covers the header, the 64 x 48 x 3 = 9216 frame bytes and 16 bytes beyond,
  // replacing the zeros from SetUp. A byte that initialise skips, or one it writes past the frame,
  // then shows up.
  std::memset(memory_.get(), 0xAB, shared_header_size + 64 * 48 * 3 + 16);
  frame_block::initialise(view(), 64, 48, 25);
  const uint8_t *bytes = memory_.get();
  // These are little-endian 32-bit words: the magic, version 1 at offset 4, zero at 8, width at
  // 12, height at 16, rate at 20 and a 1 at 24. Moving a field fails here even when writer and
  // reader still agree with each other.
  const uint8_t expected_start[28] = {0x4B, 0x4C, 0x45, 0x56, 1, 0, 0,  0, 0, 0, 0, 0, 64, 0,
                                      0,    0,    48,   0,    0, 0, 25, 0, 0, 0, 1, 0, 0,  0};
  EXPECT_EQ(std::memcmp(bytes, expected_start, sizeof(expected_start)), 0);
  for (size_t i = 28; i < 60; ++i) EXPECT_EQ(bytes[i], 0) << "header byte " << i;
  // The last header word is not the writer's to touch.
  EXPECT_EQ(bytes[60], 0xAB);
  for (size_t i = 0; i < 64 * 48 * 3; ++i) ASSERT_EQ(bytes[shared_header_size + i], 0) << "pixel byte " << i;
  EXPECT_EQ(bytes[shared_header_size + 64 * 48 * 3], 0xAB) << "only the frame's bytes are cleared";
}

TEST_F(frame_block_test, a_fresh_block_has_no_frame_until_the_first_publish) {
  frame_block::initialise(view(), 32, 16, 30);
  uint32_t last_seen = frame_block::frame_counter(view());
  std::vector<uint8_t> pixels;
  int width = 0, height = 0, fps = 0;
  // The counter and last_seen are both 0 here, so nothing counts as new.
  EXPECT_FALSE(frame_block::read_new_frame(view(), last_seen, pixels, width, height, fps));

  auto frame = make_frame(32, 16, 1);
  int stored_width = 32, stored_height = 16;
  ASSERT_TRUE(frame_block::publish(view(), frame.data(), 32, 16, stored_width, stored_height));
  ASSERT_TRUE(frame_block::read_new_frame(view(), last_seen, pixels, width, height, fps));
  EXPECT_EQ(pixels, frame);
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 16);
  EXPECT_EQ(fps, 30);
  // The first publish moved the counter from 0 to 1 and the read stored that value. The second
  // read finds the two equal and delivers nothing.
  EXPECT_EQ(last_seen, 1u);
  EXPECT_FALSE(frame_block::read_new_frame(view(), last_seen, pixels, width, height, fps)) << "never twice";
}

TEST_F(frame_block_test, a_reader_that_notes_the_counter_misses_frames_already_there) {
  frame_block::initialise(view(), 8, 8, 30);
  int w = 8, h = 8;
  auto first = make_frame(8, 8, 1);
  ASSERT_TRUE(frame_block::publish(view(), first.data(), 8, 8, w, h));
  // The counter is 1 here, so the first frame counts as already seen. The next two publishes bring
  // it to 2 and 3, and since the block holds one frame, the read returns the third and last_seen
  // would go from 1 straight to 3.
  uint32_t last_seen = frame_block::frame_counter(view());  // what a reader notes when it opens
  std::vector<uint8_t> pixels;
  int width = 0, height = 0, fps = 0;
  EXPECT_FALSE(frame_block::read_new_frame(view(), last_seen, pixels, width, height, fps));
  auto second = make_frame(8, 8, 2);
  auto third = make_frame(8, 8, 3);
  ASSERT_TRUE(frame_block::publish(view(), second.data(), 8, 8, w, h));
  ASSERT_TRUE(frame_block::publish(view(), third.data(), 8, 8, w, h));
  ASSERT_TRUE(frame_block::read_new_frame(view(), last_seen, pixels, width, height, fps));
  EXPECT_EQ(pixels, third) << "two writes between reads deliver only the second";
}

// A caller's buffer of an invalid declared size is never read as a frame of the stored size:
// the frame is refused and the block keeps its size, pixels and counter.
TEST_F(frame_block_test, an_invalid_size_is_refused_and_the_block_is_unchanged) {
  // The sizes cover a zero side, a negative side, a side over 3840, and an area over the limit
  // with both sides within it: 3000 x 3000 is 9000000 pixels against 8294400.
  const int sizes[][2] = {{0, 10}, {10, 0}, {-4, 10}, {3841, 10}, {3000, 3000}};
  for (const auto &size : sizes) {
    frame_block::initialise(view(), 16, 8, 30);
    int stored_width = 16, stored_height = 8;
    // The buffer holds only 16 x 8 x 3 = 384 bytes, so publish has to refuse the size before it
    // reads any pixel. Copying 3000 x 3000 would read 27000000 bytes.
    auto frame = make_frame(16, 8, 5);
    EXPECT_FALSE(frame_block::publish(view(), frame.data(), size[0], size[1], stored_width, stored_height))
        << size[0] << "x" << size[1];
    EXPECT_EQ(stored_width, 16);
    EXPECT_EQ(stored_height, 8);
    EXPECT_EQ(header()->width, 16);
    EXPECT_EQ(header()->height, 8);
    EXPECT_EQ(header()->frame_counter, 0u);
    uint32_t last_seen = 0;
    std::vector<uint8_t> pixels;
    int width = 0, height = 0, fps = 0;
    EXPECT_FALSE(frame_block::read_new_frame(view(), last_seen, pixels, width, height, fps));
  }
}

TEST_F(frame_block_test, a_new_valid_size_goes_into_the_header_and_the_writer) {
  frame_block::initialise(view(), 16, 8, 30);
  // The writer keeps its own record of the stored size and passes it by reference. publish updates
  // it together with the header, so a caller must carry the same two variables from one call to
  // the next.
  int stored_width = 16, stored_height = 8;
  auto frame = make_frame(20, 10, 1);
  ASSERT_TRUE(frame_block::publish(view(), frame.data(), 20, 10, stored_width, stored_height));
  EXPECT_EQ(stored_width, 20);
  EXPECT_EQ(stored_height, 10);
  EXPECT_EQ(header()->width, 20);
  EXPECT_EQ(header()->height, 10);
  EXPECT_EQ(header()->fps, 30) << "the rate changes only with a new open";
}

TEST_F(frame_block_test, the_frame_counter_wraps_and_zero_is_never_delivered) {
  frame_block::initialise(view(), 4, 4, 30);
  // The counter is set just short of its limit, so three publishes cross it: 0xFFFFFFFF for a, 0
  // for b and 1 for c.
  header()->frame_counter = 0xFFFFFFFEu;
  uint32_t last_seen = 0xFFFFFFFEu;
  int w = 4, h = 4;
  std::vector<uint8_t> pixels;
  int width = 0, height = 0, fps = 0;
  auto a = make_frame(4, 4, 1), b = make_frame(4, 4, 2), c = make_frame(4, 4, 3);
  ASSERT_TRUE(frame_block::publish(view(), a.data(), 4, 4, w, h));
  ASSERT_TRUE(frame_block::read_new_frame(view(), last_seen, pixels, width, height, fps));
  EXPECT_EQ(last_seen, 0xFFFFFFFFu);
  ASSERT_TRUE(frame_block::publish(view(), b.data(), 4, 4, w, h));
  EXPECT_EQ(header()->frame_counter, 0u);
  // 0 differs from last_seen, which is 0xFFFFFFFF, yet it is refused because 0 means that no frame
  // exists. Frame b is therefore lost to the reader, which keeps its counter until c arrives with
  // 1.
  EXPECT_FALSE(frame_block::read_new_frame(view(), last_seen, pixels, width, height, fps));
  ASSERT_TRUE(frame_block::publish(view(), c.data(), 4, 4, w, h));
  ASSERT_TRUE(frame_block::read_new_frame(view(), last_seen, pixels, width, height, fps));
  EXPECT_EQ(pixels, c);
}

// A reader that works on the pixels where they lie drops what it made when the writer published
// meanwhile, keeps its last counter, and takes the newer frame on the next call.
TEST_F(frame_block_test, a_frame_published_while_it_is_consumed_is_dropped_and_the_next_is_taken) {
  frame_block::initialise(view(), 8, 4, 30);
  int w = 8, h = 4;
  auto first = make_frame(8, 4, 1), second = make_frame(8, 4, 2);
  ASSERT_TRUE(frame_block::publish(view(), first.data(), 8, 4, w, h));
  uint32_t last_seen = 0;
  int width = 0, height = 0, fps = 0;
  std::vector<uint8_t> made;
  const bool taken =
      frame_block::consume_new_frame(view(), last_seen, width, height, fps, [&](const uint8_t *pixels, int fw, int fh) {
        // The pointer leads into the block itself, not to a copy. The first 48 of the 96 bytes are
        // taken from the first frame, before the publish below overwrites them.
        made.assign(pixels, pixels + rgb24_payload_bytes(fw, fh) / 2);
        int sw = 8, sh = 4;
        // Publishing from inside the callback plays the part of a concurrent writer without
        // threads, so the overlap happens at the same point in every run. It moves the counter
        // from 1 to 2.
        frame_block::publish(view(), second.data(), 8, 4, sw, sh);
        made.insert(made.end(), pixels + made.size(), pixels + rgb24_payload_bytes(fw, fh));
        return true;
      });
  // The callback returned true, so the refusal comes from the counter having moved during the
  // call. last_seen and the size outputs must be left as they were, or the caller would take the
  // mixed frame for a delivered one.
  EXPECT_FALSE(taken) << "the consumed pixels mix two frames";
  EXPECT_EQ(last_seen, 0u);
  EXPECT_EQ(width, 0);
  std::vector<uint8_t> seen;
  ASSERT_TRUE(
      frame_block::consume_new_frame(view(), last_seen, width, height, fps, [&](const uint8_t *pixels, int fw, int fh) {
        seen.assign(pixels, pixels + rgb24_payload_bytes(fw, fh));
        return true;
      }));
  EXPECT_EQ(seen, second);
  EXPECT_EQ(last_seen, 2u);
  EXPECT_FALSE(frame_block::consume_new_frame(view(), last_seen, width, height, fps, [](const uint8_t *, int, int) {
    return true;
  })) << "never twice";
  // A consumer that fails takes nothing either.
  ASSERT_TRUE(frame_block::publish(view(), first.data(), 8, 4, w, h));
  // The counter is 3 and the frame is new, but the callback's false prevents delivery. Since
  // last_seen stays at 2, the same frame still counts as new on a later call.
  EXPECT_FALSE(frame_block::consume_new_frame(view(), last_seen, width, height, fps,
                                              [](const uint8_t *, int, int) { return false; }));
  EXPECT_EQ(last_seen, 2u);
}

// The frame last delivered can be had again only while the block still holds it.
TEST_F(frame_block_test, the_last_frame_is_read_again_until_a_newer_frame_or_a_reopen_replaces_it) {
  frame_block::initialise(view(), 8, 4, 30);
  int w = 8, h = 4;
  auto first = make_frame(8, 4, 1), second = make_frame(8, 4, 2);
  ASSERT_TRUE(frame_block::publish(view(), first.data(), 8, 4, w, h));
  uint32_t last_seen = 0;
  int width = 0, height = 0, fps = 0;
  ASSERT_TRUE(frame_block::consume_new_frame(view(), last_seen, width, height, fps,
                                             [](const uint8_t *, int, int) { return true; }));
  std::vector<uint8_t> again;
  auto copy = [&again](const uint8_t *pixels, int fw, int fh) {
    again.assign(pixels, pixels + rgb24_payload_bytes(fw, fh));
    return true;
  };
  // The condition is the reverse of consume_new_frame's: the block's counter must equal last_seen,
  // here 1, instead of differing from it.
  ASSERT_TRUE(frame_block::consume_frame_again(view(), last_seen, width, height, copy));
  EXPECT_EQ(again, first);
  // Closing must leave the counter and the pixels in place, because a reader may still need to
  // repeat the last picture after the writer has gone.
  frame_block::mark_producer_inactive(view());
  EXPECT_TRUE(frame_block::consume_frame_again(view(), last_seen, width, height, copy)) << "a closed writer leaves it";
  ASSERT_TRUE(frame_block::publish(view(), second.data(), 8, 4, w, h));
  EXPECT_FALSE(frame_block::consume_frame_again(view(), last_seen, width, height, copy)) << "a newer frame replaced it";
  frame_block::initialise(view(), 8, 4, 30);
  // The reopen set the counter back to 0, so a plain comparison with 0 would match and hand out
  // the cleared pixels; 0 has to be refused separately. The next check asks for 1, which no longer
  // matches.
  EXPECT_FALSE(frame_block::consume_frame_again(view(), 0, width, height, copy)) << "no frame has counter 0";
  EXPECT_FALSE(frame_block::consume_frame_again(view(), last_seen, width, height, copy)) << "a reopen cleared it";
}

// Readers compare counters only for being different, and initialise restarts the count. Frame a
// leaves last_seen at 1, the reopen sets the counter to 0, and b brings it to 1 again, so b looks
// already seen. Only c, at 2, is delivered.
TEST_F(frame_block_test, a_reader_left_at_counter_one_misses_the_first_frame_after_a_reopen) {
  frame_block::initialise(view(), 4, 4, 30);
  int w = 4, h = 4;
  auto a = make_frame(4, 4, 1), b = make_frame(4, 4, 2), c = make_frame(4, 4, 3);
  uint32_t last_seen = 0;
  std::vector<uint8_t> pixels;
  int width = 0, height = 0, fps = 0;
  ASSERT_TRUE(frame_block::publish(view(), a.data(), 4, 4, w, h));
  ASSERT_TRUE(frame_block::read_new_frame(view(), last_seen, pixels, width, height, fps));
  frame_block::mark_producer_inactive(view());
  frame_block::initialise(view(), 4, 4, 30);
  ASSERT_TRUE(frame_block::publish(view(), b.data(), 4, 4, w, h));
  EXPECT_FALSE(frame_block::read_new_frame(view(), last_seen, pixels, width, height, fps));
  ASSERT_TRUE(frame_block::publish(view(), c.data(), 4, 4, w, h));
  ASSERT_TRUE(frame_block::read_new_frame(view(), last_seen, pixels, width, height, fps));
  EXPECT_EQ(pixels, c);
}

// A rate of 0 or below is read as 30, while a bad size makes the whole query fail. The side
// 0x55555556 times 3 is 0x100000002, which cut to 32 bits would pass for a frame of 2 bytes.
TEST_F(frame_block_test, the_rate_and_the_size_are_read_with_their_defaults_and_limits) {
  struct format_case {
    int32_t width, height, fps;
    bool valid;
    int expected_fps;
  };
  // The extreme sides are what a hostile process of the session can put into the header.
  const format_case cases[] = {{1280, 720, 15, true, 15},
                               {1280, 720, 0, true, 30},
                               {1280, 720, -5, true, 30},
                               {3840, 2161, 30, false, 0},
                               {0, 720, 30, false, 0},
                               {2160, 3840, 60, true, 60},
                               {INT32_MAX, INT32_MAX, 30, false, 0},
                               {INT32_MIN, INT32_MIN, 30, false, 0},
                               {INT32_MAX, INT32_MIN, 30, false, 0},
                               {-1, -1, 30, false, 0},
                               {0x55555556, 1, 30, false, 0}};
  for (const format_case &c : cases) {
    frame_block::initialise(view(), 4, 4, 30);
    // The fields are written straight into the header, bypassing the writer's functions, so the
    // reader's own checks must catch the bad values.
    header()->width = c.width;
    header()->height = c.height;
    header()->fps = c.fps;
    int width = 0, height = 0, fps = 0;
    // The counter is still 0 here: the format can be queried before any frame has been published.
    ASSERT_EQ(frame_block::query_format(view(), width, height, fps), c.valid) << c.width << "x" << c.height;
    if (c.valid) {
      EXPECT_EQ(width, c.width);
      EXPECT_EQ(height, c.height);
      EXPECT_EQ(fps, c.expected_fps);
    }
    // A header with a bad size delivers nothing even with a new counter value.
    header()->frame_counter = 7;
    // 7 against 0 counts as new, so the size alone decides whether the read succeeds.
    uint32_t last_seen = 0;
    std::vector<uint8_t> pixels;
    EXPECT_EQ(frame_block::read_new_frame(view(), last_seen, pixels, width, height, fps), c.valid);
    if (c.valid) {
      EXPECT_EQ(fps, c.expected_fps);
    }
  }
}

TEST_F(frame_block_test, a_foreign_header_is_not_a_block) {
  frame_block::initialise(view(), 4, 4, 30);
  EXPECT_TRUE(frame_block::has_valid_header(view()));
  header()->version = 2;
  EXPECT_FALSE(frame_block::has_valid_header(view()));
  int width = 0, height = 0, fps = 0;
  EXPECT_FALSE(frame_block::query_format(view(), width, height, fps));
  // The version is put back before the magic is changed, so the next refusal can come only from
  // the magic.
  header()->version = 1;
  header()->magic = 0x12345678;
  EXPECT_FALSE(frame_block::has_valid_header(view()));
  // A counter of 3 against a last_seen of 0 would count as a new frame, so the read must be
  // stopped by the header check.
  header()->frame_counter = 3;
  uint32_t last_seen = 0;
  std::vector<uint8_t> pixels;
  EXPECT_FALSE(frame_block::read_new_frame(view(), last_seen, pixels, width, height, fps));
  // Closing a block that is not ours leaves its activity flag alone.
  header()->producer_active = 1;
  frame_block::mark_producer_inactive(view());
  EXPECT_EQ(header()->producer_active, 1);
}

}  // namespace
