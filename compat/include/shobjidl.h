/* Shell: the process's explicit application user model id, the identity under which the task
   bar groups the process's windows. Exported by shell32.dll. */
#pragma once
#include <minwindef.h>

COMPAT_BEGIN_C

/* E_INVALIDARG for a null or empty id or one longer than 128 characters. */
HRESULT WINAPI SetCurrentProcessExplicitAppUserModelID(LPCWSTR app_id);
/* The id in memory from CoTaskMemAlloc (the caller frees it with CoTaskMemFree); E_FAIL when
   the process has not set one. */
HRESULT WINAPI GetCurrentProcessExplicitAppUserModelID(LPWSTR *app_id);

COMPAT_END_C
