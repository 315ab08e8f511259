// Tick counts and sleeping.
#include "kernel/handles.h"
#include "kernel/virtual_clock.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// A test can run a whole tree of processes faster than the machine: with COMPAT_CLOCK_SCALE=N in
// a process's environment (2 to 1000), its tick count runs N times as fast and Sleep waits 1/N of
// the time asked. Each process counts from its own start. Waits with a time-out on objects keep
// the machine's clock.
uint64_t clock_scale() {
  static const uint64_t scale = [] {
    const char *text = getenv("COMPAT_CLOCK_SCALE");
    const long value = text ? strtol(text, nullptr, 10) : 1;
    return static_cast<uint64_t>(value >= 2 && value <= 1000 ? value : 1);
  }();
  return scale;
}

uint64_t machine_ms() {
  static const uint64_t origin = compat::monotonic_ms();
  const uint64_t scale = clock_scale();
  return scale == 1 ? compat::monotonic_ms() : origin + (compat::monotonic_ms() - origin) * scale;
}

// The virtual clock's time while a test has switched it on, else the (scaled) machine's.
uint64_t tick_ms() {
  uint64_t now = 0;
  return compat::virtual_clock_now(now) ? now : machine_ms();
}

}  // namespace

extern "C" DWORD WINAPI GetTickCount(void) { return static_cast<DWORD>(tick_ms()); }

extern "C" ULONGLONG WINAPI GetTickCount64(void) { return tick_ms(); }

extern "C" void WINAPI Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  if (compat::virtual_clock_sleep(milliseconds)) return;
  if (milliseconds == INFINITE) {
    for (;;) pause();
  }
  const uint64_t scale = clock_scale();
  if (scale > 1) milliseconds = static_cast<DWORD>((milliseconds + scale - 1) / scale);
  timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}
