// The peer of the transfer benchmarks: the same request/reply round trips over a raw Unix-domain
// socket pair to a child process, with nothing in between. The child reads each request into one
// buffer it keeps and answers with a status word and the asked number of bytes from another; this side writes from
// and reads into the caller's memory. So a round trip costs what the kernel's socket costs.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace bench {

class raw_channel {
 public:
  raw_channel();
  ~raw_channel();
  raw_channel(const raw_channel &) = delete;
  raw_channel &operator=(const raw_channel &) = delete;

  bool ok() const { return fd_ >= 0; }
  pid_t child() const { return child_; }
  // Sends `size` bytes and receives `reply_size` bytes into `reply`.
  bool exchange(const void *bytes, std::uint32_t size, void *reply, std::uint32_t reply_size);

 private:
  int fd_ = -1;
  pid_t child_ = -1;
};

}  // namespace bench
