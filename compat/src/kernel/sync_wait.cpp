// Waiting on kernel objects: one lock and one condition for the whole process. Objects that
// another process can change are looked at again every few milliseconds.
#include "kernel/handles.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

std::condition_variable &wait_condition() {
  static auto *condition = new std::condition_variable;
  return *condition;
}

constexpr uint64_t poll_interval_ms = 2;

using objects = std::vector<std::shared_ptr<compat::kernel_object>>;

// One attempt, with the wait lock held. Returns the wait result or WAIT_TIMEOUT when nothing
// could be taken.
DWORD try_take(const objects &list, bool wait_all) {
  if (!wait_all) {
    for (size_t i = 0; i < list.size(); ++i) {
      compat::acquire_result r = list[i]->acquire();
      if (r == compat::acquire_result::signalled) return WAIT_OBJECT_0 + static_cast<DWORD>(i);
      if (r == compat::acquire_result::abandoned) return WAIT_ABANDONED_0 + static_cast<DWORD>(i);
    }
    return WAIT_TIMEOUT;
  }
  // All at once, or none: what was taken is given back when one is busy.
  bool abandoned = false;
  for (size_t i = 0; i < list.size(); ++i) {
    compat::acquire_result r = list[i]->acquire();
    if (r == compat::acquire_result::busy) {
      while (i-- > 0) list[i]->undo_acquire();
      return WAIT_TIMEOUT;
    }
    abandoned = abandoned || r == compat::acquire_result::abandoned;
  }
  return abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
}

DWORD wait_for(const HANDLE *handles, DWORD count, bool wait_all, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  objects list;
  bool polling = false;
  for (DWORD i = 0; i < count; ++i) {
    auto object = compat::lookup_handle(handles[i]);
    if (!object || !object->waitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    polling = polling || object->needs_polling();
    list.push_back(std::move(object));
  }
  if (wait_all) {
    // The same object twice cannot be taken "all at once".
    objects sorted = list;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
  }
  const uint64_t start = compat::monotonic_ms();
  std::unique_lock<std::mutex> lock(compat::wait_lock());
  for (;;) {
    DWORD result = try_take(list, wait_all);
    if (result != WAIT_TIMEOUT) return result;
    uint64_t now = compat::monotonic_ms();
    uint64_t elapsed = now - start;
    if (milliseconds != INFINITE && elapsed >= milliseconds) return WAIT_TIMEOUT;
    uint64_t left = milliseconds == INFINITE ? UINT64_MAX : milliseconds - elapsed;
    if (polling) left = std::min(left, poll_interval_ms);
    if (left == UINT64_MAX) {
      wait_condition().wait(lock);
    } else {
      wait_condition().wait_for(lock, std::chrono::milliseconds(left));
    }
  }
}

}  // namespace

namespace compat {

std::mutex &wait_lock() {
  static auto *lock = new std::mutex;
  return *lock;
}

void notify_waiters() { wait_condition().notify_all(); }

void wait_for_change(std::unique_lock<std::mutex> &lock) { wait_condition().wait(lock); }

uint64_t monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

}  // namespace compat

extern "C" DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  return wait_for(&object, 1, false, milliseconds);
}

extern "C" DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE *objects, BOOL wait_all, DWORD milliseconds) {
  return wait_for(objects, count, wait_all != FALSE, milliseconds);
}
