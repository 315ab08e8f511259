// Frames handed to the filter from inside its own process, used while the block gives none.
#include "filter_library.h"
#include "test_frames.h"
#include "test_sink.h"
#include "virtual_camera_direct_show_filter.h"
#include "virtual_camera_shared_memory_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace vcam_test;
using platform::vcam::virtual_camera_direct_show_filter;

namespace {

class pushed_frames : public testing::Test {
 protected:
  void SetUp() override {
    filter_ = new virtual_camera_direct_show_filter();
    owner_ = com_ptr<IBaseFilter>::attach(filter_);
    pin_ = output_pin(filter_);
    ASSERT_TRUE(pin_);
    // The connection takes the producer's size: 32 x 24, though it has published nothing.
    ASSERT_TRUE(writer_.open(32, 24, 100));
    ASSERT_EQ(pin_->Connect(sink_.get(), nullptr), S_OK);
    ASSERT_EQ(filter_->Run(0), S_OK);
  }
  void TearDown() override {
    filter_->Stop();
    pin_->Disconnect();
  }

  com_apartment apartment_{COINIT_MULTITHREADED};
  virtual_camera_direct_show_filter *filter_ = nullptr;
  com_ptr<IBaseFilter> owner_;
  com_ptr<IPin> pin_;
  com_ptr<test_sink> sink_ = com_ptr<test_sink>::attach(new test_sink());
  platform::vcam::virtual_camera_shared_memory_writer writer_;
};

TEST_F(pushed_frames, a_pushed_frame_is_delivered_once_and_short_buffers_are_ignored) {
  auto frame = make_rgb_frame(16, 12, 7);
  std::vector<uint8_t> short_frame(frame.begin(), frame.end() - 1);
  filter_->push_frame(short_frame, 16, 12);
  filter_->push_frame(frame, 0, 12);
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  EXPECT_TRUE(sink_->samples().empty()) << "a frame whose bytes do not match its size is not read";

  filter_->push_frame(frame, 16, 12);
  auto samples = sink_->wait_for_samples(1, 5000);
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].data, expected_bitmap(frame, 16, 12, 32, 24));
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  EXPECT_EQ(sink_->samples().size(), 1u) << "a pushed frame is not repeated";
}

TEST_F(pushed_frames, frames_of_the_block_take_precedence) {
  auto block_frame = make_rgb_frame(32, 24, 1);
  ASSERT_TRUE(writer_.write_frame(block_frame.data(), 32, 24));
  ASSERT_FALSE(sink_->wait_for_samples(1, 5000).empty());
  filter_->push_frame(make_rgb_frame(32, 24, 2), 32, 24);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const auto expected = expected_bitmap(block_frame, 32, 24, 32, 24);
  for (const received_sample_s &s : sink_->samples()) EXPECT_EQ(s.data, expected);
}

}  // namespace
