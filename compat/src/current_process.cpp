// The calling process's pseudo-handle.
#include "internal.h"

#include <compat/process_extras.h>

extern "C" HANDLE WINAPI GetCurrentProcess(void) { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }
