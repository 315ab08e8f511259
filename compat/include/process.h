/* C runtime: threads. */
#pragma once
#include <minwindef.h>

COMPAT_BEGIN_C
/* _beginthread's handle closes itself when the thread ends; it returns (uintptr_t)-1 on failure.
   _beginthreadex returns a handle the caller closes, or 0 on failure. A stack size of 0 takes
   the default. */
uintptr_t __cdecl _beginthread(void(__cdecl *start)(void *), unsigned stack_size, void *argument);
uintptr_t __cdecl _beginthreadex(void *security, unsigned stack_size, unsigned(__stdcall *start)(void *),
                                 void *argument, unsigned flags, unsigned *thread_id);
__attribute__((noreturn)) void __cdecl _endthreadex(unsigned code);
COMPAT_END_C
