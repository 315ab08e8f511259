/* Processes and threads. */
#pragma once
#include <minwindef.h>

COMPAT_BEGIN_C

/* Identifiers are the host's: the process id and the kernel thread id (gettid). */
DWORD WINAPI GetCurrentProcessId(void);
DWORD WINAPI GetCurrentThreadId(void);
/* The calling process as the platform's constant pseudo-handle ((HANDLE)-1); it needs no
   CloseHandle. */
HANDLE WINAPI GetCurrentProcess(void);

#ifndef STILL_ACTIVE
#define STILL_ACTIVE 259u
#endif
#ifndef STATUS_ACCESS_VIOLATION
#define STATUS_ACCESS_VIOLATION ((DWORD)0xC0000005u)
#endif

#define CREATE_SUSPENDED 0x00000004u
#define CREATE_NEW_CONSOLE 0x00000010u
#define CREATE_UNICODE_ENVIRONMENT 0x00000400u
#define CREATE_NO_WINDOW 0x08000000u
#define DETACHED_PROCESS 0x00000008u

#define STARTF_USESHOWWINDOW 0x00000001u
#define STARTF_USESTDHANDLES 0x00000100u

typedef struct _STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput, hStdOutput, hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;

typedef struct _STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput, hStdOutput, hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

#ifdef __cplusplus
static_assert(sizeof(STARTUPINFOA) == (sizeof(void *) == 8 ? 104 : 68), "STARTUPINFOA layout");
static_assert(sizeof(STARTUPINFOW) == sizeof(STARTUPINFOA), "STARTUPINFOW layout");
static_assert(sizeof(PROCESS_INFORMATION) == (sizeof(void *) == 8 ? 24 : 16), "PROCESS_INFORMATION layout");
#endif

/* The command line is split into the child's argument vector once, by the platform's quoting
   rules; no shell sees it. The environment block and creation flags other than those above are
   not offered. The primary-thread handle waits like the process handle. */
BOOL WINAPI CreateProcessA(LPCSTR application, LPSTR command_line, LPSECURITY_ATTRIBUTES process_security,
                           LPSECURITY_ATTRIBUTES thread_security, BOOL inherit_handles, DWORD flags, LPVOID environment,
                           LPCSTR current_directory, LPSTARTUPINFOA startup, LPPROCESS_INFORMATION info);
BOOL WINAPI CreateProcessW(LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES process_security,
                           LPSECURITY_ATTRIBUTES thread_security, BOOL inherit_handles, DWORD flags, LPVOID environment,
                           LPCWSTR current_directory, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION info);
/* Returns a value above 31 on success, else ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
   ERROR_BAD_FORMAT or 0 (out of resources). */
UINT WINAPI WinExec(LPCSTR command_line, UINT show);

BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD code);
BOOL WINAPI TerminateProcess(HANDLE process, UINT code);
__attribute__((noreturn)) void WINAPI ExitProcess(UINT code);

typedef DWORD(WINAPI *PTHREAD_START_ROUTINE)(LPVOID parameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack_size, LPTHREAD_START_ROUTINE start,
                           LPVOID parameter, DWORD flags, LPDWORD thread_id);
BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD code);

COMPAT_END_C
