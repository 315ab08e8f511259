// Events, manual and auto reset.
#include "kernel/handles.h"

namespace {

// Implements events as one flag that SetEvent and ResetEvent write and waits take through
// acquire(). A manual event stays set until it is reset, while an auto event is cleared by the
// acquire that succeeds. Signals are not counted: two SetEvent calls with no wait between them let
// one wait through on an auto event.
class event_object : public compat::kernel_object {
 public:
  event_object(bool manual, bool state) : kernel_object(compat::object_kind::event), manual_(manual), state_(state) {}
  bool waitable() const override { return true; }
  compat::acquire_result acquire() override {
    if (!state_) return compat::acquire_result::busy;
    if (!manual_) state_ = false;
    return compat::acquire_result::signalled;
  }
  // Puts back what acquire() took; a manual event was never cleared, so it needs nothing.
  void undo_acquire() override {
    if (!manual_) state_ = true;
  }
  void set(bool state) {
    {
      std::lock_guard<std::mutex> guard(compat::wait_lock());
      state_ = state;
    }
    // Clearing the flag can't let a wait succeed, so only setting it wakes the waiters.
    if (state) compat::notify_waiters();
  }

 private:
  bool manual_;
  bool state_;  // guarded by wait_lock()
};

HANDLE create_event(BOOL manual, BOOL initial, bool named) {
  // Refused, so that no caller believes it shares an event with another process; an empty name
  // counts as none.
  if (named) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  HANDLE handle = compat::insert_handle(std::make_shared<event_object>(manual != FALSE, initial != FALSE));
  SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL set_state(HANDLE handle, bool state) {
  auto event = compat::lookup_handle_as<event_object>(handle, compat::object_kind::event);
  if (!event) return FALSE;
  event->set(state);
  return TRUE;
}

}  // namespace

extern "C" HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCSTR name) {
  return create_event(manual_reset, initial_state, name && *name);
}

extern "C" HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCWSTR name) {
  return create_event(manual_reset, initial_state, name && *name);
}

extern "C" BOOL WINAPI SetEvent(HANDLE event) { return set_state(event, true); }
extern "C" BOOL WINAPI ResetEvent(HANDLE event) { return set_state(event, false); }
