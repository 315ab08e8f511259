// The process-wide table of 32-bit object handles (compat/object_handles.h).
#include "internal.h"

#include <compat/object_handles.h>

#include <mutex>
#include <unordered_map>

namespace {

// Hands out 32-bit numbers in place of pointers: registering stores an object with a kind the
// caller chooses, and resolving or releasing gives the pointer back only when number and kind both
// match. The calls share one map behind one mutex. The table never reads or frees the objects, so
// their lifetime stays with the callers.
struct handle_entry {
  void *object;
  uint32_t kind;
};

struct handle_table {
  std::mutex lock;
  std::unordered_map<uint32_t, handle_entry> entries;
  uint32_t next = 1;
};

handle_table &table() {
  static handle_table *instance = new handle_table;  // lives until the process ends
  return *instance;
}

}  // namespace

extern "C" uint32_t compat_handle_register(void *object, uint32_t kind) {
  if (object == nullptr) return 0;
  handle_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  // next wraps to 0 after 0xFFFFFFFF was handed out and then stays there. A value is thus never
  // used twice, and a stale handle can't name a newer object.
  if (t.next == 0) return 0;  // every value was handed out once
  uint32_t handle = t.next++;
  t.entries.emplace(handle, handle_entry{object, kind});
  return handle;
}

extern "C" void *compat_handle_resolve(uint32_t handle, uint32_t kind) {
  if (handle == 0) return nullptr;
  handle_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto found = t.entries.find(handle);
  if (found == t.entries.end() || found->second.kind != kind) return nullptr;
  return found->second.object;
}

extern "C" uint32_t compat_handle_kind(uint32_t handle) {
  if (handle == 0) return 0;
  handle_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto found = t.entries.find(handle);
  return found == t.entries.end() ? 0 : found->second.kind;
}

extern "C" void *compat_handle_release(uint32_t handle, uint32_t kind) {
  if (handle == 0) return nullptr;
  handle_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto found = t.entries.find(handle);
  if (found == t.entries.end() || found->second.kind != kind) return nullptr;
  void *object = found->second.object;
  // Erased under the same lock as the lookup, so of two racing releases one gets the pointer and
  // the other nullptr.
  t.entries.erase(found);
  return object;
}

extern "C" uint32_t compat_handle_count(void) {
  handle_table &t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  return static_cast<uint32_t>(t.entries.size());
}
