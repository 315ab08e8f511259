// What the live preview programs let LeakSanitizer pass (preview_leak_suppressions.cpp, built
// into this program the same way): the frame FFmpeg's lavfi input keeps after it is closed, and
// no frame or packet that our code leaks. Each case captures the test pattern with sound through
// the lavfi input in a child role with the fast unwinder those programs use; the child ends with
// LeakSanitizer's exit code when it reports a leak. Only the address-sanitizer build can tell.
#include <gtest/gtest.h>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"
#include "time_scale.h"

namespace {

// Exit code of a child in which LeakSanitizer reported a leak (the children are told to use it).
constexpr int leak_reported = 23;

// Reads packets of both streams from the input and hands each to `take`, which owns it.
template <typename Take>
bool capture(int packets, Take &&take) {
  avdevice_register_all();
  AVFormatContext *input = nullptr;
  if (avformat_open_input(&input, "testsrc2=size=640x480:rate=30[out0];sine=frequency=440[out1]",
                          av_find_input_format("lavfi"), nullptr) < 0)
    return false;
  bool read_all = true;
  for (int i = 0; i < packets && read_all; ++i) {
    AVPacket *packet = av_packet_alloc();
    read_all = packet && av_read_frame(input, packet) >= 0;
    if (read_all)
      take(packet);
    else
      av_packet_free(&packet);
  }
  avformat_close_input(&input);
  return read_all;
}

// Every packet freed: only what FFmpeg keeps for itself is left.
CHILD_ROLE(capture_and_free_all) {
  return capture(30, [](AVPacket *packet) { av_packet_free(&packet); }) ? 0 : 1;
}

// Our code keeps its packets and a picture of its own and drops them at the end.
CHILD_ROLE(capture_and_leak_frames_and_packets) {
  auto *kept = new std::vector<AVPacket *>;
  if (!capture(14, [kept](AVPacket *packet) { kept->push_back(packet); })) return 1;
  AVFrame *frame = av_frame_alloc();
  frame->format = 0;  // AV_PIX_FMT_YUV420P
  frame->width = 640;
  frame->height = 480;
  if (av_frame_get_buffer(frame, 0) < 0) return 1;
  for (AVPacket *&packet : *kept) packet = nullptr;
  delete kept;
  frame = nullptr;
  return 0;
}

TEST(preview_leak_suppressions, the_frame_ffmpeg_keeps_passes_and_frames_and_packets_our_code_leaks_are_reported) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "only the address sanitizer looks for leaks";
#else
  // LeakSanitizer reads the common options from its own variable too, after the address
  // sanitizer's, so the children's leak reports end them with a code of their own.
  const char *options = std::getenv("LSAN_OPTIONS");
  const std::string saved = options ? options : "";
  setenv("LSAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "exitcode=" + std::to_string(leak_reported)).c_str(), 1);
  EXPECT_EQ(test_support::run_child("capture_and_free_all", {}, test_support::scaled_ms(60000)), 0);
  EXPECT_EQ(test_support::run_child("capture_and_leak_frames_and_packets", {}, test_support::scaled_ms(60000)),
            leak_reported);
  options ? setenv("LSAN_OPTIONS", saved.c_str(), 1) : unsetenv("LSAN_OPTIONS");
#endif
}

}  // namespace
