/* A virtual clock for tests of code that waits in seconds. Switched on, it takes the place of
   the machine's clock for this process: GetTickCount and GetTickCount64 read it, and Sleep waits
   until the virtual time has reached the sleeper's deadline instead of waiting in real time.
   The time moves only when a test advances it, or, in auto mode, when the given number of threads
   are all waiting in Sleep: then it jumps to the earliest of their deadlines. So a flow that
   waits 90 seconds finishes at once, and a flow that is busy (not sleeping) sees no time pass.
   Waits with a time-out on objects (WaitForSingleObject) keep the machine's clock. */
#pragma once
#include <minwindef.h>

COMPAT_BEGIN_C

/* Switches to the virtual clock at start_ms (manual mode, no auto advance). */
void compat_clock_virtual(ULONGLONG start_ms);
/* Back to the machine's clock; threads waiting in Sleep return at once. */
void compat_clock_real(void);
/* Non-zero while the virtual clock is on. */
int compat_clock_is_virtual(void);
/* Moves the virtual time forward; sleepers whose deadline has come return. */
void compat_clock_advance(ULONGLONG ms);
/* Auto mode: whenever `sleepers` threads wait in Sleep at once, the time jumps to the earliest
   deadline among them. 0 turns auto mode off. */
void compat_clock_auto(DWORD sleepers);
/* Threads now waiting in Sleep on the virtual clock. */
DWORD compat_clock_sleepers(void);
/* Number of Sleep calls that have waited on the virtual clock since it was switched on. */
ULONGLONG compat_clock_sleeps(void);

COMPAT_END_C
