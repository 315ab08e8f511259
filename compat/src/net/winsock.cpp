// Winsock 2 over the host's sockets: start-up counting, WSA error codes from errno, time-out
// options in milliseconds and the platform's int address length of recvfrom.
#include <windows.h>
#include <winsock2.h>

#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

// The host's calls, past the header's renames.
#undef setsockopt
#undef recvfrom

namespace {

std::atomic<int> startups{0};

int wsa_code(int err) {
  switch (err) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case EACCES: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: return WSAEMFILE;
    case EAGAIN: return WSAETIMEDOUT;  // a receive time-out set with SO_RCVTIMEO ran out
    case EMSGSIZE: return WSAEMSGSIZE;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS: return WSAENOBUFS;
    case ENOTSOCK: return WSAENOTSOCK;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    default: return WSABASEERR + err;
  }
}

int fail(int err) {
  errno = err;
  return SOCKET_ERROR;
}

int fd_of(SOCKET s) { return s > static_cast<SOCKET>(INT32_MAX) ? -1 : static_cast<int>(s); }

}  // namespace

extern "C" int WINAPI WSAStartup(WORD version, LPWSADATA data) {
  if (data == nullptr) return WSAEFAULT;
  const BYTE major = static_cast<BYTE>(version & 0xFF);
  std::memset(data, 0, sizeof(*data));
  data->wHighVersion = MAKEWORD(2, 2);
  if (major < 2) {
    data->wVersion = MAKEWORD(2, 2);
    return WSAVERNOTSUPPORTED;
  }
  data->wVersion = version;
  std::strcpy(data->szDescription, "compat Winsock 2 over host sockets");
  std::strcpy(data->szSystemStatus, "Running");
  data->iMaxUdpDg = 65467;
  ++startups;
  return 0;
}

extern "C" int WINAPI WSACleanup(void) {
  int count = startups.load();
  while (count > 0 && !startups.compare_exchange_weak(count, count - 1)) {
  }
  return count <= 0 ? fail(EINVAL) : 0;
}

// The error of the calling thread's last failed socket call.
extern "C" int WINAPI WSAGetLastError(void) { return wsa_code(errno); }

extern "C" int compat_ws_setsockopt(SOCKET s, int level, int name, const char *value, int length) {
  if (level == SOL_SOCKET && (name == SO_RCVTIMEO || name == SO_SNDTIMEO)) {
    // The platform takes the time-out as a DWORD of milliseconds; 0 waits for ever.
    if (value == nullptr || length < static_cast<int>(sizeof(DWORD))) return fail(EFAULT);
    DWORD ms = 0;
    std::memcpy(&ms, value, sizeof(ms));
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(ms / 1000);
    limit.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    return ::setsockopt(fd_of(s), level, name, &limit, sizeof(limit)) == 0 ? 0 : SOCKET_ERROR;
  }
  if (length < 0) return fail(EFAULT);
  return ::setsockopt(fd_of(s), level, name, value, static_cast<socklen_t>(length)) == 0 ? 0 : SOCKET_ERROR;
}

extern "C" int compat_ws_recvfrom(SOCKET s, char *buffer, int length, int flags, struct sockaddr *from,
                                  int *from_length) {
  if (length < 0 || (from != nullptr && (from_length == nullptr || *from_length < 0))) return fail(EFAULT);
  socklen_t size = from_length ? static_cast<socklen_t>(*from_length) : 0;
  ssize_t got;
  do {
    got = ::recvfrom(fd_of(s), buffer, static_cast<size_t>(length), flags, from, from ? &size : nullptr);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return SOCKET_ERROR;
  if (from_length && from) *from_length = static_cast<int>(size);
  return static_cast<int>(got);
}

extern "C" int WINAPI closesocket(SOCKET s) { return ::close(fd_of(s)) == 0 ? 0 : SOCKET_ERROR; }
