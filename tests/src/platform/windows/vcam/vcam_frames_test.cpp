// Frames pushed into the virtual camera as another process finds them in the shared frame block:
// header fields at their offsets, R, G, B bytes, rows packed, across changes of size and rate.
#include <gtest/gtest.h>

#include "child_process.h"
#include "platform/windows/vcam/win_virtual_camera.h"
#include "vcam_machine.h"
#include "virtual_camera_shared_memory_reader.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using platform::vcam::win_virtual_camera;

// 64 header bytes plus 3840 * 2160 * 3 = 24,883,200 pixel bytes, 24,883,264 in all. The child maps
// exactly this many bytes, so a smaller section shows up as a failed mapping.
constexpr uint64_t block_size = 64 + 3840ull * 2160 * 3;

// Another process: maps the block read-only and copies its header and the current frame's pixels
// into the file args[0]. Exit code 2 when there is no block.
CHILD_ROLE(dump_block) {
  HANDLE section = OpenFileMappingW(FILE_MAP_READ, FALSE, u"Local\\VelkVirtualCamShared");
  if (!section) return 2;
  // The whole block is mapped at once because the frame's size is known only after the header has
  // been read. A failure here exits with 3, an impossible size with 4 and a failed write of the
  // file with 5.
  auto *view = static_cast<const uint8_t *>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, block_size));
  if (!view) return 3;
  int32_t width = 0, height = 0;
  std::memcpy(&width, view + 12, 4);
  std::memcpy(&height, view + 16, 4);
  // The sides and the area are limited separately: 2160 x 3840 passes, while 3840 x 3840 has
  // allowed sides but 14,745,600 pixels against the limit of 8,294,400. This must come before the
  // write below, which takes its length from the header and would otherwise read past the view.
  if (width < 1 || height < 1 || width > 3840 || height > 3840 || int64_t(width) * height > 3840 * 2160) return 4;
  std::ofstream out(args.at(0), std::ios::binary);
  out.write(reinterpret_cast<const char *>(view), 64 + int64_t(width) * height * 3);
  UnmapViewOfFile(view);
  CloseHandle(section);
  return out ? 0 : 5;
}

// The seven numbers stand in header order, four bytes each from offset 0 to 24. Bytes 60 to 63 of
// the header are not carried over, so no test here looks at them.
struct block_s {
  uint32_t magic, version, counter;
  int32_t width, height, fps, producer_active;
  std::vector<uint8_t> reserved;  // bytes 28..59
  std::vector<uint8_t> pixels;
};

// Reads a little-endian number: bytes 4B 4C 45 56 give 0x56454C4B. Each char goes through uint8_t
// first, since a signed char of 0x80 or more would otherwise spread its sign over the upper bytes.
// The caller makes sure that offset + 3 lies inside the string.
uint32_t u32_at(const std::string &bytes, size_t offset) {
  return uint32_t(uint8_t(bytes[offset])) | uint32_t(uint8_t(bytes[offset + 1])) << 8 |
         uint32_t(uint8_t(bytes[offset + 2])) << 16 | uint32_t(uint8_t(bytes[offset + 3])) << 24;
}

// The block as a second process sees it now.
block_s block_in_other_process() {
  std::string file = std::string(compat_root()) + "/block.bin";
  // EXPECT rather than ASSERT, because a function that returns a value cannot use the fatal form.
  // The test goes on after a failed child.
  EXPECT_EQ(test_support::run_child("dump_block", {file}), 0);
  std::string bytes = vcam_machine::read_file(file);
  block_s block{};
  // A file without a full header yields a zeroed block with empty vectors, so the caller's
  // comparisons fail instead of indexing past the end.
  if (bytes.size() < 64) return block;
  block.magic = u32_at(bytes, 0);
  block.version = u32_at(bytes, 4);
  block.counter = u32_at(bytes, 8);
  block.width = int32_t(u32_at(bytes, 12));
  block.height = int32_t(u32_at(bytes, 16));
  block.fps = int32_t(u32_at(bytes, 20));
  block.producer_active = int32_t(u32_at(bytes, 24));
  block.reserved.assign(bytes.begin() + 28, bytes.begin() + 60);
  block.pixels.assign(bytes.begin() + 64, bytes.end());
  return block;
}

