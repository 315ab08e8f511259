// The device host channel's frames over a socket pair: requests and replies of every shape arrive
// whole and in step, malformed and oversized frames are told apart from the end of a connection.
#include <compat/devhost.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

// Gives each test a connected pair of stream sockets: requests are written to fds_[0] and read
// from fds_[1], and replies to requests go the other way.
class devhost_frames : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
  void TearDown() override {
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }
  // Raw bytes on the writing end, as a peer that does not use the helpers would send them.
  void send_raw(const std::string &bytes) {
    ASSERT_EQ(write(fds_[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The four-byte length that precedes a frame, lowest byte first: 64 MiB + 1 is 0x04000001 and
  // becomes 01 00 00 04.
  static std::string length_of(uint32_t size) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(size >> (8 * i));
    return out;
  }
  // -1 marks an end that is not open, which TearDown skips.
  int fds_[2] = {-1, -1};
};

std::string pattern(size_t size, int seed) {
  std::string out(size, '\0');
  // i * 31 alone repeats every 256 bytes; the added i >> 9 changes the pattern from one 512-byte
  // block to the next, so a lost or misplaced block shows up.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i * 31 + seed + (i >> 9));
  return out;
}

TEST_F(devhost_frames, requests_and_replies_of_every_shape_arrive_whole_and_in_step) {
  struct case_s {
    const char *what;
    std::string verb, target, payload;
  } cases[] = {
      {"empty", "ping", "", ""},
      {"payload with separators in it", "burn.setup", "unit", std::string("a\0b\0\0c", 6)},
      {"a long target", "driver.open", std::string(3000, 'p'), "x"},
      {"a payload beyond the head", "driver.ioctl", "7", pattern(3 << 20, 1)},
      {"a short payload after a long one", "driver.ioctl", "7", pattern(5, 2)},
  };
  // Shared by all cases, so text left over from a long payload would show in the short one that
  // follows.
  std::string verb, target, payload;
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.what);
    // Written from a second thread because a payload of 3 MiB can exceed what the socket buffers;
    // a writer on the reading thread would then block for good.
    std::thread writer([&] { EXPECT_TRUE(compat::devhost::write_request(fds_[0], c.verb, c.target, c.payload)); });
    bool well_formed = false;
    ASSERT_TRUE(compat::devhost::read_request(fds_[1], verb, target, payload, well_formed, 5000));
    writer.join();
    EXPECT_TRUE(well_formed);
    EXPECT_EQ(verb, c.verb);
    EXPECT_EQ(target, c.target);
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not megabytes of
    // payload.
    EXPECT_TRUE(payload == c.payload) << "payload of " << payload.size() << " bytes, sent " << c.payload.size();

    std::thread replier([&] { EXPECT_TRUE(compat::devhost::write_reply(fds_[1], 1167, c.payload)); });
    compat::devhost::reply_s reply;
    ASSERT_TRUE(compat::devhost::read_reply(fds_[0], reply, 5000));
    replier.join();
    EXPECT_EQ(reply.status, 1167u);
    EXPECT_TRUE(reply.payload == c.payload);
  }
}

TEST_F(devhost_frames, a_frame_that_is_no_request_is_told_apart_and_the_next_one_still_reads) {
  std::string verb, target, payload;
  bool well_formed = true;
  // The length is right and the content is not. read_request still returns true, since the
  // connection is usable, and reports the bad content through well_formed.
  send_raw(length_of(5) + "hello");
  ASSERT_TRUE(compat::devhost::read_request(fds_[1], verb, target, payload, well_formed, 5000));
  EXPECT_FALSE(well_formed) << "no separators";
  send_raw(length_of(0));
  ASSERT_TRUE(compat::devhost::read_request(fds_[1], verb, target, payload, well_formed, 5000));
  EXPECT_FALSE(well_formed) << "an empty frame";
  // Reading a proper request now shows that both bad frames were consumed to their end.
  ASSERT_TRUE(compat::devhost::write_request(fds_[0], "list", "", ""));
  ASSERT_TRUE(compat::devhost::read_request(fds_[1], verb, target, payload, well_formed, 5000));
  EXPECT_TRUE(well_formed);
  EXPECT_EQ(verb, "list");
}

TEST_F(devhost_frames, oversized_short_and_ended_frames_end_the_reading) {
  std::string verb, target, payload;
  bool well_formed = false;
  compat::devhost::reply_s reply;
  // The length alone is sent, with no body: the reader must refuse it without waiting for the
  // bytes it announces.
  send_raw(length_of((64u << 20) + 1));
  EXPECT_FALSE(compat::devhost::read_request(fds_[1], verb, target, payload, well_formed, 5000)) << "over 64 MiB";
  send_raw(length_of(3) + "abcd");
  EXPECT_FALSE(compat::devhost::read_reply(fds_[1], reply, 5000)) << "a reply shorter than its status";
  // Ten bytes are announced and four follow before the end is closed.
  send_raw(length_of(10) + "ping");
  close(fds_[0]);
  // Keeps TearDown from closing the same descriptor a second time.
  fds_[0] = -1;
  EXPECT_FALSE(compat::devhost::read_request(fds_[1], verb, target, payload, well_formed, 5000)) << "cut short";
}

}  // namespace
