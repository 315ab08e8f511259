/* The main stage's watchdog: a second thread that ends a burn whose transfers stop making
   progress. The flow stamps the tick before every transfer; when more than 90 s pass after the
   last stamp, the watchdog sends error 108 and ends. The flow stops it by storing the tick value 1
   and waits until the watchdog has set its exit flag.

   The tick ("prv_tick", 8 bytes) and the exit flag ("prv_exit", 4 bytes) are data items of the
   flow's list; both are read and written as single atomic values, so the watchdog never sees
   half of a 64-bit tick. */
#pragma once

#include "dorvat_para.h"

#include <stdint.h>

#define WATCHDOG_TIMEOUT_MS 90000u
#define WATCHDOG_PERIOD_MS 1000u
#define WATCHDOG_STACK 0x10000u
#define WATCHDOG_TICK_NONE 0u /* nothing sent yet: nothing is measured */
#define WATCHDOG_TICK_STOP 1u /* the flow asks the watchdog to end */

/* The tick and exit blocks of one flow, as atomic values. */
void watchdog_tick_store(void *tick, uint64_t value);
uint64_t watchdog_tick_load(const void *tick);
void watchdog_exit_store(void *exit_flag, uint32_t value);
uint32_t watchdog_exit_load(const void *exit_flag);

/* The watchdog's loop over explicit blocks: returns after the stop request (exit flag 1, "Exited!")
   or after the time-out (error 108 with copy, exit flag 1, "Time out!"). One check per second on
   GetTickCount64 and Sleep. */
void watchdog_loop(dorvat_thread_para *copy, void *tick, void *exit_flag);