// A picture whose every pixel differs from its neighbours in each channel.
uint8_t red(int x, int y, int seed) { return uint8_t(x * 7 + y * 3 + seed); }
// Every channel has its own factors and wraps at 256, so swapped channels or a stale frame show
// up. For x = 1, y = 0, seed = 9 the three functions give red 16, green 33 and blue 60.
uint8_t green(int x, int y, int seed) { return uint8_t(x * 5 + y * 11 + 1 + seed * 3); }
uint8_t blue(int x, int y, int seed) { return uint8_t(x * 13 + y + 2 + seed * 5); }

// The input of a pixel kind with rows stride bytes apart (0: packed); padding is filled with noise.
std::vector<uint8_t> make_input(int kind, int width, int height, int stride, int seed) {
  int pixel = kind == 1 ? 3 : 4;
  // With kind 1, width 37 and stride 116, a row has 111 pixel bytes and 5 bytes of padding that
  // keep the 0x5A fill.
  int row = stride > 0 ? stride : width * pixel;
  std::vector<uint8_t> data(size_t(row) * height, 0x5A);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t *p = data.data() + size_t(y) * row + size_t(x) * pixel;
      // Kind 3 stores blue first, kinds 1 and 2 red first. The fourth byte of kinds 2 and 3 is
      // 0xEE and has no place in the expected output.
      if (kind == 3) {
        p[0] = blue(x, y, seed), p[1] = green(x, y, seed), p[2] = red(x, y, seed), p[3] = 0xEE;
      } else {
        p[0] = red(x, y, seed), p[1] = green(x, y, seed), p[2] = blue(x, y, seed);
        if (kind == 2) p[3] = 0xEE;
      }
    }
  }
  return data;
}

// Computed from the channel formulas, not from the input buffer, so it is independent of kind and
// stride. The seed must be the one given to make_input.
std::vector<uint8_t> expected_rgb(int width, int height, int seed) {
  std::vector<uint8_t> out;
  out.reserve(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      out.push_back(red(x, y, seed));
      out.push_back(green(x, y, seed));
      out.push_back(blue(x, y, seed));
    }
  }
  return out;
}

// googletest builds a new fixture for each test, so no test inherits another's camera object. The
// camera is constructed before SetUp registers the filter, and the test body runs after both.
class vcam_frames_test : public testing::Test {
 protected:
  void SetUp() override { vcam_machine::register_filter(); }
  win_virtual_camera camera_{QString::fromStdString(vcam_machine::application_folder())};
};

// Paddings -1 and 0 both describe rows without gaps: -1 passes stride 0 and leaves the row length
// to the camera, 0 passes the exact length.
struct kind_case_s {
  int kind;
  int stride_padding;  // -1: stride 0 (packed)
};

class vcam_pixel_kind_test : public vcam_frames_test, public testing::WithParamInterface<kind_case_s> {};

void PrintTo(const kind_case_s &c, std::ostream *os) {
  *os << "kind " << c.kind << ", row padding " << c.stride_padding;
}

TEST_P(vcam_pixel_kind_test, the_block_holds_rgb_rows_packed_whatever_the_input_layout) {
  // 37 pixels make 111 output bytes, not a multiple of four, so rows aligned to four bytes in the
  // block would not match.
  const int width = 37, height = 23;
  const int pixel = GetParam().kind == 1 ? 3 : 4;
  const int stride = GetParam().stride_padding < 0 ? 0 : width * pixel + GetParam().stride_padding;
  std::vector<uint8_t> input = make_input(GetParam().kind, width, height, stride, 9);

  ASSERT_TRUE(camera_.push_frame(input.data(), width, height, GetParam().kind, stride));

  block_s block = block_in_other_process();
  EXPECT_EQ(block.width, width);
  EXPECT_EQ(block.height, height);
  // Neither configure nor start was called: the push itself opens the block, and its frame counts
  // as 1.
  EXPECT_EQ(block.counter, 1u);
  EXPECT_EQ(block.pixels, expected_rgb(width, height, 9));
}

