/* Processes and threads. */
#pragma once
#include <minwindef.h>

COMPAT_BEGIN_C
/* Identifiers are the host's: the process id and the kernel thread id (gettid). */
DWORD WINAPI GetCurrentProcessId(void);
DWORD WINAPI GetCurrentThreadId(void);
COMPAT_END_C
