// What COM's source files share: the calling thread's apartment state and the in-process
// servers loaded for it.
#pragma once
#include <objbase.h>

namespace compat::com {

// True when the calling thread may use COM: it entered an apartment, or some thread of the
// process holds the multithreaded apartment (which then takes in every thread).
bool thread_may_call();

// Unloads the server modules that say they can go (DllCanUnloadNow gives S_OK); the last
// CoUninitialize of the process calls it.
void free_unused_servers();

}  // namespace compat::com
