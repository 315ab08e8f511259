/* The per-thread last-error code. */
#pragma once
#include <minwindef.h>

COMPAT_BEGIN_C
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD code);
COMPAT_END_C
