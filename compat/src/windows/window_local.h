// What a process keeps about its own windows and classes: window procedures are addresses in
// this process, so they live here and not in the shared table.
#pragma once
#include "windows/window_table.h"

#include <optional>
#include <vector>

namespace compat::win {

struct local_window {
  WNDPROC proc = nullptr;
  bool unicode = false;
  bool destroying = false;
};

std::optional<local_window> local_window_of(HWND hwnd);
void set_local_window(HWND hwnd, const local_window &window);
// Replaces the procedure; returns the previous one (null when the window is not this process's).
WNDPROC replace_local_proc(HWND hwnd, WNDPROC proc);
// Marks a window as being destroyed; false when it already is (or is not this process's).
bool begin_local_destroy(HWND hwnd);
void forget_local_windows(const std::vector<HWND> &windows);

}  // namespace compat::win

namespace compat::win {

struct window_class {
  std::u16string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  bool unicode = false;
};

// A class of this process by name (case-insensitive) or by atom (MAKEINTATOM).
std::optional<window_class> find_window_class(const std::u16string &name, ATOM atom);

// Whether a class-name argument is an atom rather than a text pointer.
inline bool is_atom(const void *name) { return reinterpret_cast<uintptr_t>(name) <= 0xFFFF; }

}  // namespace compat::win
