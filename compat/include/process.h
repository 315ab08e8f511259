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
/* Starts program with the argument vector argv (argv[0] first, NULL-terminated), which the child
   receives unchanged. _P_WAIT: waits and returns the child's exit code; _P_NOWAIT: returns its
   process handle. -1 with errno set when it cannot start. */
#define _P_WAIT 0
#define _P_NOWAIT 1
intptr_t __cdecl _spawnv(int mode, const char *program, const char *const *argv);
COMPAT_END_C
