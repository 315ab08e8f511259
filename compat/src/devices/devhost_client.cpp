// The request channel to the device host: length-prefixed frames over a Unix-domain socket
// under the root. One connection per request keeps callers independent of each other.
#include <compat/devhost.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace compat::devhost {

namespace {

void put_u32(std::string &out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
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

std::string encode_request(const std::string &verb, const std::string &target, const std::string &payload) {
  std::string body = verb;
  body += '\0';
  body += target;
  body += '\0';
  body += payload;
  std::string frame;
  put_u32(frame, static_cast<uint32_t>(body.size()));
  return frame + body;
}

bool decode_request(const std::string &frame, std::string &verb, std::string &target, std::string &payload) {
  size_t first = frame.find('\0');
  if (first == std::string::npos) return false;
  size_t second = frame.find('\0', first + 1);
  if (second == std::string::npos) return false;
  verb = frame.substr(0, first);
  target = frame.substr(first + 1, second - first - 1);
  payload = frame.substr(second + 1);
  return true;
}

std::string encode_reply(uint32_t status, const std::string &payload) {
  std::string frame;
  put_u32(frame, static_cast<uint32_t>(payload.size() + 4));
  put_u32(frame, status);
  return frame + payload;
}

bool read_frame(int fd, std::string &frame, int timeout_ms) {
  char header[4];
  if (!read_exact(fd, header, sizeof header, timeout_ms)) return false;
  uint32_t size = get_u32(header);
  if (size > max_frame) return false;
  frame.assign(size, '\0');
  return size == 0 || read_exact(fd, frame.data(), size, timeout_ms);
}

bool write_frame(int fd, const std::string &frame) {
  size_t done = 0;
  while (done < frame.size()) {
    ssize_t n = ::send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool request(const std::string &verb, const std::string &target, const std::string &payload, reply_s &reply,
             int timeout_ms) {
  int fd = connect_host();
  if (fd < 0) return false;
  std::string frame;
  bool ok = write_frame(fd, encode_request(verb, target, payload)) && read_frame(fd, frame, timeout_ms) &&
            frame.size() >= 4;
  close(fd);
  if (!ok) return false;
  reply.status = get_u32(frame.data());
  reply.payload = frame.substr(4);
  return true;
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
