// Kernel objects behind handles, and the wait machinery they share.
#pragma once
#include "internal.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace compat {

enum class object_kind { file, device, event, mutex, thread, process, mapping, find };

enum class acquire_result { busy, signalled, abandoned };

class kernel_object {
 public:
  explicit kernel_object(object_kind kind) : kind_(kind) {}
  virtual ~kernel_object() = default;
  kernel_object(const kernel_object &) = delete;
  kernel_object &operator=(const kernel_object &) = delete;

  object_kind kind() const { return kind_; }

  // Waiting: the calls below run with wait_lock() held.
  virtual bool waitable() const { return false; }
  // Takes the object for the calling thread when it is signalled (an auto-reset event resets,
  // a mutex becomes owned).
  virtual acquire_result acquire() { return acquire_result::busy; }
  // Gives back what acquire took, for a wait on all objects that could not take every one.
  virtual void undo_acquire() {}
  // True when the state can change without a notify_waiters() from this process (another
  // process holds it), so waiters look again every few milliseconds.
  virtual bool needs_polling() const { return false; }

 private:
  object_kind kind_;
};

// Adds an object to this process's handle table. Handle values are multiples of 4, counted
// upwards and never handed out twice, so a stale handle never names a newer object.
HANDLE insert_handle(std::shared_ptr<kernel_object> object);

// The object behind a handle, or nullptr after SetLastError(ERROR_INVALID_HANDLE).
std::shared_ptr<kernel_object> lookup_handle(HANDLE handle);

template <class T>
std::shared_ptr<T> lookup_handle_as(HANDLE handle, object_kind kind) {
  std::shared_ptr<kernel_object> object = lookup_handle(handle);
  if (!object) return nullptr;
  if (object->kind() != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return std::static_pointer_cast<T>(object);
}

// Removes a handle; false after SetLastError(ERROR_INVALID_HANDLE) when it is unknown or of
// another kind than `kind` (any kind when kind is null).
bool remove_handle(HANDLE handle, const object_kind *kind = nullptr);

// Every state change that may end a wait happens under this lock and is followed by
// notify_waiters().
std::mutex &wait_lock();
void notify_waiters();
// Waits (with wait_lock() held through `lock`) until some state change is notified.
void wait_for_change(std::unique_lock<std::mutex> &lock);

// Milliseconds on the monotonic clock.
uint64_t monotonic_ms();

}  // namespace compat
