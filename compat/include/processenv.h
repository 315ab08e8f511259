/* Environment, command line and current folder. The narrow (A) forms take and give the host's
   own bytes (UTF-8); the wide forms are UTF-16. Variable names ignore letter case, as on the
   platform. */
#pragma once
#include <minwindef.h>

COMPAT_BEGIN_C

/* The value's length, or the size needed (with the terminator) when the buffer is too small;
   0 with ERROR_ENVVAR_NOT_FOUND when the variable is not set. */
DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
/* A NULL value removes the variable. */
BOOL WINAPI SetEnvironmentVariableA(LPCSTR name, LPCSTR value);
BOOL WINAPI SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);

/* The program path (in the platform's form) and its arguments, each quoted so that the
   platform's parsing gives it back. The text stays valid for the life of the process. */
LPSTR WINAPI GetCommandLineA(void);
LPWSTR WINAPI GetCommandLineW(void);

/* The current folder in the platform's form ("Z:\work", "C:\"): its length, or the size needed
   (with the terminator) when the buffer is too small. */
DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL WINAPI SetCurrentDirectoryA(LPCSTR path);

COMPAT_END_C
