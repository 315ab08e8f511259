// Events and interlocked counters. Every event shares one condition variable: waits are few and
// short-lived, and a waiter re-checks its own event's state under the kernel lock.
#include "kernel_state.h"

#include <atomic>
#include <chrono>
#include <condition_variable>

namespace {

// Keeps each event's signal state in the event itself and reads or changes it under kernel_lock(),
// the mutex a waiter gives up while it sleeps. A set therefore wakes the waiters of other events
// too, and they find their own state still zero and sleep on. The interlocked counters stand apart
// and need no lock.
std::condition_variable &event_changed() {
  static auto *changed = new std::condition_variable;
  return *changed;
}

}  // namespace

extern "C" void NTAPI KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state) {
  std::lock_guard<std::mutex> guard(compat::kernel::kernel_lock());
  event->Header.Type = static_cast<UCHAR>(type);
  event->Header.SignalState = state ? 1 : 0;
  event->Header.WaitListHead.Flink = event->Header.WaitListHead.Blink = &event->Header.WaitListHead;
}

extern "C" LONG NTAPI KeSetEvent(PRKEVENT event, KPRIORITY, BOOLEAN) {
  std::lock_guard<std::mutex> guard(compat::kernel::kernel_lock());
  LONG previous = event->Header.SignalState;
  event->Header.SignalState = 1;
  event_changed().notify_all();
  return previous;
}

extern "C" void NTAPI KeClearEvent(PRKEVENT event) {
  std::lock_guard<std::mutex> guard(compat::kernel::kernel_lock());
  event->Header.SignalState = 0;
}

extern "C" LONG NTAPI KeReadStateEvent(PRKEVENT event) {
  std::lock_guard<std::mutex> guard(compat::kernel::kernel_lock());
  return event->Header.SignalState;
}

extern "C" NTSTATUS NTAPI KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN,
                                                PLARGE_INTEGER timeout) {
  auto *event = static_cast<PRKEVENT>(object);
  std::unique_lock<std::mutex> guard(compat::kernel::kernel_lock());
  auto signalled = [event] { return event->Header.SignalState != 0; };
  if (timeout) {
    // Relative time-outs are negative, in 100 ns units; absolute ones are taken as relative too.
    LONGLONG ticks = timeout->QuadPart < 0 ? -timeout->QuadPart : timeout->QuadPart;
    // Ten ticks make a microsecond, so -10000000 waits one second. Zero, or fewer than ten ticks,
    // just polls: the predicate is still tested, and an event already set counts as success.
    if (!event_changed().wait_for(guard, std::chrono::microseconds(ticks / 10), signalled))
      return 0x102;  // STATUS_TIMEOUT
  } else {
    event_changed().wait(guard, signalled);
  }
  // Still under the lock, so one set of a synchronization event releases one waiter; the others
  // woken with it see zero again. Other types stay signalled until KeClearEvent.
  if (event->Header.Type == SynchronizationEvent) event->Header.SignalState = 0;
  return STATUS_SUCCESS;
}

extern "C" LONG NTAPI InterlockedIncrement(LONG volatile *addend) {
  // Returns the new value, not the old one.
  return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST);
}

extern "C" LONG NTAPI InterlockedDecrement(LONG volatile *addend) {
  return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST);
}

extern "C" KIRQL NTAPI KeGetCurrentIrql(void) { return PASSIVE_LEVEL; }
