// The virtual clock behind GetTickCount, GetTickCount64 and Sleep (compat/virtual_clock.h).
#include "kernel/virtual_clock.h"

#include <compat/virtual_clock.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

namespace {

// Keeps a process-wide clock that moves only when told to. Sleepers record a deadline in the
// shared state and wait on its condition; the control functions change time or mode under the same
// lock and wake them to look again. In auto mode the sleepers themselves can move time on.
constexpr uint64_t never = UINT64_MAX;

struct clock_state {
  std::mutex lock;
  std::condition_variable changed;
  std::atomic<bool> on{false};
  std::atomic<uint64_t> now{0};
  uint32_t auto_sleepers = 0;
  std::multiset<uint64_t> deadlines;  // one per thread waiting in Sleep
  uint64_t sleeps = 0;
};

// Never destroyed: threads may still sleep while the process exits.
clock_state &state() {
  static clock_state *clock = new clock_state;
  return *clock;
}

// With the lock held: in auto mode, when enough threads sleep, jump to the earliest deadline.
void maybe_jump(clock_state &clock) {
  if (clock.auto_sleepers == 0 || clock.deadlines.size() < clock.auto_sleepers) return;
  uint64_t earliest = *clock.deadlines.begin();
  // A deadline already reached belongs to a sleeper that has not left yet, so time stands still
  // until its entry is erased. With auto_sleepers 2, now 100 and deadlines 150 and 200, the clock
  // jumps to 150.
  if (earliest == never || earliest <= clock.now.load()) return;
  clock.now.store(earliest);
  clock.changed.notify_all();
}

}  // namespace

namespace compat {

bool virtual_clock_now(uint64_t &now) {
  clock_state &clock = state();
  if (!clock.on.load()) return false;
  now = clock.now.load();
  return true;
}

bool virtual_clock_sleep(uint32_t milliseconds) {
  clock_state &clock = state();
  if (!clock.on.load()) return false;
  std::unique_lock<std::mutex> guard(clock.lock);
  // Checked again because compat_clock_real may have switched the clock off before the lock was
  // taken.
  if (!clock.on.load()) return false;
  const uint64_t start = clock.now.load();
  // A sum past UINT64_MAX becomes never instead of wrapping to a time already past.
  const uint64_t deadline = milliseconds == INFINITE || never - start < milliseconds ? never : start + milliseconds;
  auto entry = clock.deadlines.insert(deadline);
  ++clock.sleeps;
  clock.changed.notify_all();
  while (clock.on.load() && clock.now.load() < deadline) {
    maybe_jump(clock);
    // The notify in maybe_jump cannot wake this thread, which is not waiting yet, so its own
    // deadline is checked first.
    if (clock.now.load() >= deadline) break;
    clock.changed.wait(guard);
  }
  clock.deadlines.erase(entry);
  // Removing a reached deadline may allow the next jump, so the others must look again.
  clock.changed.notify_all();
  return true;
}

}  // namespace compat

extern "C" void compat_clock_virtual(ULONGLONG start_ms) {
  clock_state &clock = state();
  std::lock_guard<std::mutex> guard(clock.lock);
  clock.now.store(start_ms);
  clock.auto_sleepers = 0;
  clock.sleeps = 0;
  clock.on.store(true);
  clock.changed.notify_all();
}

extern "C" void compat_clock_real(void) {
  clock_state &clock = state();
  std::lock_guard<std::mutex> guard(clock.lock);
  // Sleepers see this once woken and return, whatever time was left.
  clock.on.store(false);
  clock.auto_sleepers = 0;
  clock.changed.notify_all();
}

extern "C" int compat_clock_is_virtual(void) { return state().on.load() ? 1 : 0; }

extern "C" void compat_clock_advance(ULONGLONG ms) {
  clock_state &clock = state();
  std::lock_guard<std::mutex> guard(clock.lock);
  clock.now.store(clock.now.load() + ms);
  clock.changed.notify_all();
}

extern "C" void compat_clock_auto(DWORD sleepers) {
  clock_state &clock = state();
  std::lock_guard<std::mutex> guard(clock.lock);
  clock.auto_sleepers = sleepers;
  // Enough threads may be asleep already, so the jump is tried at once.
  maybe_jump(clock);
  clock.changed.notify_all();
}

extern "C" DWORD compat_clock_sleepers(void) {
  clock_state &clock = state();
  std::lock_guard<std::mutex> guard(clock.lock);
  return static_cast<DWORD>(clock.deadlines.size());
}

extern "C" ULONGLONG compat_clock_sleeps(void) {
  clock_state &clock = state();
  std::lock_guard<std::mutex> guard(clock.lock);
  return clock.sleeps;
}
