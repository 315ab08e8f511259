// Visibility, placement, activation and flashing. Nothing is drawn on this machine: each call
// records its effect in the table, where the program itself, its peers and tests read it back.
#include "windows/window_local.h"

#include <cstring>

using namespace compat::win;

namespace {

constexpr RECT screen_rect{0, 0, 1920, 1080};
constexpr RECT work_area{0, 0, 1920, 1040};  // the task bar takes the bottom 40 pixels
const HMONITOR primary_monitor = reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x00010001));

void raise(table &t, window_entry &entry) { entry.z = ++t.header().z_counter; }

BOOL has_style(HWND hwnd, uint32_t bit) {
  table t;
  window_entry *entry = t.find(hwnd);
  if (!entry) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), FALSE;
  return (entry->style & bit) != 0;
}

}  // namespace

extern "C" BOOL WINAPI ShowWindow(HWND hwnd, int command) {
  table t;
  window_entry *entry = t.find(hwnd);
  if (!entry) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), FALSE;
  BOOL was_visible = (entry->style & WS_VISIBLE) != 0;
  uint32_t &style = entry->style;
  bool activate = false;
  switch (command) {
    case SW_HIDE: style &= ~static_cast<uint32_t>(WS_VISIBLE); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE: style = (style | WS_VISIBLE | WS_MINIMIZE) & ~static_cast<uint32_t>(WS_MAXIMIZE); break;
    case SW_SHOWMAXIMIZED:
      style = (style | WS_VISIBLE | WS_MAXIMIZE) & ~static_cast<uint32_t>(WS_MINIMIZE);
      activate = true;
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
      style = (style | WS_VISIBLE) & ~static_cast<uint32_t>(WS_MINIMIZE | WS_MAXIMIZE);
      activate = true;
      break;
    case SW_SHOW:
      style |= WS_VISIBLE;
      activate = true;
      break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA: style |= WS_VISIBLE; break;
    default: return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  }
  if (activate) raise(t, *entry);
  return was_visible;
}

extern "C" BOOL WINAPI IsWindowVisible(HWND hwnd) {
  table t;
  window_entry *entry = t.find(hwnd);
  // A window shows only when it and every parent carry WS_VISIBLE.
  for (int depth = 0; entry && depth < 64; ++depth) {
    if (!(entry->style & WS_VISIBLE)) return FALSE;
    if (!(entry->style & WS_CHILD) || !entry->parent) return TRUE;
    entry = t.find_handle(entry->parent);
  }
  return FALSE;
}

extern "C" BOOL WINAPI IsIconic(HWND hwnd) { return has_style(hwnd, WS_MINIMIZE); }
extern "C" BOOL WINAPI IsZoomed(HWND hwnd) { return has_style(hwnd, WS_MAXIMIZE); }

extern "C" BOOL WINAPI SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  table t;
  window_entry *entry = t.find(hwnd);
  if (!entry) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), FALSE;
  int32_t *r = entry->rect;
  if (!(flags & SWP_NOMOVE)) {
    int32_t width = r[2] - r[0], height = r[3] - r[1];
    r[0] = x;
    r[1] = y;
    r[2] = x + width;
    r[3] = y + height;
  }
  if (!(flags & SWP_NOSIZE)) {
    r[2] = r[0] + cx;
    r[3] = r[1] + cy;
  }
  if (flags & SWP_SHOWWINDOW) entry->style |= WS_VISIBLE;
  if (flags & SWP_HIDEWINDOW) entry->style &= ~static_cast<uint32_t>(WS_VISIBLE);
  if (!(flags & SWP_NOZORDER) && (insert_after == HWND_TOP || insert_after == HWND_TOPMOST)) raise(t, *entry);
  return TRUE;
}

extern "C" BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
  table t;
  window_entry *entry = t.find(hwnd);
  if (!entry) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), FALSE;
  if (!rect) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  *rect = RECT{entry->rect[0], entry->rect[1], entry->rect[2], entry->rect[3]};
  return TRUE;
}

extern "C" BOOL WINAPI SetForegroundWindow(HWND hwnd) {
  table t;
  window_entry *entry = t.find(hwnd);
  if (!entry) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), FALSE;
  t.header().foreground = entry->handle;
  raise(t, *entry);
  return TRUE;
}

extern "C" HWND WINAPI GetForegroundWindow(void) {
  table t;
  if (!t.ok()) return nullptr;
  window_entry *entry = t.find_handle(t.header().foreground);
  return entry ? to_hwnd(entry->handle) : nullptr;
}

extern "C" BOOL WINAPI FlashWindow(HWND hwnd, BOOL) {
  table t;
  window_entry *entry = t.find(hwnd);
  if (!entry) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), FALSE;
  ++entry->flash_count;
  return t.header().foreground == entry->handle;  // whether it was drawn active before the call
}

extern "C" HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD flags) {
  if (IsWindow(hwnd)) return primary_monitor;
  return flags == MONITOR_DEFAULTTONULL ? nullptr : primary_monitor;
}

extern "C" BOOL WINAPI GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
  if (monitor != primary_monitor) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
  if (!info || info->cbSize < sizeof(MONITORINFO)) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  info->rcMonitor = screen_rect;
  info->rcWork = work_area;
  info->dwFlags = MONITORINFOF_PRIMARY;
  return TRUE;
}

extern "C" BOOL WINAPI ClipCursor(const RECT *) { return TRUE; }
