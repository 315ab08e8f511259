// Creating and destroying windows, their procedures and the default procedure.
#include "windows/message_queue.h"
#include "windows/window_local.h"

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace compat::win {

namespace {

// Process-wide map from window handle to the procedure state of windows created here. The
// functions below take the mutex for each access and release it before any window procedure runs.
struct local_windows {
  std::mutex mutex;
  std::unordered_map<HWND, local_window> windows;
};

// The map is allocated once and never deleted, so it is still usable late in shutdown, when a
// thread's queue is torn down and calls forget_local_windows.
local_windows &locals() {
  static auto *l = new local_windows;
  return *l;
}

}  // namespace

// Hands out a copy, so the caller can go on using it after the lock is released, even if another
// thread erases the entry meanwhile.
std::optional<local_window> local_window_of(HWND hwnd) {
  local_windows &l = locals();
  std::lock_guard lock(l.mutex);
  auto it = l.windows.find(hwnd);
  if (it == l.windows.end()) return std::nullopt;
  return it->second;
}

// Replaces whatever is stored under the handle, including its destroying flag, so a handle that is
// used again starts afresh.
void set_local_window(HWND hwnd, const local_window &window) {
  local_windows &l = locals();
  std::lock_guard lock(l.mutex);
  l.windows[hwnd] = window;
}

// The swap happens under one lock, so two threads replacing the procedure each get the one they
// really displaced. An unknown window yields null and changes nothing.
WNDPROC replace_local_proc(HWND hwnd, WNDPROC proc) {
  local_windows &l = locals();
  std::lock_guard lock(l.mutex);
  auto it = l.windows.find(hwnd);
  if (it == l.windows.end()) return nullptr;
  WNDPROC old = it->second.proc;
  it->second.proc = proc;
  return old;
}

// Tests and sets the flag under one lock, so only the first caller gets true. A handler that calls
// DestroyWindow again from WM_DESTROY gets false here, which stops endless recursion. The entry
// stays in the map because the destroy messages still need its procedure.
bool begin_local_destroy(HWND hwnd) {
  local_windows &l = locals();
  std::lock_guard lock(l.mutex);
  auto it = l.windows.find(hwnd);
  if (it == l.windows.end() || it->second.destroying) return false;
  it->second.destroying = true;
  return true;
}

void forget_local_windows(const std::vector<HWND> &windows) {
  local_windows &l = locals();
  std::lock_guard lock(l.mutex);
  for (HWND hwnd : windows) l.windows.erase(hwnd);
}

LRESULT call_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // The lookup returns a copy and drops the mutex before the handler runs. Handlers may create or
  // destroy windows, which locks the same non-recursive mutex.
  std::optional<local_window> window = local_window_of(hwnd);
  if (!window || !window->proc) return 0;
  return window->proc(hwnd, message, wparam, lparam);
}

