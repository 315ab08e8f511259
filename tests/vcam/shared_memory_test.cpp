// The frame block's writer and reader over the named section, within one process and between two.
#include "child_process.h"
#include "virtual_camera_shared_memory.h"
#include "virtual_camera_shared_memory_reader.h"
#include "virtual_camera_shared_memory_writer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace platform::vcam;

namespace {

std::vector<uint8_t> make_frame(int width, int height, uint32_t generation) {
  std::vector<uint8_t> frame(static_cast<size_t>(rgb24_payload_bytes(width, height)));
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>((i * 13 + generation * 101) & 0xFF);
  return frame;
}

std::filesystem::path root_file(const char *name) { return std::filesystem::path(std::getenv("COMPAT_ROOT")) / name; }

// A writable view of the block beside the writer, to put the header into states a writer
// never leaves it in.
struct raw_block {
  HANDLE section = nullptr;
  shared_memory_header_s *header = nullptr;
  raw_block() {
    section = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, SHARED_MEMORY_NAME_W);
    if (section) header = static_cast<shared_memory_header_s *>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  }
  ~raw_block() {
    if (header) UnmapViewOfFile(header);
    if (section) CloseHandle(section);
  }
};

TEST(shared_memory, a_reader_finds_no_block_before_a_writer) {
  virtual_camera_shared_memory_reader reader;
  EXPECT_FALSE(reader.open());
  EXPECT_FALSE(reader.is_open());
  int width = 0, height = 0, fps = 0;
  EXPECT_FALSE(reader.query_current_format(width, height, fps));
}

TEST(shared_memory, the_writer_refuses_invalid_sizes_and_holds_nothing) {
  virtual_camera_shared_memory_writer writer;
  EXPECT_FALSE(writer.open(3840, 2161, 30));
  EXPECT_FALSE(writer.is_open());
  EXPECT_FALSE(writer.write_frame(make_frame(2, 2, 0).data(), 2, 2));
  virtual_camera_shared_memory_reader reader;
  EXPECT_FALSE(reader.open()) << "nothing was created";
}

TEST(shared_memory, frames_pass_from_writer_to_reader_with_format_and_activity) {
  virtual_camera_shared_memory_writer writer;
  ASSERT_TRUE(writer.open(64, 32, 0));
  EXPECT_EQ(writer.fps(), 30);
  virtual_camera_shared_memory_reader reader;
  ASSERT_TRUE(reader.open());
  EXPECT_TRUE(reader.is_producer_active());
  int width = 0, height = 0, fps = 0;
  ASSERT_TRUE(reader.query_current_format(width, height, fps));
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 32);
  EXPECT_EQ(fps, 30);
  std::vector<uint8_t> pixels;
  EXPECT_FALSE(reader.read_frame(pixels, width, height, fps)) << "no frame before the first write";

  auto frame = make_frame(64, 32, 1);
  ASSERT_TRUE(writer.write_frame(frame.data(), 64, 32));
  ASSERT_TRUE(reader.read_frame(pixels, width, height, fps));
  EXPECT_EQ(pixels, frame);
  EXPECT_FALSE(reader.read_frame(pixels, width, height, fps));

  writer.close();
  EXPECT_TRUE(reader.is_open()) << "the reader keeps the block";
  EXPECT_FALSE(reader.is_producer_active());
  EXPECT_FALSE(reader.read_frame(pixels, width, height, fps));
  ASSERT_TRUE(reader.query_current_format(width, height, fps)) << "the last format stays readable";
  EXPECT_EQ(width, 64);
}

// A pin that found no block when it started takes the producer's first frame even when the
// block appeared with it between two of its polls; a pin that opens at start does not take a
// frame from before the start.
TEST(shared_memory, a_reader_takes_a_present_frame_only_when_told_it_is_new) {
  virtual_camera_shared_memory_writer writer;
  ASSERT_TRUE(writer.open(8, 8, 30));
  auto frame = make_frame(8, 8, 4);
  ASSERT_TRUE(writer.write_frame(frame.data(), 8, 8));
  std::vector<uint8_t> pixels;
  int width = 0, height = 0, fps = 0;
  virtual_camera_shared_memory_reader at_start;
  ASSERT_TRUE(at_start.open());
  EXPECT_FALSE(at_start.read_frame(pixels, width, height, fps));
  virtual_camera_shared_memory_reader while_running;
  ASSERT_TRUE(while_running.open(true));
  ASSERT_TRUE(while_running.read_frame(pixels, width, height, fps));
  EXPECT_EQ(pixels, frame);
  EXPECT_FALSE(while_running.read_frame(pixels, width, height, fps)) << "once";
}

