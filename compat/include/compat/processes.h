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

/* The start time of a running process (clock ticks since boot): with the pid it names the process
   for good, since a pid is reused. 0 when the process is gone, a zombie or already exiting: a
   process that has begun to exit counts as gone for every purpose (message delivery, waiting,
   finding it by name). */
unsigned long long compat_process_start_time(DWORD pid);

/* 1 when pid still names the process that started at `start` and it has not begun to exit. */
int compat_process_running(DWORD pid, unsigned long long start);

COMPAT_END_C

#ifdef __cplusplus
#include <cstdint>
#include <string_view>
namespace compat {
// The same rule for one thread of a process: 0 when the thread is gone or exiting.
uint64_t thread_start_time(DWORD pid, DWORD tid);
// The rule applied to the text of a /proc/<pid>/stat file.
uint64_t start_time_from_stat(std::string_view stat);
}  // namespace compat
#endif
