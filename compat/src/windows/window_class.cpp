// Window classes: registered per process, found by name (case-insensitive) or by atom.
#include "windows/window_local.h"

#include <mutex>

namespace compat::win {

namespace {

struct class_registry {
  std::mutex mutex;
  std::vector<window_class> classes;
  ATOM next_atom = 0xC000;
};

class_registry &registry() {
  static auto *r = new class_registry;
  return *r;
}

ATOM register_class(std::u16string name, UINT style, WNDPROC proc, HINSTANCE instance, bool unicode) {
  if (name.empty() || !proc || name.size() >= class_chars) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  class_registry &r = registry();
  std::lock_guard lock(r.mutex);
  for (const window_class &c : r.classes) {
    if (equal_nocase(c.name, name)) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  }
  window_class c{std::move(name), r.next_atom++, style, proc, instance, unicode};
  r.classes.push_back(c);
  return c.atom;
}

std::u16string class_name_of(LPCSTR name) { return is_atom(name) ? std::u16string() : widen(name); }
std::u16string class_name_of(LPCWSTR name) { return is_atom(name) ? std::u16string() : std::u16string(name); }

}  // namespace

std::optional<window_class> find_window_class(const std::u16string &name, ATOM atom) {
  class_registry &r = registry();
  std::lock_guard lock(r.mutex);
  for (const window_class &c : r.classes)
    if (atom ? c.atom == atom : equal_nocase(c.name, name)) return c;
  return std::nullopt;
}

}  // namespace compat::win

using namespace compat::win;

extern "C" ATOM WINAPI RegisterClassA(const WNDCLASSA *wc) {
  if (!wc || !wc->lpszClassName) return SetLastError(ERROR_INVALID_PARAMETER), ATOM(0);
  return register_class(class_name_of(wc->lpszClassName), wc->style, wc->lpfnWndProc, wc->hInstance, false);
}

extern "C" ATOM WINAPI RegisterClassW(const WNDCLASSW *wc) {
  if (!wc || !wc->lpszClassName) return SetLastError(ERROR_INVALID_PARAMETER), ATOM(0);
  return register_class(class_name_of(wc->lpszClassName), wc->style, wc->lpfnWndProc, wc->hInstance, true);
}

extern "C" ATOM WINAPI RegisterClassExA(const WNDCLASSEXA *wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXA) || !wc->lpszClassName)
    return SetLastError(ERROR_INVALID_PARAMETER), ATOM(0);
  return register_class(class_name_of(wc->lpszClassName), wc->style, wc->lpfnWndProc, wc->hInstance, false);
}

extern "C" ATOM WINAPI RegisterClassExW(const WNDCLASSEXW *wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpszClassName)
    return SetLastError(ERROR_INVALID_PARAMETER), ATOM(0);
  return register_class(class_name_of(wc->lpszClassName), wc->style, wc->lpfnWndProc, wc->hInstance, true);
}
