/*
 * Forks a child joined by a stream socket pair and trades requests for replies with it. Each
 * exchange sends a header and payload, the child's loop reads exactly those lengths, and the
 * caller takes the status before the reply bytes. Nothing marks where a message ends, so both
 * sides depend on the header's byte counts.
 */
#include "raw_channel.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace bench {

namespace {

// A stream read may return less than asked, hence the loop. End of file before `size` bytes is a
// failure; size 0 succeeds without a read.
bool read_all(int fd, void *buffer, size_t size) {
  auto *at = static_cast<char *>(buffer);
  while (size) {
    const ssize_t n = read(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool write_all(int fd, iovec *parts, int count) {
  while (count) {
    const ssize_t n = writev(fd, parts, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    size_t done = static_cast<size_t>(n);
    // A short write uses up whole parts first: 50 bytes written of an 8-byte header and a 100-byte
    // payload drop the header and move the payload on by 42, leaving 58.
    while (count && done >= parts->iov_len) {
      done -= parts->iov_len;
      ++parts;
      --count;
    }
    if (count) {
      parts->iov_base = static_cast<char *>(parts->iov_base) + done;
      parts->iov_len -= done;
    }
  }
  return true;
}

// The child: request = u32 size, u32 reply size, bytes; reply = u32 status, the asked bytes. The
// status makes every exchange a round trip, as a request that returns nothing still waits for
// its completion.
[[noreturn]] void serve(int fd) {
  std::vector<char> request, reply;
  for (;;) {
    std::uint32_t header[2];
    if (!read_all(fd, header, sizeof header)) _exit(0);
    if (request.size() < header[0]) request.resize(header[0]);
    if (reply.size() < header[1]) reply.resize(header[1], '\x5a');
    if (!read_all(fd, request.data(), header[0])) _exit(0);
    std::uint32_t status = 0;
    iovec parts[2] = {{&status, sizeof status}, {reply.data(), header[1]}};
    if (!write_all(fd, parts, header[1] ? 2 : 1)) _exit(0);
  }
}

}  // namespace

raw_channel::raw_channel() {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
  child_ = fork();
  if (child_ == 0) {
    close(pair[0]);
    serve(pair[1]);
  }
  close(pair[1]);
  if (child_ < 0) {
    close(pair[0]);
    return;
  }
  fd_ = pair[0];
}

raw_channel::~raw_channel() {
  // Close before waiting: the child exits on end of file, so waiting first would block forever.
  if (fd_ >= 0) close(fd_);
  if (child_ > 0) waitpid(child_, nullptr, 0);
}

bool raw_channel::exchange(const void *bytes, std::uint32_t size, void *reply, std::uint32_t reply_size) {
  std::uint32_t header[2] = {size, reply_size};
  iovec parts[2] = {{header, sizeof header}, {const_cast<void *>(bytes), size}};
  std::uint32_t status = 1;
  return write_all(fd_, parts, size ? 2 : 1) && read_all(fd_, &status, sizeof status) && status == 0 &&
         read_all(fd_, reply, reply_size);
}

}  // namespace bench
