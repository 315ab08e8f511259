// Sending, posting and retrieving messages.
#include "windows/message_queue.h"
#include "windows/window_local.h"

#include <compat/window_bridge.h>

#include <unistd.h>

using namespace compat::win;

namespace {

struct owner {
  HWND hwnd;  // the table's handle (a native id is turned into it)
  uint32_t pid;
  uint32_t tid;
  bool own_thread() const { return pid == static_cast<uint32_t>(getpid()) && tid == compat::win::own_tid(); }
};

std::optional<owner> owner_of(HWND hwnd) {
  table t;
  window_entry *entry = t.find(hwnd);
  if (!entry) return std::nullopt;
  return owner{to_hwnd(entry->handle), entry->pid, entry->tid};
}

LRESULT send_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  std::optional<owner> o = owner_of(hwnd);
  if (!o) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), 0;
  if (o->own_thread()) return call_window_proc(o->hwnd, message, wparam, lparam);
  std::optional<LRESULT> result = deliver(o->pid, o->tid, wire_kind::send, o->hwnd, message, wparam, lparam);
  if (!result) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), 0;
  return *result;
}

BOOL post_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!hwnd) {  // a thread message to the calling thread
    thread_queue *q = thread_queue::current(true);
    if (!q) return SetLastError(ERROR_NOT_ENOUGH_MEMORY), FALSE;
    q->push_posted(MSG{nullptr, message, wparam, lparam, message_time(), POINT{0, 0}});
    return TRUE;
  }
  std::optional<owner> o = owner_of(hwnd);
  if (!o) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), FALSE;
  if (o->own_thread()) {
    thread_queue *q = thread_queue::current(true);
    if (!q) return SetLastError(ERROR_NOT_ENOUGH_MEMORY), FALSE;
    q->push_posted(MSG{o->hwnd, message, wparam, lparam, message_time(), POINT{0, 0}});
    return TRUE;
  }
  if (!deliver(o->pid, o->tid, wire_kind::post, o->hwnd, message, wparam, lparam))
    return SetLastError(error_not_enough_quota), FALSE;
  return TRUE;
}

// One pass over the queue: sent messages run first, then a posted message (or the quit request)
// that matches the filter is returned.
std::optional<MSG> peek(thread_queue &q, HWND filter, UINT min, UINT max, bool remove) {
  q.drain();
  q.serve_all_sent();
  return q.take_posted(filter, min, max, remove);
}

bool valid_filter(HWND filter) { return !filter || filter == reinterpret_cast<HWND>(-1) || IsWindow(filter); }

BOOL get_message(LPMSG msg, HWND filter, UINT min, UINT max) {
  if (!msg) return SetLastError(ERROR_INVALID_PARAMETER), -1;
  if (!valid_filter(filter)) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), -1;
  thread_queue *q = thread_queue::current(true);
  if (!q) return SetLastError(ERROR_NOT_ENOUGH_MEMORY), -1;
  if (filter == reinterpret_cast<HWND>(-1)) filter = nullptr;
  for (;;) {
    if (std::optional<MSG> m = peek(*q, filter, min, max, true)) {
      *msg = *m;
      return m->message == WM_QUIT ? FALSE : TRUE;
    }
    q->wait(-1);
  }
}

BOOL peek_message(LPMSG msg, HWND filter, UINT min, UINT max, UINT remove) {
  if (!msg) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  if (!valid_filter(filter)) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), FALSE;
  thread_queue *q = thread_queue::current(true);
  if (!q) return SetLastError(ERROR_NOT_ENOUGH_MEMORY), FALSE;
  if (filter == reinterpret_cast<HWND>(-1)) filter = nullptr;
  std::optional<MSG> m = peek(*q, filter, min, max, (remove & PM_REMOVE) != 0);
  if (!m) return FALSE;
  *msg = *m;
  return TRUE;
}

LRESULT dispatch(const MSG *msg) {
  if (!msg || !msg->hwnd) return 0;
  std::optional<owner> o = owner_of(msg->hwnd);
  if (!o || !o->own_thread()) return 0;  // only the owner thread runs a window's procedure
  return call_window_proc(o->hwnd, msg->message, msg->wParam, msg->lParam);
}

}  // namespace

extern "C" LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return send_message(hwnd, message, wparam, lparam);
}
extern "C" LRESULT WINAPI SendMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return send_message(hwnd, message, wparam, lparam);
}
extern "C" BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return post_message(hwnd, message, wparam, lparam);
}
extern "C" BOOL WINAPI PostMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return post_message(hwnd, message, wparam, lparam);
}
extern "C" BOOL WINAPI GetMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max) {
  return get_message(msg, hwnd, min, max);
}
extern "C" BOOL WINAPI GetMessageW(LPMSG msg, HWND hwnd, UINT min, UINT max) {
  return get_message(msg, hwnd, min, max);
}
extern "C" BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max, UINT remove) {
  return peek_message(msg, hwnd, min, max, remove);
}
extern "C" BOOL WINAPI PeekMessageW(LPMSG msg, HWND hwnd, UINT min, UINT max, UINT remove) {
  return peek_message(msg, hwnd, min, max, remove);
}
// No keyboard reaches this machine, so there is never a character message to make.
extern "C" BOOL WINAPI TranslateMessage(const MSG *) { return FALSE; }
extern "C" LRESULT WINAPI DispatchMessageA(const MSG *msg) { return dispatch(msg); }
extern "C" LRESULT WINAPI DispatchMessageW(const MSG *msg) { return dispatch(msg); }

extern "C" void WINAPI PostQuitMessage(int exit_code) {
  if (thread_queue *q = thread_queue::current(true)) q->post_quit(exit_code);
}

extern "C" int compat_message_queue_fd(void) {
  thread_queue *q = thread_queue::current(true);
  return q ? q->signal_fd() : -1;
}
