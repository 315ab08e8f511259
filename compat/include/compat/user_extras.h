/* user32 calls not yet in winuser.h; they sit here until they are folded in there. */
#pragma once
#include <minwindef.h>

COMPAT_BEGIN_C

/* Top-level windows only (parent null): the next window after `child_after` (null: the first)
   in z-order, topmost first, whose class and title match (case-insensitive; a null argument
   matches any). Message-only windows are skipped, as on the platform. Null when there is none. */
HWND WINAPI FindWindowExW(HWND parent, HWND child_after, LPCWSTR class_name, LPCWSTR window_name);

COMPAT_END_C
