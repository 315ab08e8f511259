// Tick counts and sleeping.
#include "kernel/handles.h"
#include "kernel/virtual_clock.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The virtual clock's time while a test has switched it on, else the machine's.
uint64_t tick_ms() {
  uint64_t now = 0;
  return compat::virtual_clock_now(now) ? now : compat::monotonic_ms();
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
  timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}
