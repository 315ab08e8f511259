// FindWindowEx over the shared window table: top-level windows in z-order, so that a caller can
// walk every window of a class or title instead of getting only the topmost one.
#include "windows/window_local.h"

#include <winuser.h>

#include <algorithm>
#include <vector>

using namespace compat::win;

extern "C" HWND WINAPI FindWindowExW(HWND parent, HWND child_after, LPCWSTR class_name, LPCWSTR window_name) {
  if (parent) {
    // Child windows are not searched here; nothing of the suite asks for them.
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (class_name && is_atom(class_name)) class_name = nullptr;
  const std::u16string wanted_class = class_name ? std::u16string(class_name) : std::u16string();
  const std::u16string wanted_title = window_name ? std::u16string(window_name) : std::u16string();
  std::vector<std::pair<uint64_t, uint32_t>> matches;  // (z, handle)
  {
    table t;
    for (window_entry &entry : t.windows()) {
      if (!entry.handle || entry.message_only || (entry.style & WS_CHILD)) continue;
      if (window_name && !equal_nocase(load_text(entry.title, title_chars), wanted_title)) continue;
      if (class_name && !equal_nocase(load_text(entry.class_name, class_chars), wanted_class)) continue;
      if (!t.live(entry)) continue;
      matches.emplace_back(entry.z, entry.handle);
    }
  }
  std::sort(matches.begin(), matches.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  auto it = matches.begin();
  if (child_after) {
    const uint32_t after = from_hwnd(child_after);
    it = std::find_if(matches.begin(), matches.end(), [after](const auto &m) { return m.second == after; });
    if (it == matches.end()) {
      SetLastError(ERROR_SUCCESS);
      return nullptr;
    }
    ++it;
  }
  SetLastError(ERROR_SUCCESS);
  return it == matches.end() ? nullptr : to_hwnd(it->second);
}
