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
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

using namespace vcam_test;

namespace {

std::string client() { return test_support::program_folder() + "/vcamclient.exe"; }

TEST(vcamclient, lists_the_registered_virtual_camera_and_writes_its_frame) {
  ASSERT_EQ(run_program(test_support::program_folder() + "/Veilwright64.exe", {"/install"}).exit_code, 0);
  const program_result_s listed = run_program(client(), {});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find("Velk Virtual Camera\n"), std::string::npos) << listed.out;

  // The application's side: a 4 x 2 picture published again and again while the client waits.
  constexpr int width = 4, height = 2;
  platform::vcam::virtual_camera_shared_memory_writer writer;
  ASSERT_TRUE(writer.open(width, height, 30));
  const auto frame = make_rgb_frame(width, height, 7);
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
  ASSERT_EQ(grabbed.exit_code, 0) << grabbed.err;
  EXPECT_EQ(grabbed.out, "Velk Virtual Camera: 4x2 frame written to " + picture + "\n");
  std::ifstream in(picture, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string header = "P6\n4 2\n255\n";
  ASSERT_EQ(bytes.size(), header.size() + frame.size());
  EXPECT_EQ(bytes.substr(0, header.size()), header);
  EXPECT_EQ(bytes.substr(header.size()), std::string(frame.begin(), frame.end())) << "the RGB rows, top first";
}

TEST(vcamclient, an_unknown_device_and_a_wrong_command_line_fail_with_their_codes) {
  const program_result_s unknown = run_program(client(), {"--grab", "No Such Camera", root_file("x.ppm"), "100"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.err, "vcamclient: no video input device \"No Such Camera\"\n");
  EXPECT_EQ(run_program(client(), {"--grab"}).exit_code, 2);
}

}  // namespace
