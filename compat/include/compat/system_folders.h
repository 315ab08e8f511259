/* The platform's system folders, on the system drive C: (kept under the machine root and
   created when first asked for): "C:\Windows", "C:\Windows\System32" and the temporary folder
   "C:\Windows\Temp\". Each call gives the path's length, or the size needed (with the
   terminator) when the buffer is too small, or 0 when the folder cannot be created. A machine
   whose current-version key (HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion) has the value
   SystemRoot has its Windows folder there instead, and the other two folders in it. */
#pragma once
#include <minwindef.h>

COMPAT_BEGIN_C
UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size);
UINT WINAPI GetWindowsDirectoryW(LPWSTR buffer, UINT size);
UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size);
UINT WINAPI GetSystemDirectoryW(LPWSTR buffer, UINT size);
/* The temporary folder ends with a backslash. */
DWORD WINAPI GetTempPathA(DWORD size, LPSTR buffer);
DWORD WINAPI GetTempPathW(DWORD size, LPWSTR buffer);
COMPAT_END_C
