// Per-thread message queues over abstract Unix stream sockets (see message_queue.h).
#include "windows/message_queue.h"

#include "windows/window_local.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace compat::win {

namespace {

constexpr uint32_t wire_magic = 0x4D534731;  // "MSG1"
constexpr uint32_t max_payload = 1u << 20;
constexpr int record_timeout_ms = 2000;

void remove_thread_windows(const std::string &root);

sockaddr_un queue_address(const std::string &root, uint32_t pid, uint32_t tid, socklen_t &length) {
  uint64_t hash = 1469598103934665603ull;  // FNV-1a of the root keeps machines apart
  for (unsigned char c : root) hash = (hash ^ c) * 1099511628211ull;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  int n = snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "compat-mq-%016llx-%u-%u",
                   static_cast<unsigned long long>(hash), pid, tid);
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  return address;
}

bool write_all(int fd, const void *data, size_t size) {
  const char *p = static_cast<const char *>(data);
  while (size) {
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads exactly `size` bytes, waiting at most `timeout_ms` for each part (-1: forever).
bool read_all(int fd, void *data, size_t size, int timeout_ms) {
  char *p = static_cast<char *>(data);
  while (size) {
    pollfd pfd{fd, POLLIN, 0};
    int r = poll(&pfd, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t n = recv(fd, p, size, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The descriptor a toolkit watches outlives the queue: a thread that moves to another machine
// root gets a new queue whose socket joins the same epoll set, so the watch needs no renewal.
struct queue_holder {
  std::unique_ptr<thread_queue> queue;
  int poll_fd = -1;
  ~queue_holder() {
    queue.reset();
    if (poll_fd >= 0) close(poll_fd);
  }
};
thread_local queue_holder holder;

}  // namespace

DWORD message_time() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<DWORD>(static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000);
}

thread_queue *thread_queue::current(bool create) {
  std::unique_ptr<thread_queue> &q = holder.queue;
  if (q && q->root_ != root_path()) q.reset();  // the thread moved to another machine root
  if (!q && create) {
    std::unique_ptr<thread_queue> fresh(new thread_queue);
    if (fresh->open()) q = std::move(fresh);
  }
  return q.get();
}

bool thread_queue::open() {
  root_ = root_path();
  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  event_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (holder.poll_fd < 0) holder.poll_fd = epoll_create1(EPOLL_CLOEXEC);
  poll_fd_ = holder.poll_fd;
  if (listen_fd_ < 0 || event_fd_ < 0 || poll_fd_ < 0) return false;
  socklen_t length = 0;
  sockaddr_un address = queue_address(root_, static_cast<uint32_t>(getpid()), own_tid(), length);
  if (bind(listen_fd_, reinterpret_cast<sockaddr *>(&address), length) != 0) return false;
  if (listen(listen_fd_, 4096) != 0) return false;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = listen_fd_;
  if (epoll_ctl(poll_fd_, EPOLL_CTL_ADD, listen_fd_, &ev) != 0) return false;
  ev.data.fd = event_fd_;
  return epoll_ctl(poll_fd_, EPOLL_CTL_ADD, event_fd_, &ev) == 0;
}

thread_queue::~thread_queue() {
  // Closing the socket first makes every later sender fail at once; senders that already wait
  // read end-of-file when their connection is closed below.
  if (listen_fd_ >= 0) close(listen_fd_);
  for (incoming &in : sent_)
    if (in.connection >= 0) close(in.connection);
  if (event_fd_ >= 0) close(event_fd_);  // closing takes both out of the thread's epoll set
  if (!root_.empty()) remove_thread_windows(root_);
}

void thread_queue::update_signal() {
  bool pending = !posted_.empty() || !sent_.empty() || quit_pending_;
  uint64_t value = 0;
  if (read(event_fd_, &value, sizeof value) < 0) value = 0;  // empty: nothing to reset
  if (pending) {
    value = 1;
    if (write(event_fd_, &value, sizeof value) < 0) { /* counter full: already signalled */
    }
  }
}

void thread_queue::drain() {
  bool changed = false;
  for (;;) {
    int connection = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Only programs of the same user may put messages into this user's windows.
    ucred peer{};
    socklen_t peer_size = sizeof peer;
    if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) != 0 || peer.uid != getuid()) {
      close(connection);
      continue;
    }
    incoming in{};
    in.connection = -1;
    bool ok = read_all(connection, &in.header, sizeof in.header, record_timeout_ms) && in.header.magic == wire_magic &&
              in.header.payload_size <= max_payload;
    if (ok && in.header.payload_size) {
      in.payload.resize(in.header.payload_size);
      ok = read_all(connection, in.payload.data(), in.payload.size(), record_timeout_ms);
    }
    if (!ok) {
      close(connection);
      continue;
    }
    switch (static_cast<wire_kind>(in.header.kind)) {
      case wire_kind::post:
        posted_.push_back(MSG{to_hwnd(in.header.hwnd), in.header.message, static_cast<WPARAM>(in.header.wparam),
                              static_cast<LPARAM>(in.header.lparam), in.header.time, POINT{0, 0}});
        close(connection);
        break;
      case wire_kind::send:
        in.connection = connection;
        sent_.push_back(std::move(in));
        break;
      case wire_kind::notify:
        close(connection);
        sent_.push_back(std::move(in));
        break;
      default: close(connection); continue;
    }
    changed = true;
  }
  if (changed) update_signal();
}

bool thread_queue::serve_one_sent() {
  if (sent_.empty()) return false;
  incoming in = std::move(sent_.front());
  sent_.pop_front();
  update_signal();
  struct reply_guard {
    int fd;
    LRESULT result = 0;
    ~reply_guard() {
      if (fd < 0) return;
      int64_t value = result;
      write_all(fd, &value, sizeof value);
      close(fd);
    }
  } reply{in.connection};
  LPARAM lparam =
      in.payload.empty() ? static_cast<LPARAM>(in.header.lparam) : reinterpret_cast<LPARAM>(in.payload.data());
  reply.result =
      call_window_proc(to_hwnd(in.header.hwnd), in.header.message, static_cast<WPARAM>(in.header.wparam), lparam);
  return true;
}

void thread_queue::serve_all_sent() {
  while (serve_one_sent()) {
  }
}

void thread_queue::wait(int timeout_ms) {
  pollfd pfd{listen_fd_, POLLIN, 0};
  while (poll(&pfd, 1, timeout_ms) < 0 && errno == EINTR) {
  }
}

std::optional<MSG> thread_queue::take_posted(HWND filter, UINT min, UINT max, bool remove) {
  bool any_message = min == 0 && max == 0;
  for (auto it = posted_.begin(); it != posted_.end(); ++it) {
    if (filter && it->hwnd != filter) continue;
    if (!any_message && (it->message < min || it->message > max)) continue;
    MSG msg = *it;
    if (remove) {
      posted_.erase(it);
      update_signal();
    }
    return msg;
  }
  // The quit request is retrieved only once nothing else waits, whatever the filter.
  if (quit_pending_ && posted_.empty()) {
    MSG msg{nullptr, WM_QUIT, static_cast<WPARAM>(quit_code_), 0, message_time(), POINT{0, 0}};
    if (remove) {
      quit_pending_ = false;
      update_signal();
    }
    return msg;
  }
  return std::nullopt;
}

void thread_queue::push_posted(const MSG &msg) {
  drain();  // keep arrival order with what is still on the socket
  posted_.push_back(msg);
  update_signal();
}

void thread_queue::post_quit(int code) {
  quit_pending_ = true;
  quit_code_ = code;  // the last request's code wins
  update_signal();
}

void thread_queue::forget_window(HWND hwnd) {
  std::erase_if(posted_, [hwnd](const MSG &m) { return m.hwnd == hwnd; });
  update_signal();
}

std::optional<LRESULT> deliver(uint32_t pid, uint32_t tid, wire_kind kind, HWND hwnd, UINT message, WPARAM wparam,
                               LPARAM lparam, const void *payload, size_t payload_size) {
  if (payload_size > max_payload) return std::nullopt;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  socklen_t length = 0;
  sockaddr_un address = queue_address(root_path(), pid, tid, length);
  // A full backlog means the owner has not looked at its queue for thousands of messages; give
  // it a moment, then report the queue as full.
  int attempts = 0;
  while (connect(fd, reinterpret_cast<sockaddr *>(&address), length) != 0) {
    if ((errno == EAGAIN || errno == EINTR) && ++attempts < 1000) {
      usleep(1000);
      continue;
    }
    close(fd);
    return std::nullopt;
  }
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  wire_header header{wire_magic,
                     static_cast<uint32_t>(kind),
                     from_hwnd(hwnd),
                     message,
                     static_cast<uint64_t>(wparam),
                     static_cast<int64_t>(lparam),
                     static_cast<uint32_t>(payload_size),
                     message_time()};
  if (!write_all(fd, &header, sizeof header) || (payload_size && !write_all(fd, payload, payload_size))) {
    close(fd);
    return std::nullopt;
  }
  if (kind != wire_kind::send) {
    close(fd);
    return 0;
  }
  // Wait for the result; meanwhile messages sent to this thread are served, so two threads that
  // send to each other do not deadlock.
  int64_t result = 0;
  for (;;) {
    thread_queue *own = thread_queue::current(false);
    if (own) own->serve_all_sent();
    pollfd fds[2] = {{fd, POLLIN, 0}, {own ? own->listen_fd() : -1, POLLIN, 0}};
    int r = poll(fds, own ? 2 : 1, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (fds[0].revents) {
      if (!read_all(fd, &result, sizeof result, record_timeout_ms)) result = 0;
      break;
    }
    if (own && fds[1].revents) own->drain();
  }
  close(fd);
  return static_cast<LRESULT>(result);
}

namespace {

void remove_thread_windows(const std::string &root) {
  std::vector<HWND> gone;
  {
    table t(root);
    if (!t.ok()) return;
    auto pid = static_cast<uint32_t>(getpid());
    for (window_entry &entry : t.windows()) {
      if (entry.handle && entry.pid == pid && entry.tid == own_tid() && entry.process_start == own_process_start()) {
        gone.push_back(to_hwnd(entry.handle));
        t.release(entry);
      }
    }
  }
  forget_local_windows(gone);
}

}  // namespace

}  // namespace compat::win
