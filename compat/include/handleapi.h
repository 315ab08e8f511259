/* Kernel object handles. */
#pragma once
#include <minwindef.h>

COMPAT_BEGIN_C
BOOL WINAPI CloseHandle(HANDLE object);
COMPAT_END_C