namespace {

// Common form of the A and W creation calls. Either class_name or class_atom identifies the class,
// and the title is kept in both encodings because the class decides which one its procedure
// receives.
struct create_request {
  DWORD ex_style;
  std::u16string class_name;
  ATOM class_atom;
  std::u16string title;
  std::string title_narrow;
  DWORD style;
  int x, y, width, height;
  HWND parent;
  HMENU menu;
  HINSTANCE instance;
  LPVOID param;
};

// CW_USEDEFAULT becomes 0 for sizes as well as positions, so a window created with default width
// and height has an empty rectangle.
int or_zero(int value) { return value == CW_USEDEFAULT ? 0 : value; }

HWND create_window(const create_request &request) {
  std::optional<window_class> cls = find_window_class(request.class_name, request.class_atom);
  if (!cls) {
    SetLastError(error_cannot_find_wnd_class);
    return nullptr;
  }
  // HWND_MESSAGE is a marker, not a window in the table, so it is turned into a null parent before
  // any lookup. WS_CHILD combined with it therefore fails the check below.
  bool message_only = request.parent == HWND_MESSAGE;
  HWND parent = message_only ? nullptr : request.parent;
  bool child = (request.style & WS_CHILD) != 0;
  if (child && !parent) {
    SetLastError(1406);  // ERROR_TLW_WITH_WSCHILD: a child window needs a parent
    return nullptr;
  }
  // The queue has to listen before the window is listed: deliver reaches a thread by connecting to
  // the socket named by its pid and tid, and fails if nothing is bound there.
  if (!thread_queue::current(true)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  HWND hwnd = nullptr;
  {
    table t;
    window_entry *parent_entry = parent ? t.find(parent) : nullptr;
    if (parent && !parent_entry) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    window_entry *entry = t.allocate();
    if (!entry) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    // These three fields identify the owner. DestroyWindow compares pid and tid; the cleanup at
    // the end of a queue also compares process_start.
    entry->pid = static_cast<uint32_t>(getpid());
    entry->tid = own_tid();
    entry->process_start = own_process_start();
    entry->parent = parent_entry ? parent_entry->handle : 0;
    entry->message_only = message_only;
    entry->style = request.style;
    entry->ex_style = request.ex_style;
    entry->instance = reinterpret_cast<uintptr_t>(request.instance);
    // For a child window the menu argument carries the control id. Going through intptr_t keeps
    // the sign, so an id of -1 stays -1.
    entry->control_id = child ? static_cast<int64_t>(reinterpret_cast<intptr_t>(request.menu)) : 0;
    int x = or_zero(request.x), y = or_zero(request.y);
    entry->rect[0] = x;
    entry->rect[1] = y;
    // The rectangle holds edges, not sizes: x = 10 with width = 200 stores 10 and 210.
    entry->rect[2] = x + or_zero(request.width);
    entry->rect[3] = y + or_zero(request.height);
    store_text(entry->title, title_chars, request.title);
    store_text(entry->class_name, class_chars, cls->name);
    hwnd = to_hwnd(entry->handle);
  }
  // Must come before WM_NCCREATE: without a local entry call_window_proc returns 0, which would be
  // taken as a refusal to create.
  set_local_window(hwnd, local_window{cls->proc, cls->unicode, false});

  // This string, like the titles in the request, must outlive both creation messages, since the
  // structures below only point at it.
  std::string class_narrow = narrow(cls->name.c_str());
  CREATESTRUCTW cs_w{request.param,
                     request.instance,
                     request.menu,
                     parent,
                     or_zero(request.height),
                     or_zero(request.width),
                     or_zero(request.y),
                     or_zero(request.x),
                     static_cast<LONG>(request.style),
                     request.title.c_str(),
                     cls->name.c_str(),
                     request.ex_style};
  CREATESTRUCTA cs_a{request.param,
                     request.instance,
                     request.menu,
                     parent,
                     cs_w.cy,
                     cs_w.cx,
                     cs_w.y,
                     cs_w.x,
                     cs_w.style,
                     request.title_narrow.c_str(),
                     class_narrow.c_str(),
                     request.ex_style};
  // The class's own flag picks the structure, not whether the A or W function was called.
  LPARAM create_param = cls->unicode ? reinterpret_cast<LPARAM>(&cs_w) : reinterpret_cast<LPARAM>(&cs_a);
  // Zero from WM_NCCREATE or -1 from WM_CREATE cancels the creation; after a refused WM_NCCREATE,
  // WM_CREATE is not sent.
  if (!call_window_proc(hwnd, WM_NCCREATE, 0, create_param) ||
      call_window_proc(hwnd, WM_CREATE, 0, create_param) == -1) {
    // The error code is set after the teardown, because handlers run by DestroyWindow may change
    // it.
    DestroyWindow(hwnd);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return hwnd;
}

// Handles are collected first and destroyed once the table object is gone, since each
// DestroyWindow opens the table itself and runs handlers. Grandchildren follow through that
// recursion. Children of other threads are skipped, as DestroyWindow would refuse them.
void destroy_children(HWND hwnd) {
  std::vector<HWND> children;
  {
    table t;
    uint32_t handle = from_hwnd(hwnd);
    auto pid = static_cast<uint32_t>(getpid());
    for (window_entry &entry : t.windows())
      if (entry.handle && entry.parent == handle && entry.pid == pid && entry.tid == own_tid())
        children.push_back(to_hwnd(entry.handle));
  }
  for (HWND child : children) DestroyWindow(child);
}

// The unicode flag comes from the DefWindowProc variant called and decides how text pointers in
// lparam are read.
LRESULT default_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, bool unicode) {
  switch (message) {
    // create_window needs a non-zero answer, so procedures that pass this message on can be
    // created.
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SETTEXT:
      return unicode ? SetWindowTextW(hwnd, reinterpret_cast<LPCWSTR>(lparam))
                     : SetWindowTextA(hwnd, reinterpret_cast<LPCSTR>(lparam));
    case WM_GETTEXT:
      // For WM_GETTEXT, wparam is the buffer size in characters, including the terminator.
      return unicode ? GetWindowTextW(hwnd, reinterpret_cast<LPWSTR>(lparam), static_cast<int>(wparam))
                     : GetWindowTextA(hwnd, reinterpret_cast<LPSTR>(lparam), static_cast<int>(wparam));
    case WM_GETTEXTLENGTH: return unicode ? GetWindowTextLengthW(hwnd) : GetWindowTextLengthA(hwnd);
    default: return 0;
  }
}

}  // namespace

}  // namespace compat::win

