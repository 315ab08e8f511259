/* Process pseudo-handles. Belongs in processthreadsapi.h; sits here until it is folded in. */
#pragma once
#include <minwindef.h>

COMPAT_BEGIN_C

/* The calling process, as the constant pseudo-handle the platform gives ((HANDLE)-1). Calls that
   accept it (MiniDumpWriteDump) act on the calling process; it needs no CloseHandle. */
HANDLE WINAPI GetCurrentProcess(void);

COMPAT_END_C
