/* System information and time. */
#pragma once
#include <minwindef.h>

COMPAT_BEGIN_C
/* Milliseconds since an arbitrary start, from a monotonic clock; the 32-bit form wraps. */
DWORD WINAPI GetTickCount(void);
ULONGLONG WINAPI GetTickCount64(void);
COMPAT_END_C
