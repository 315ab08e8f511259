// Per-thread message queues. Each thread that owns a window or asks for messages listens on a
// Unix stream socket in the abstract namespace, named by the root, its process and its thread.
// Every message from another thread or process arrives as one connection carrying one record:
// a posted message is queued and the connection closed; a sent message keeps its connection
// until the owner thread ran the handler and wrote the result back. A sender whose target dies
// or drops the message reads end-of-file and gets 0, so no one waits for a window that is gone.
#pragma once
#include "windows/window_table.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace compat::win {

enum class wire_kind : uint32_t { post = 1, send = 2, notify = 3 };

struct wire_header {
  uint32_t magic;
  uint32_t kind;
  uint32_t hwnd;
  uint32_t message;
  uint64_t wparam;
  int64_t lparam;
  uint32_t payload_size;  // when non-zero, LPARAM points at the payload in the receiver
  uint32_t time;
};
static_assert(sizeof(wire_header) == 40, "wire record has no hidden padding");

class thread_queue {
 public:
  // The calling thread's queue; created on demand (or null when create is false and it has none).
  static thread_queue *current(bool create);
  ~thread_queue();

  int listen_fd() const { return listen_fd_; }
  int signal_fd() const { return poll_fd_; }

  // Moves everything that arrived on the socket into the local lists (never blocks for long).
  void drain();
  // Runs the handler of the oldest pending sent message; false when there is none.
  bool serve_one_sent();
  void serve_all_sent();
  // Waits until something arrives on the socket or the time-out (ms, -1 forever) passes.
  void wait(int timeout_ms);

  std::optional<MSG> take_posted(HWND filter, UINT min, UINT max, bool remove);
  void push_posted(const MSG &msg);
  void post_quit(int code);
  // Drops posted messages to a window that has just been destroyed.
  void forget_window(HWND hwnd);

 private:
  thread_queue() = default;
  bool open();
  void update_signal();

  struct incoming {
    wire_header header;
    std::vector<char> payload;
    int connection;  // -1 when no one waits for the result
  };

  std::string root_;
  int listen_fd_ = -1;
  int event_fd_ = -1;
  int poll_fd_ = -1;  // the thread's epoll set (owned by the thread, not the queue)
  std::deque<MSG> posted_;
  std::deque<incoming> sent_;
  bool quit_pending_ = false;
  int quit_code_ = 0;
};

// Delivers one record to the queue of thread `tid` of process `pid`. For a send, waits for the
// result while serving messages sent to the calling thread; returns nullopt when the record could
// not be delivered and 0 when the target went away before answering.
std::optional<LRESULT> deliver(uint32_t pid, uint32_t tid, wire_kind kind, HWND hwnd, UINT message, WPARAM wparam,
                               LPARAM lparam, const void *payload = nullptr, size_t payload_size = 0);

// Calls the procedure of a window of the calling process; 0 when it has none (destroyed).
LRESULT call_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

DWORD message_time();

}  // namespace compat::win