INSTANTIATE_TEST_SUITE_P(kinds, vcam_pixel_kind_test,
                         testing::Values(kind_case_s{1, -1}, kind_case_s{1, 0}, kind_case_s{1, 5}, kind_case_s{2, -1},
                                         kind_case_s{2, 8}, kind_case_s{3, -1}, kind_case_s{3, 0}, kind_case_s{3, 12}),
                         [](const testing::TestParamInfo<kind_case_s> &info) {
                           const kind_case_s &c = info.param;
                           // Test names may hold only letters, digits and underscores, so -1 is
                           // spelled "packed" rather than printed with its minus sign.
                           return "kind_" + std::to_string(c.kind) +
                                  (c.stride_padding < 0 ? std::string("_packed")
                                                        : "_rows_padded_by_" + std::to_string(c.stride_padding));
                         });

TEST_F(vcam_frames_test, header_follows_the_frames_across_size_and_rate_changes) {
  ASSERT_TRUE(camera_.configure(1920, 1080, 25));
  // A rate of 0 keeps the one configured before.
  ASSERT_TRUE(camera_.configure(1920, 1080, 0));

  // The frame's own size wins over the configured one.
  auto first = make_input(3, 1280, 720, 0, 1);
  ASSERT_TRUE(camera_.push_frame(first.data(), 1280, 720, 3, 0));
  block_s block = block_in_other_process();
  EXPECT_EQ(block.magic, 0x56454C4Bu);
  EXPECT_EQ(block.version, 1u);
  EXPECT_EQ(block.width, 1280);
  EXPECT_EQ(block.height, 720);
  EXPECT_EQ(block.fps, 25);
  EXPECT_EQ(block.producer_active, 1);
  EXPECT_EQ(block.counter, 1u);
  EXPECT_EQ(block.reserved, std::vector<uint8_t>(32, 0));
  EXPECT_EQ(block.pixels, expected_rgb(1280, 720, 1));

  auto second = make_input(2, 1280, 720, 0, 2);
  // The size stays while the pixel kind changes from 3 to 2; that keeps the block open, so the
  // counter moves on to 2.
  ASSERT_TRUE(camera_.push_frame(second.data(), 1280, 720, 2, 0));
  block = block_in_other_process();
  EXPECT_EQ(block.counter, 2u);
  EXPECT_EQ(block.pixels, expected_rgb(1280, 720, 2));

  // Another size opens the block afresh: the counter starts again.
  auto smaller = make_input(3, 64, 48, 0, 3);
  ASSERT_TRUE(camera_.push_frame(smaller.data(), 64, 48, 3, 0));
  block = block_in_other_process();
  EXPECT_EQ(block.width, 64);
  EXPECT_EQ(block.height, 48);
  EXPECT_EQ(block.counter, 1u);
  EXPECT_EQ(block.pixels, expected_rgb(64, 48, 3));

  // A new rate closes the block; the next frame announces it.
  ASSERT_TRUE(camera_.configure(64, 48, 60));
  // Same picture and size as before, so only the new rate can explain the counter's return to 1.
  // No start is needed after the block was closed.
  ASSERT_TRUE(camera_.push_frame(smaller.data(), 64, 48, 3, 0));
  block = block_in_other_process();
  EXPECT_EQ(block.fps, 60);
  EXPECT_EQ(block.counter, 1u);
  EXPECT_TRUE(camera_.is_running());
}

