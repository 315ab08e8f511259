// Timers and their deferred procedure calls. One thread of the process watches the set timers on
// compat's clock (GetTickCount64, so COMPAT_CLOCK_SCALE and a test's virtual clock move them as
// they move the rest of the process) and runs the DPC of each one that expires. It checks the
// clock at least every few milliseconds of the machine's time while a timer is set, since a
// virtual clock can jump without telling anyone.
#include "kernel_state.h"

#include <sysinfoapi.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>

namespace {

constexpr std::uint64_t longest_nap_ms = 20;

constexpr std::uint64_t never = UINT64_MAX;

struct timer_queue_s {
  std::mutex lock;
  std::condition_variable changed;
  std::multimap<std::uint64_t, PKTIMER> set;  // by due tick
  int running = 0;                            // DPCs taken off the queue and not yet finished
  bool started = false;
  // When the thread looks at the set next (a tick; never while the set is empty): a timer due
  // later needs no wake-up, so a driver that sets and cancels a timer per request costs the
  // thread nothing.
  std::uint64_t next_look = never;
};

// Never destroyed: the thread may still wait while the process exits.
timer_queue_s &queue() {
  static auto *state = new timer_queue_s;
  return *state;
}

// With the lock held: takes the timer out of the set; false when it was not in it.
bool unlink(timer_queue_s &q, PKTIMER timer) {
  if (!timer->Header.Reserved[0]) return false;
  auto [first, last] = q.set.equal_range(timer->DueTime.QuadPart);
  for (auto at = first; at != last; ++at) {
    if (at->second == timer) {
      q.set.erase(at);
      break;
    }
  }
  timer->Header.Reserved[0] = 0;
  return true;
}

void run_timers() {
  timer_queue_s &q = queue();
  std::unique_lock<std::mutex> guard(q.lock);
  for (;;) {
    if (q.set.empty()) {
      q.next_look = never;
      q.changed.wait(guard);
      continue;
    }
    const std::uint64_t now = GetTickCount64();
    auto first = q.set.begin();
    if (first->first > now) {
      const std::uint64_t left = std::min(first->first - now, longest_nap_ms);
      q.next_look = now + left;
      q.changed.wait_for(guard, std::chrono::milliseconds(left));
      continue;
    }
    PKTIMER timer = first->second;
    q.set.erase(first);
    timer->Header.Reserved[0] = 0;
    timer->Header.SignalState = 1;
    PKDPC dpc = timer->Dpc;
    if (!dpc) continue;
    ++q.running;
    guard.unlock();
    dpc->DeferredRoutine(dpc, dpc->DeferredContext, dpc->SystemArgument1, dpc->SystemArgument2);
    guard.lock();
    --q.running;
    q.changed.notify_all();
  }
}

}  // namespace

extern "C" void NTAPI KeInitializeDpc(PRKDPC dpc, PKDEFERRED_ROUTINE routine, PVOID context) {
  memset(dpc, 0, sizeof *dpc);
  dpc->Type = 0x13;  // DpcObject
  dpc->DeferredRoutine = routine;
  dpc->DeferredContext = context;
}

extern "C" void NTAPI KeInitializeTimer(PKTIMER timer) {
  std::lock_guard<std::mutex> guard(queue().lock);
  memset(timer, 0, sizeof *timer);
  timer->Header.Type = 8;  // TimerNotificationObject
}

extern "C" BOOLEAN NTAPI KeSetTimer(PKTIMER timer, LARGE_INTEGER due, PKDPC dpc) {
  timer_queue_s &q = queue();
  const LONGLONG units = due.QuadPart < 0 ? -due.QuadPart : due.QuadPart;
  std::lock_guard<std::mutex> guard(q.lock);
  const bool was_set = unlink(q, timer);
  timer->Dpc = dpc;
  timer->Header.SignalState = 0;
  timer->DueTime.QuadPart = GetTickCount64() + static_cast<std::uint64_t>(units / 10000);
  timer->Header.Reserved[0] = 1;  // in the set
  q.set.emplace(timer->DueTime.QuadPart, timer);
  if (!q.started) {
    q.started = true;
    std::thread(run_timers).detach();
  }
  if (timer->DueTime.QuadPart < q.next_look) q.changed.notify_all();
  return was_set ? TRUE : FALSE;
}

extern "C" BOOLEAN NTAPI KeCancelTimer(PKTIMER timer) {
  std::lock_guard<std::mutex> guard(queue().lock);
  return unlink(queue(), timer) ? TRUE : FALSE;
}

extern "C" BOOLEAN NTAPI KeReadStateTimer(PKTIMER timer) {
  std::lock_guard<std::mutex> guard(queue().lock);
  return timer->Header.SignalState ? TRUE : FALSE;
}

extern "C" void NTAPI KeFlushQueuedDpcs(void) {
  timer_queue_s &q = queue();
  std::unique_lock<std::mutex> guard(q.lock);
  q.changed.wait(guard, [&q] { return q.running == 0; });
}
