#include "module_state.h"

#include <atomic>

namespace platform::vcam::module_state {

namespace {

std::atomic<HMODULE> kept_module{nullptr};
std::atomic<long> live_objects{0};
std::atomic<long> server_locks{0};

}  // namespace

void set_module(HMODULE module) { kept_module.store(module); }

void object_created() { ++live_objects; }
void object_destroyed() { --live_objects; }

void lock_server(bool lock) {
  if (lock) {
    ++server_locks;
  } else {
    --server_locks;
  }
}

bool can_unload() { return live_objects.load() == 0 && server_locks.load() == 0; }

std::u16string dll_path() {
  HMODULE module = kept_module.load();
  // A loader that does not call DllMain leaves no handle behind; the library is then found by
  // its own file name among the loaded modules.
  if (!module) module = GetModuleHandleW(u"Lensveil64.dll");
  if (!module) return {};
  WCHAR path[MAX_PATH + 1] = {};
  DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::u16string(path, length);
}

}  // namespace platform::vcam::module_state