TEST(shared_memory, reopening_the_writer_resets_the_counter_for_a_reader_that_stayed) {
  virtual_camera_shared_memory_writer writer;
  ASSERT_TRUE(writer.open(8, 8, 30));
  virtual_camera_shared_memory_reader reader;
  ASSERT_TRUE(reader.open());
  std::vector<uint8_t> pixels;
  int width = 0, height = 0, fps = 0;
  ASSERT_TRUE(writer.write_frame(make_frame(8, 8, 1).data(), 8, 8));
  ASSERT_TRUE(reader.read_frame(pixels, width, height, fps));
  writer.close();
  ASSERT_TRUE(writer.open(8, 8, 60)) << "the section kept alive by the reader is reused";
  ASSERT_TRUE(reader.query_current_format(width, height, fps));
  EXPECT_EQ(fps, 60);
  ASSERT_TRUE(writer.write_frame(make_frame(8, 8, 2).data(), 8, 8));
  EXPECT_FALSE(reader.read_frame(pixels, width, height, fps)) << "counter 1 again: missed";
  auto third = make_frame(8, 8, 3);
  ASSERT_TRUE(writer.write_frame(third.data(), 8, 8));
  ASSERT_TRUE(reader.read_frame(pixels, width, height, fps));
  EXPECT_EQ(pixels, third);
}

TEST(shared_memory, a_reader_refuses_a_block_of_another_version) {
  virtual_camera_shared_memory_writer writer;
  ASSERT_TRUE(writer.open(8, 8, 30));
  raw_block raw;
  ASSERT_NE(raw.header, nullptr);
  raw.header->version = 2;
  virtual_camera_shared_memory_reader reader;
  EXPECT_FALSE(reader.open());
  EXPECT_FALSE(reader.is_open());
  raw.header->version = 1;
  EXPECT_TRUE(reader.open());
}

TEST(shared_memory, a_smaller_section_of_the_same_name_cannot_be_used) {
  HANDLE small = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, SHARED_MEMORY_NAME_W);
  ASSERT_NE(small, nullptr);
  virtual_camera_shared_memory_writer writer;
  EXPECT_FALSE(writer.open(8, 8, 30));
  EXPECT_FALSE(writer.is_open());
  virtual_camera_shared_memory_reader reader;
  EXPECT_FALSE(reader.open());
  CloseHandle(small);
}

// Publishes numbered frames until the parent leaves a "stop" file, then closes the block.
CHILD_ROLE(vcam_block_writer) {
  const int width = std::atoi(args.at(0).c_str());
  const int height = std::atoi(args.at(1).c_str());
  virtual_camera_shared_memory_writer writer;
  if (!writer.open(width, height, 24)) return 2;
  for (uint32_t generation = 1; generation < 2000 && !std::filesystem::exists(root_file("stop")); ++generation) {
    auto frame = make_frame(width, height, generation);
    frame[0] = static_cast<uint8_t>(generation);
    frame[1] = static_cast<uint8_t>(generation >> 8);
    if (!writer.write_frame(frame.data(), width, height)) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  writer.close();
  return 0;
}

TEST(shared_memory, a_reader_takes_whole_frames_from_a_writer_in_another_process) {
  const int width = 320, height = 240;
  pid_t child = test_support::spawn_child("vcam_block_writer", {std::to_string(width), std::to_string(height)});
  virtual_camera_shared_memory_reader reader;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!reader.open() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(reader.is_open());
  int taken = 0;
  uint32_t previous = 0;
  std::vector<uint8_t> pixels;
  while (taken < 5 && std::chrono::steady_clock::now() < deadline) {
    int w = 0, h = 0, fps = 0;
    if (!reader.read_frame(pixels, w, h, fps)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    EXPECT_EQ(fps, 24);
    uint32_t generation = pixels[0] | (pixels[1] << 8);
    EXPECT_GT(generation, previous) << "frames arrive newer each time";
    previous = generation;
    ++taken;
  }
  EXPECT_EQ(taken, 5);
  std::filesystem::create_directories(root_file("stop").parent_path());
  {
    FILE *f = std::fopen(root_file("stop").c_str(), "w");
    if (f) std::fclose(f);
  }
  EXPECT_EQ(test_support::wait_child(child), 0);
  EXPECT_TRUE(reader.is_open());
  EXPECT_FALSE(reader.is_producer_active()) << "the writer closed the block on its way out";
  int w = 0, h = 0, fps = 0;
  EXPECT_FALSE(reader.read_frame(pixels, w, h, fps));
}

}  // namespace
