/* COM. */
#pragma once
#include <minwindef.h>
#include <winerror.h>
#include <combaseapi.h>
#include <objidl.h>

#ifdef __cplusplus
WINOLEAPI CoInitialize(LPVOID pvReserved);
#endif
