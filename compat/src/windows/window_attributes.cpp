// Looking windows up and reading or changing what the table records about them.
#include "windows/window_local.h"

#include <compat/window_bridge.h>

#include <unistd.h>

#include <cstring>

using namespace compat::win;

namespace {

bool own_thread(const window_entry &entry) {
  return entry.pid == static_cast<uint32_t>(getpid()) && entry.tid == own_tid();
}

int copy_text(const std::u16string &text, LPWSTR buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
  memcpy(buffer, text.data(), n * sizeof(char16_t));
  buffer[n] = u'\0';
  return static_cast<int>(n);
}

int copy_text(const std::string &text, LPSTR buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
  memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

std::optional<std::u16string> title_of(HWND hwnd) {
  table t;
  window_entry *entry = t.find(hwnd);
  if (!entry) return std::nullopt;
  return load_text(entry->title, title_chars);
}

BOOL set_title(HWND hwnd, const std::u16string &title) {
  table t;
  window_entry *entry = t.find(hwnd);
  if (!entry) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), FALSE;
  store_text(entry->title, title_chars, title);
  return TRUE;
}

LONG_PTR get_long(HWND hwnd, int index) {
  HWND own = nullptr;
  {
    table t;
    window_entry *entry = t.find(hwnd);
    if (!entry) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), 0;
    switch (index) {
      case GWLP_USERDATA: return static_cast<LONG_PTR>(entry->user_data);
      case GWL_STYLE: return static_cast<LONG>(entry->style);
      case GWL_EXSTYLE: return static_cast<LONG>(entry->ex_style);
      case GWLP_ID: return static_cast<LONG_PTR>(entry->control_id);
      case GWLP_HINSTANCE: return static_cast<LONG_PTR>(entry->instance);
      case GWLP_HWNDPARENT: return static_cast<LONG_PTR>(entry->parent);
      case GWLP_WNDPROC:
        if (entry->pid != static_cast<uint32_t>(getpid())) return SetLastError(ERROR_ACCESS_DENIED), 0;
        own = to_hwnd(entry->handle);
        break;
      default: return SetLastError(error_invalid_index), 0;
    }
  }
  std::optional<local_window> local = local_window_of(own);
  return local ? reinterpret_cast<LONG_PTR>(local->proc) : 0;
}

LONG_PTR set_long(HWND hwnd, int index, LONG_PTR value) {
  HWND own = nullptr;
  {
    table t;
    window_entry *entry = t.find(hwnd);
    if (!entry) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), 0;
    SetLastError(ERROR_SUCCESS);  // a previous value of 0 is told from a failure by the error
    LONG_PTR old = 0;
    switch (index) {
      case GWLP_USERDATA:
        old = static_cast<LONG_PTR>(entry->user_data);
        entry->user_data = value;
        return old;
      case GWL_STYLE:
        old = static_cast<LONG>(entry->style);
        entry->style = static_cast<uint32_t>(value);
        return old;
      case GWL_EXSTYLE:
        old = static_cast<LONG>(entry->ex_style);
        entry->ex_style = static_cast<uint32_t>(value);
        return old;
      case GWLP_ID:
        old = static_cast<LONG_PTR>(entry->control_id);
        entry->control_id = value;
        return old;
      case GWLP_WNDPROC:
        if (entry->pid != static_cast<uint32_t>(getpid())) return SetLastError(ERROR_ACCESS_DENIED), 0;
        if (!value) return SetLastError(ERROR_INVALID_PARAMETER), 0;
        own = to_hwnd(entry->handle);
        break;
      default: return SetLastError(error_invalid_index), 0;
    }
  }
  return reinterpret_cast<LONG_PTR>(replace_local_proc(own, reinterpret_cast<WNDPROC>(value)));
}

HWND find_window(const std::u16string *class_name, const std::u16string *title) {
  table t;
  window_entry *best = nullptr;
  for (window_entry &entry : t.windows()) {
    if (!entry.handle || entry.message_only || (entry.style & WS_CHILD)) continue;
    if (title && !equal_nocase(load_text(entry.title, title_chars), *title)) continue;
    if (class_name && !equal_nocase(load_text(entry.class_name, class_chars), *class_name)) continue;
    if (!t.live(entry)) continue;
    if (!best || entry.z > best->z) best = &entry;
  }
  if (!best) return nullptr;  // the last error is left as it was
  return to_hwnd(best->handle);
}

}  // namespace

