// Library-wide state of the COM server: its module handle and the count of live objects and
// server locks that decides whether COM may unload it.
#pragma once

#include <windows.h>

#include <string>

namespace platform::vcam::module_state {

void set_module(HMODULE module);

// Every filter, pin, enumerator and class factory counts itself while alive.
void object_created();
void object_destroyed();
void lock_server(bool lock);
bool can_unload();

// Full path of this library (at most MAX_PATH characters); empty when unknown.
std::u16string dll_path();

}  // namespace platform::vcam::module_state