using namespace compat::win;

extern "C" HWND WINAPI CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x, int y,
                                       int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                       LPVOID param) {
  if (!class_name) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  // An atom travels in the pointer value itself, so it must be told apart before the argument is
  // read as a string.
  create_request r{ex_style,
                   is_atom(class_name) ? std::u16string() : compat::widen(class_name),
                   static_cast<ATOM>(is_atom(class_name) ? reinterpret_cast<uintptr_t>(class_name) : 0),
                   compat::widen(window_name ? window_name : ""),
                   window_name ? window_name : "",
                   style,
                   x,
                   y,
                   width,
                   height,
                   parent,
                   menu,
                   instance,
                   param};
  return create_window(r);
}

extern "C" HWND WINAPI CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x,
                                       int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                       LPVOID param) {
  if (!class_name) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  std::u16string title = window_name ? std::u16string(window_name) : std::u16string();
  create_request r{ex_style,
                   is_atom(class_name) ? std::u16string() : std::u16string(class_name),
                   static_cast<ATOM>(is_atom(class_name) ? reinterpret_cast<uintptr_t>(class_name) : 0),
                   title,
                   compat::narrow(title.c_str()),
                   style,
                   x,
                   y,
                   width,
                   height,
                   parent,
                   menu,
                   instance,
                   param};
  return create_window(r);
}

// Only the owning thread may destroy a window. The table entry and the local procedure outlive
// both destroy messages, so handlers can still use the window while they run.
extern "C" BOOL WINAPI DestroyWindow(HWND hwnd) {
  {
    table t;
    window_entry *entry = t.find(hwnd);
    if (!entry) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), FALSE;
    if (entry->pid != static_cast<uint32_t>(getpid()) || entry->tid != own_tid())
      return SetLastError(ERROR_ACCESS_DENIED), FALSE;
    // The local map and the posted messages are keyed by this handle, so later steps must not use
    // the id passed in.
    hwnd = to_hwnd(entry->handle);  // a native id names the same window
  }
  if (!begin_local_destroy(hwnd)) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), FALSE;
  destroy_children(hwnd);
  call_window_proc(hwnd, WM_DESTROY, 0, 0);
  call_window_proc(hwnd, WM_NCDESTROY, 0, 0);
  {
    // Looked up afresh because handlers have run since the first lookup and the entry may be gone.
    table t;
    if (window_entry *entry = t.find_handle(from_hwnd(hwnd))) t.release(*entry);
  }
  forget_local_windows({hwnd});
  // Passing false avoids creating a queue just to empty it. Dropping the posted messages keeps
  // them from being retrieved for a dead window.
  if (thread_queue *q = thread_queue::current(false)) q->forget_window(hwnd);
  return TRUE;
}

extern "C" LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return default_proc(hwnd, message, wparam, lparam, false);
}

extern "C" LRESULT WINAPI DefWindowProcW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return default_proc(hwnd, message, wparam, lparam, true);
}

// Calls the given procedure directly, without consulting the local map, so a replacement procedure
// can forward to the one it displaced. A null procedure yields 0.
extern "C" LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return proc ? proc(hwnd, message, wparam, lparam) : 0;
}

extern "C" LRESULT WINAPI CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return proc ? proc(hwnd, message, wparam, lparam) : 0;
}