extern "C" BOOL WINAPI IsWindow(HWND hwnd) {
  table t;
  return t.find(hwnd) != nullptr;
}

extern "C" DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD process_id) {
  table t;
  window_entry *entry = t.find(hwnd);
  if (!entry) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), 0;
  if (process_id) *process_id = entry->pid;
  return entry->tid;
}

extern "C" BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text) { return set_title(hwnd, compat::widen(text)); }
extern "C" BOOL WINAPI SetWindowTextW(HWND hwnd, LPCWSTR text) {
  return set_title(hwnd, text ? std::u16string(text) : std::u16string());
}

extern "C" int WINAPI GetWindowTextA(HWND hwnd, LPSTR buffer, int capacity) {
  std::optional<std::u16string> title = title_of(hwnd);
  if (!title) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), copy_text(std::string(), buffer, capacity);
  return copy_text(compat::narrow(title->c_str()), buffer, capacity);
}

extern "C" int WINAPI GetWindowTextW(HWND hwnd, LPWSTR buffer, int capacity) {
  std::optional<std::u16string> title = title_of(hwnd);
  if (!title) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), copy_text(std::u16string(), buffer, capacity);
  return copy_text(*title, buffer, capacity);
}

extern "C" int WINAPI GetWindowTextLengthA(HWND hwnd) {
  std::optional<std::u16string> title = title_of(hwnd);
  if (!title) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), 0;
  return static_cast<int>(compat::narrow(title->c_str()).size());
}

extern "C" int WINAPI GetWindowTextLengthW(HWND hwnd) {
  std::optional<std::u16string> title = title_of(hwnd);
  if (!title) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), 0;
  return static_cast<int>(title->size());
}

extern "C" LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index) { return get_long(hwnd, index); }
extern "C" LONG_PTR WINAPI GetWindowLongPtrW(HWND hwnd, int index) { return get_long(hwnd, index); }
extern "C" LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  return set_long(hwnd, index, value);
}
extern "C" LONG_PTR WINAPI SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  return set_long(hwnd, index, value);
}
extern "C" LONG WINAPI GetWindowLongA(HWND hwnd, int index) { return static_cast<LONG>(get_long(hwnd, index)); }
extern "C" LONG WINAPI GetWindowLongW(HWND hwnd, int index) { return static_cast<LONG>(get_long(hwnd, index)); }
extern "C" LONG WINAPI SetWindowLongA(HWND hwnd, int index, LONG value) {
  return static_cast<LONG>(set_long(hwnd, index, value));
}
extern "C" LONG WINAPI SetWindowLongW(HWND hwnd, int index, LONG value) {
  return static_cast<LONG>(set_long(hwnd, index, value));
}

extern "C" HWND WINAPI FindWindowA(LPCSTR class_name, LPCSTR window_name) {
  std::u16string c = class_name && !is_atom(class_name) ? compat::widen(class_name) : std::u16string();
  std::u16string w = window_name ? compat::widen(window_name) : std::u16string();
  return find_window(class_name && !is_atom(class_name) ? &c : nullptr, window_name ? &w : nullptr);
}

extern "C" HWND WINAPI FindWindowW(LPCWSTR class_name, LPCWSTR window_name) {
  std::u16string c = class_name && !is_atom(class_name) ? std::u16string(class_name) : std::u16string();
  std::u16string w = window_name ? std::u16string(window_name) : std::u16string();
  return find_window(class_name && !is_atom(class_name) ? &c : nullptr, window_name ? &w : nullptr);
}

extern "C" BOOL compat_window_set_native_id(HWND hwnd, UINT_PTR native_id) {
  table t;
  window_entry *entry = t.find(hwnd);
  if (!entry || !own_thread(*entry)) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), FALSE;
  entry->native_id = native_id;
  return TRUE;
}

extern "C" BOOL compat_window_get_record(HWND hwnd, compat_window_record *record) {
  if (!record) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  table t;
  window_entry *entry = t.find(hwnd);
  if (!entry) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), FALSE;
  record->process_id = entry->pid;
  record->thread_id = entry->tid;
  record->style = entry->style;
  record->ex_style = entry->ex_style;
  record->flash_count = entry->flash_count;
  record->message_only = entry->message_only != 0;
  record->foreground = t.header().foreground == entry->handle;
  record->rect = RECT{entry->rect[0], entry->rect[1], entry->rect[2], entry->rect[3]};
  return TRUE;
}
