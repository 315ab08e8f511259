// Tick counts and sleeping.
#include "kernel/handles.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

extern "C" DWORD WINAPI GetTickCount(void) { return static_cast<DWORD>(compat::monotonic_ms()); }

extern "C" ULONGLONG WINAPI GetTickCount64(void) { return compat::monotonic_ms(); }

extern "C" void WINAPI Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) pause();
  }
  timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}
