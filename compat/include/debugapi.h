/* Debugger output. */
#pragma once
#include <minwindef.h>

COMPAT_BEGIN_C
void WINAPI OutputDebugStringA(LPCSTR text);
void WINAPI OutputDebugStringW(LPCWSTR text);
COMPAT_END_C
