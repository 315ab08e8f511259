/* compat's process bookkeeping, for code that starts compat programs without the platform's
   process calls (QProcess, posix_spawn). Not platform calls. */
#pragma once
#include <minwindef.h>

COMPAT_BEGIN_C

/* A compat program's full 32-bit exit code, which the host's exit status cuts to 8 bits: every
   compat process reports it under the machine root when it ends (exit(), return from main or
   ExitProcess). Takes the report of the ended process pid (the report is removed) and returns 1,
   or returns 0 when there is none: the program was no compat program, or it was killed by a
   signal, which the platform's callers read as STATUS_ACCESS_VIOLATION. */
int compat_take_exit_code(DWORD pid, DWORD *code);

COMPAT_END_C