TEST_F(vcam_frames_test, the_filter_reader_takes_each_new_frame_and_sees_the_producer_leave) {
  ASSERT_TRUE(camera_.configure(320, 240, 30));
  ASSERT_TRUE(camera_.start());
  platform::vcam::virtual_camera_shared_memory_reader reader;
  ASSERT_TRUE(reader.open());
  std::vector<uint8_t> pixels;
  int width = 0, height = 0, fps = 0;
  // start has opened the block, but without a pushed frame there is nothing to read.
  EXPECT_FALSE(reader.read_frame(pixels, width, height, fps));

  auto frame = make_input(1, 320, 240, 0, 4);
  // The frame has the configured size, so it goes into the block the reader already has open;
  // another size would open the block afresh.
  ASSERT_TRUE(camera_.push_frame(frame.data(), 320, 240, 1, 0));
  ASSERT_TRUE(reader.read_frame(pixels, width, height, fps));
  EXPECT_EQ(pixels, expected_rgb(320, 240, 4));
  EXPECT_EQ(fps, 30);

  camera_.stop();
  // The reader is neither closed nor reopened around the stop and has to notice it through the
  // same object.
  EXPECT_FALSE(camera_.is_running());
  EXPECT_FALSE(reader.is_producer_active());
}

struct configure_case_s {
  int width, height, fps;
  bool accepted;
};

TEST_F(vcam_frames_test, configure_accepts_what_the_block_can_carry_and_changes_nothing_otherwise) {
  // 3840 x 2200 has allowed sides but 8,448,000 pixels, over the 8,294,400 that fit; 3841 x 1 has
  // a tiny area but one side too long.
  const configure_case_s cases[] = {
      {3840, 2160, 30, true}, {2160, 3840, 30, true}, {1, 1, 0, true},      {3840, 2200, 30, false},
      {0, 720, 30, false},    {1280, 0, 30, false},   {3841, 1, 30, false}, {-640, 480, 30, false},
  };
  for (const auto &c : cases) {
    // Sets the known values anew in each round, so a refused case is compared with 640 x 480 at 15
    // and not with what an accepted case left behind.
    ASSERT_TRUE(camera_.configure(640, 480, 15));
    EXPECT_EQ(camera_.configure(c.width, c.height, c.fps), c.accepted) << c.width << "x" << c.height;
    if (c.accepted) continue;
    // start opens the block with the configured values: still the earlier ones.
    ASSERT_TRUE(camera_.start());
    platform::vcam::virtual_camera_shared_memory_reader reader;
    ASSERT_TRUE(reader.open());
    int width = 0, height = 0, fps = 0;
    ASSERT_TRUE(reader.query_current_format(width, height, fps));
    EXPECT_EQ(std::vector<int>({width, height, fps}), std::vector<int>({640, 480, 15}));
    camera_.stop();
  }
}

TEST_F(vcam_frames_test, frames_that_cannot_be_published_are_refused) {
  // A valid 16 x 16 input of 1,024 bytes. The calls below each spoil the size, the kind, the
  // stride or the pointer, so a refusal points to that argument.
  auto frame = make_input(2, 16, 16, 0, 0);
  EXPECT_FALSE(camera_.push_frame(nullptr, 16, 16, 2, 0));
  EXPECT_FALSE(camera_.push_frame(frame.data(), 0, 16, 2, 0));
  EXPECT_FALSE(camera_.push_frame(frame.data(), 16, -1, 2, 0));
  // Kinds 0 and 4 lie just outside the valid range of 1 to 3.
  EXPECT_FALSE(camera_.push_frame(frame.data(), 16, 16, 0, 0));
  EXPECT_FALSE(camera_.push_frame(frame.data(), 16, 16, 4, 0));
  // Rows closer than one row of input would overlap.
  EXPECT_FALSE(camera_.push_frame(frame.data(), 16, 16, 2, 16 * 4 - 1));
  // Larger than the block: refused before anything is read from the buffer.
  EXPECT_FALSE(camera_.push_frame(frame.data(), 3840, 2161, 2, 0));
  EXPECT_FALSE(camera_.push_frame(frame.data(), 3841, 1, 2, 0));
}

}  // namespace
