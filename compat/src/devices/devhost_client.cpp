// The request channel to the device host: length-prefixed frames over a Unix-domain socket
// under the root. One connection per request keeps callers independent of each other.
#include <compat/devhost.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace compat::devhost {

namespace {

void put_u32(char *out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t get_u32(const char *in) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  return value;
}

// Frames larger than this are refused: no request or answer of the host comes near it.
constexpr uint32_t max_frame = 64u << 20;

bool wait_fd(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = poll(&p, 1, timeout_ms);
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool read_exact(int fd, char *buffer, size_t size, int timeout_ms) {
  size_t done = 0;
  while (done < size) {
    if (timeout_ms >= 0 && !wait_fd(fd, POLLIN, timeout_ms)) return false;
    ssize_t n = ::read(fd, buffer + done, size - done);
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int connect_host() {
  std::string path = socket_path();
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return -1;
  address.sun_family = AF_UNIX;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

namespace {

bool send_parts(int fd, iovec *parts, int count) {
  while (count) {
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<size_t>(count);
    ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    size_t done = static_cast<size_t>(n);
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

iovec part(const void *bytes, size_t size) { return iovec{const_cast<void *>(bytes), size}; }

}  // namespace

bool write_request(int fd, const std::string &verb, const std::string &target, const std::string &payload) {
  const size_t body = verb.size() + 1 + target.size() + 1 + payload.size();
  if (body > max_frame) return false;
  char header[4];
  put_u32(header, static_cast<uint32_t>(body));
  static const char separator = '\0';
  iovec parts[] = {part(header, sizeof header), part(verb.data(), verb.size()),
                   part(&separator, 1),         part(target.data(), target.size()),
                   part(&separator, 1),         part(payload.data(), payload.size())};
  return send_parts(fd, parts, 6);
}

bool write_reply(int fd, uint32_t status, const std::string &payload) {
  if (payload.size() > max_frame - 4) return false;
  char header[8];
  put_u32(header, static_cast<uint32_t>(payload.size() + 4));
  put_u32(header + 4, status);
  iovec parts[] = {part(header, sizeof header), part(payload.data(), payload.size())};
  return send_parts(fd, parts, 2);
}

bool read_request(int fd, std::string &verb, std::string &target, std::string &payload, bool &well_formed,
                  int timeout_ms) {
  char header[4];
  if (!read_exact(fd, header, sizeof header, timeout_ms)) return false;
  const uint32_t size = get_u32(header);
  if (size > max_frame) return false;
  // The verb and the target lead, short: they are taken from the frame's head, and the payload's
  // bytes are read straight into the payload, whose memory serves request after request.
  char head[1024];
  const size_t taken = size < sizeof head ? size : sizeof head;
  if (!read_exact(fd, head, taken, timeout_ms)) return false;
  const char *end = head + taken;
  const char *first = static_cast<const char *>(memchr(head, '\0', taken));
  const char *second = first ? static_cast<const char *>(memchr(first + 1, '\0', end - first - 1)) : nullptr;
  if (second) {
    verb.assign(head, static_cast<size_t>(first - head));
    target.assign(first + 1, static_cast<size_t>(second - first - 1));
    const size_t in_head = static_cast<size_t>(end - second - 1);
    payload.resize(size - (second + 1 - head));
    memcpy(payload.data(), second + 1, in_head);
    well_formed = true;
    return read_exact(fd, payload.data() + in_head, payload.size() - in_head, timeout_ms);
  }
  // A head without both separators: a target longer than the head, or no request at all.
  std::string frame(head, taken);
  frame.resize(size);
  if (!read_exact(fd, frame.data() + taken, size - taken, timeout_ms)) return false;
  const size_t one = frame.find('\0');
  const size_t two = one == std::string::npos ? one : frame.find('\0', one + 1);
  well_formed = two != std::string::npos;
  if (!well_formed) return true;
  verb.assign(frame, 0, one);
  target.assign(frame, one + 1, two - one - 1);
  payload.assign(frame, two + 1);
  return true;
}

bool read_reply(int fd, reply_s &reply, int timeout_ms) {
  char header[8];
  if (!read_exact(fd, header, sizeof header, timeout_ms)) return false;
  const uint32_t size = get_u32(header);
  if (size < 4 || size > max_frame) return false;
  reply.status = get_u32(header + 4);
  reply.payload.resize(size - 4);
  return read_exact(fd, reply.payload.data(), reply.payload.size(), timeout_ms);
}

bool request(const std::string &verb, const std::string &target, const std::string &payload, reply_s &reply,
             int timeout_ms) {
  int fd = connect_host();
  if (fd < 0) return false;
  bool ok = write_request(fd, verb, target, payload) && read_reply(fd, reply, timeout_ms);
  close(fd);
  return ok;
}

bool wait_ready(int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    reply_s reply;
    if (request("ping", "", "", reply, 1000) && reply.status == 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace compat::devhost
