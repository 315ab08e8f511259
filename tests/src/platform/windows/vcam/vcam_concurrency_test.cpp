// Stopping the virtual camera from another thread while frames are being written into the block.
#include <gtest/gtest.h>

#include "platform/windows/vcam/win_virtual_camera.h"
#include "vcam_machine.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(vcam_concurrency, stop_and_uninstall_never_unmap_the_block_under_a_frame_being_written) {
  vcam_machine::register_filter();
  platform::vcam::win_virtual_camera camera(QString::fromStdString(vcam_machine::application_folder()));
  std::vector<uint8_t> frame(1280 * 720 * 4, 0x40);
  std::atomic<bool> done{false};
  std::atomic<int> published{0};

  std::thread pipeline([&] {
    while (!done) {
      if (camera.push_frame(frame.data(), 1280, 720, 3, 0)) ++published;
    }
  });
  // Until enough frames and enough stops have crossed each other, within a generous bound.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int stops = 0;
  while ((published < 5 || stops < 40) && std::chrono::steady_clock::now() < give_up) {
    if (++stops % 8 == 0) {
      camera.uninstall();  // the filter stays registered; this stops the camera all the same
    } else {
      camera.stop();
    }
    // Irregular pauses, so that stops land anywhere in a frame's conversion and copy; now and then
    // a longer one lets whole frames through.
    auto pause = stops % 16 == 0 ? std::chrono::microseconds(5000) : std::chrono::microseconds(200 + (stops % 7) * 300);
    std::this_thread::sleep_for(pause);
  }
  done = true;
  pipeline.join();
  EXPECT_GE(published.load(), 5) << stops;
  EXPECT_GE(stops, 40) << published.load();
}

}  // namespace
