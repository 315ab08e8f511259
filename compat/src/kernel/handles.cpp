// The process's handle table: one per process, since the whole suite shares this library.
#include "kernel/handles.h"

#include <map>

namespace {

// Guards the table and next_value.
std::mutex table_lock;
std::map<uintptr_t, std::shared_ptr<compat::kernel_object>> &table() {
  static auto *objects = new std::map<uintptr_t, std::shared_ptr<compat::kernel_object>>;
  return *objects;
}
// Starting at 4 keeps 0 free, since a null HANDLE means failure to callers. Handles run 4, 8, 12.
uintptr_t next_value = 4;

}  // namespace

namespace compat {

HANDLE insert_handle(std::shared_ptr<kernel_object> object) {
  std::lock_guard<std::mutex> guard(table_lock);
  uintptr_t value = next_value;
  next_value += 4;
  table().emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

// Returns a shared reference, so the object outlives a CloseHandle on another thread while the
// caller uses it. Success leaves the last error alone.
std::shared_ptr<kernel_object> lookup_handle(HANDLE handle) {
  {
    std::lock_guard<std::mutex> guard(table_lock);
    auto it = table().find(reinterpret_cast<uintptr_t>(handle));
    if (it != table().end()) return it->second;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

bool remove_handle(HANDLE handle, const object_kind *kind) {
  std::shared_ptr<kernel_object> doomed;  // released after the table lock
  {
    std::lock_guard<std::mutex> guard(table_lock);
    auto it = table().find(reinterpret_cast<uintptr_t>(handle));
    // A handle of the wrong kind stays in the table and fails like an unknown one.
    if (it != table().end() && (!kind || it->second->kind() == *kind)) {
      doomed = std::move(it->second);
      table().erase(it);
    }
  }
  if (!doomed) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

}  // namespace compat

// The lock is not recursive: body must not insert, look up or remove handles, or it deadlocks.
extern "C" void compat_with_handle_table_locked(void (*body)(void *), void *context) {
  std::lock_guard<std::mutex> guard(table_lock);
  body(context);
}

extern "C" BOOL WINAPI CloseHandle(HANDLE object) {
  // Find handles have their own closing call.
  std::shared_ptr<compat::kernel_object> found = compat::lookup_handle(object);
  if (!found || found->kind() == compat::object_kind::find) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Without this, the object could not be destroyed inside remove_handle, as found would still
  // hold it.
  found.reset();
  // Fails if another thread closed the handle since the lookup.
  return compat::remove_handle(object) ? TRUE : FALSE;
}
