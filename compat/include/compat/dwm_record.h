/* What programs asked the window manager for, for tests that look at a program's windows. Not
   a platform call. */
#pragma once
#include <minwindef.h>

COMPAT_BEGIN_C
/* The last value this process set for the attribute of that window (by the handle as the
   program passed it); FALSE when it set none. */
BOOL compat_dwm_window_attribute(HWND hwnd, DWORD attribute, DWORD *value);
COMPAT_END_C
