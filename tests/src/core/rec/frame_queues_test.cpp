// The recorder's two queues: the video ring that keeps the newest four frames, the audio list that
// keeps the newest blocks, and how an abort lets a waiting encoder go.
#include "core/rec/audio_block_queue.h"
#include "core/rec/frame_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using core::av::frame_queue;
using core::av::video_frame_s;
using core::rec::audio_block_queue;

// The timestamp is what the tests later use to tell which frame came out. The buffer is 16 bytes
// because stride 8 times height 2 is 16, at 4 bytes a pixel.
video_frame_s frame_stamped(qint64 timestamp) {
  video_frame_s frame;
  frame.width = frame.height = 2;
  frame.stride = 8;
  frame.format = 1;
  frame.data = QByteArray(16, '\0');
  frame.timestamp_us = timestamp;
  return frame;
}

core::av::audio_frame_s block_stamped(qint64 timestamp) {
  core::av::audio_frame_s block;
  block.sample_rate = 48000;
  block.channels = 1;
  block.samples = 1;
  block.data = QByteArray(2, '\0');
  block.timestamp_us = timestamp;
  return block;
}

TEST(frame_queue, takes_four_slots_when_fewer_than_two_are_asked_for) {
  for (const auto &[asked, capacity] : std::vector<std::pair<int, int>>{{-1, 4}, {0, 4}, {1, 4}, {2, 2}, {6, 6}}) {
    EXPECT_EQ(frame_queue(asked).capacity(), capacity) << asked;
  }
  // The audio list has no default of four: anything below one becomes one, so an asked size of 1
  // stays 1 here but turns into 4 in the video ring.
  for (const auto &[asked, capacity] : std::vector<std::pair<int, int>>{{-1, 1}, {0, 1}, {1, 1}, {3, 3}}) {
    EXPECT_EQ(audio_block_queue(asked).capacity(), capacity) << asked;
  }
}

TEST(frame_queue, keeps_the_newest_four_of_five_frames_in_order) {
  frame_queue queue(4);
  // The fifth push finds the ring full and drops frame 1 instead of waiting. Nothing pops on
  // another thread, so a blocking push would hang here.
  for (int i = 1; i <= 5; ++i) queue.push(frame_stamped(i));
  EXPECT_EQ(queue.count(), 4);
  for (int expected = 2; expected <= 5; ++expected) {
    video_frame_s frame;
    ASSERT_TRUE(queue.pop(frame));
    EXPECT_EQ(frame.timestamp_us, expected);
  }
  EXPECT_EQ(queue.count(), 0);
}

TEST(frame_queue, hands_out_queued_frames_after_an_abort_then_refuses_until_cleared) {
  frame_queue queue(4);
  queue.push(frame_stamped(1));
  queue.push(frame_stamped(2));
  queue.abort();
  // Pushed after the abort, so it must be dropped; if it were kept, the third pop below would
  // return frame 3 instead of false.
  queue.push(frame_stamped(3));
  video_frame_s frame;
  ASSERT_TRUE(queue.pop(frame));
  EXPECT_EQ(frame.timestamp_us, 1);
  ASSERT_TRUE(queue.pop(frame));
  EXPECT_EQ(frame.timestamp_us, 2);
  // An empty queue normally makes pop wait. Only the abort lets this call return, on the one
  // thread the test has.
  EXPECT_FALSE(queue.pop(frame));

  // Besides emptying the ring, clear ends the abort, which is why frame 4 is accepted and handed
  // out.
  queue.clear();
  queue.push(frame_stamped(4));
  ASSERT_TRUE(queue.pop(frame));
  EXPECT_EQ(frame.timestamp_us, 4);
}

TEST(frame_queue, a_waiting_pop_wakes_for_a_push_and_for_an_abort) {
  frame_queue queue(4);
  video_frame_s received;
  bool got = false;
  // The push may land before or after pop starts waiting, and both orders must deliver frame 7.
  // The join comes before got and received are read, since the thread writes them without a lock.
  std::thread consumer([&] { got = queue.pop(received); });
  queue.push(frame_stamped(7));
  consumer.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(received.timestamp_us, 7);

  // The ring is empty again, so only the abort can end this wait. got is still true from the first
  // round, so false proves that the second pop returned and refused.
  std::thread waiter([&] { got = queue.pop(received); });
  queue.abort();
  waiter.join();
  EXPECT_FALSE(got);
}

TEST(frame_queue, clear_releases_the_frames_it_holds) {
  frame_queue queue(4);
  video_frame_s frame = frame_stamped(1);
  // A second reference to the same bytes: isDetached is false while the queued frame shares them
  // and true once this is the last holder.
  const QByteArray bytes = frame.data;
  // Moved rather than copied, so that the local frame does not keep its own reference and hide the
  // release by clear.
  queue.push(std::move(frame));
  EXPECT_FALSE(bytes.isDetached());
  queue.clear();
  EXPECT_TRUE(bytes.isDetached());
  EXPECT_EQ(queue.count(), 0);
}

TEST(audio_block_queue, keeps_the_newest_blocks_and_drops_while_aborted) {
  audio_block_queue queue(3);
  for (int i = 1; i <= 5; ++i) queue.push(block_stamped(i));
  core::av::audio_frame_s block;
  // Five pushes into three places drop blocks 1 and 2. try_pop returns false on an empty list
  // instead of waiting, so no abort is needed to end the reading.
  for (int expected = 3; expected <= 5; ++expected) {
    ASSERT_TRUE(queue.try_pop(block));
    EXPECT_EQ(block.timestamp_us, expected);
  }
  EXPECT_FALSE(queue.try_pop(block));

  queue.push(block_stamped(6));
  queue.abort();
  queue.push(block_stamped(7));
  ASSERT_TRUE(queue.try_pop(block));
  EXPECT_EQ(block.timestamp_us, 6);
  EXPECT_FALSE(queue.try_pop(block));

  // The queue is still aborted here, so block 8 is dropped; block 9, pushed after clear, is
  // counted because clear ended the abort.
  queue.push(block_stamped(8));
  queue.clear();
  EXPECT_EQ(queue.count(), 0);
  queue.push(block_stamped(9));
  EXPECT_EQ(queue.count(), 1);
}

}  // namespace
