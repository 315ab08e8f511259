// The DirectShow client of the tools (vcamclient.exe), as a user runs it on a machine root where
// the console registered the filter: it lists "Velk Virtual Camera" and writes the frame that the
// camera application publishes as a PPM picture.
#include "child_process.h"
#include "console_runner.h"
#include "test_frames.h"
#include "virtual_camera_shared_memory_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace vcam_test;

namespace {

std::string client() { return test_support::program_folder() + "/vcamclient.exe"; }

// Publishes a width x height frame again and again while the client grabs one; the PPM it wrote.
std::string grab_published_frame(const std::vector<uint8_t> &frame, int width, int height) {
  platform::vcam::virtual_camera_shared_memory_writer writer;
  EXPECT_TRUE(writer.open(width, height, 30));
  std::atomic<bool> done{false};
  std::thread producer([&] {
    while (!done) {
      writer.write_frame(frame.data(), width, height);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const std::string picture = root_file("frame.ppm");
  const program_result_s grabbed = run_program(client(), {"--grab", "Velk Virtual Camera", picture, "10000"});
  done = true;
  producer.join();
  EXPECT_EQ(grabbed.exit_code, 0) << grabbed.err;
  EXPECT_EQ(grabbed.out, "Velk Virtual Camera: " + std::to_string(width) + "x" + std::to_string(height) +
                             " frame written to " + picture + "\n");
  std::ifstream in(picture, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The client's picture against the published frame, pixel by pixel: how many differ, and the first.
void expect_same_pixels(const std::string &ppm, const std::vector<uint8_t> &frame, int width, int height) {
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  ASSERT_EQ(ppm.substr(0, header.size()), header);
  ASSERT_EQ(ppm.size(), header.size() + frame.size()) << width << "x" << height;
  const auto *pixels = reinterpret_cast<const uint8_t *>(ppm.data() + header.size());
  int differing = 0, first_x = -1, first_y = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t at = (static_cast<size_t>(y) * width + x) * 3;
      if (std::memcmp(pixels + at, frame.data() + at, 3) == 0) continue;
      if (differing++ == 0) first_x = x, first_y = y;
    }
  }
  EXPECT_EQ(differing, 0) << width << "x" << height << ": first wrong pixel at (" << first_x << ", " << first_y << ")";
}

TEST(vcamclient, lists_the_registered_virtual_camera_and_writes_its_frame) {
  ASSERT_EQ(run_program(test_support::program_folder() + "/Veilwright64.exe", {"/install"}).exit_code, 0);
  const program_result_s listed = run_program(client(), {});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find("Velk Virtual Camera\n"), std::string::npos) << listed.out;

  // The application's side: a 4 x 2 picture published again and again while the client waits.
  constexpr int width = 4, height = 2;
  const auto frame = make_rgb_frame(width, height, 7);
  const std::string bytes = grab_published_frame(frame, width, height);
  const std::string header = "P6\n4 2\n255\n";
  ASSERT_EQ(bytes.size(), header.size() + frame.size());
  EXPECT_EQ(bytes.substr(0, header.size()), header);
  EXPECT_EQ(bytes.substr(header.size()), std::string(frame.begin(), frame.end())) << "the RGB rows, top first";
}

// A client steps from row to row of the DIB by rows padded to 4 bytes: pictures whose rows are
// not a multiple of 4 bytes long arrive whole and unsheared.
TEST(vcamclient, reads_pictures_of_every_width_pixel_by_pixel) {
  ASSERT_EQ(run_program(test_support::program_folder() + "/Veilwright64.exe", {"/install"}).exit_code, 0);
  struct size_case {
    int width, height;
  };
  const size_case sizes[] = {{33, 17}, {61, 47}, {1366, 768}};
  uint32_t seed = 20;
  for (const size_case &size : sizes) {
    const auto frame = make_rgb_frame(size.width, size.height, ++seed);
    expect_same_pixels(grab_published_frame(frame, size.width, size.height), frame, size.width, size.height);
  }
}

TEST(vcamclient, an_unknown_device_and_a_wrong_command_line_fail_with_their_codes) {
  const program_result_s unknown = run_program(client(), {"--grab", "No Such Camera", root_file("x.ppm"), "100"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.err, "vcamclient: no video input device \"No Such Camera\"\n");
  EXPECT_EQ(run_program(client(), {"--grab"}).exit_code, 2);
}

}  // namespace
