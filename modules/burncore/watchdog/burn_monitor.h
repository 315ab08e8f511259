/* The watchdog as a main-stage flow runs it, over the data items of the flow's working copy,
   and the main-stage run flag through which a device program reports that it has finished. */
#pragma once

#include "dorvat_para.h"
#include "plug_cfg.h"

#include <stdint.h>

/* The watchdog thread's procedure (for _beginthread): watchdog_loop over the "prv_tick" and
   "prv_exit" items of the copy's list. Without them it sets what it finds of the exit flag and
   ends at once. */
void __cdecl start_monitor(void *copy);

/* The flow's side. begin: adds "prv_tick" (8 bytes) and "prv_exit" (4 bytes) to the copy's list
   where missing, sets both to 0 and starts start_monitor with a stack of 0x10000 bytes. stamp:
   stores the current GetTickCount64 (never one of the values 0 and 1) before a transfer. end:
   stores the stop value and waits, one check a second, until the watchdog has set its exit flag;
   only then may the flow free the list. Each: 0, or a line number (no list or no items; a thread
   that cannot start). */
int watchdog_begin(dorvat_thread_para *copy);
int watchdog_stamp(dorvat_thread_para *copy);
int watchdog_end(dorvat_thread_para *copy);
/* Sets "prv_tick" to 0: the watchdog waits for the next transfer before it measures again. */
void pom_clear_tick(dorvat_thread_para *para);

/* The main-stage run flag: 32 bytes at the plug record's pot_para_addr in device memory. */
#define POM_RUN_FLAG_LEN 32
#define POM_RUN_NO_REPORT 255 /* pot_type of a flag that no program has set yet */
#define POM_RUN_TARGET 1
#define POM_RUN_MODE 7

#pragma pack(push, 1)
typedef struct pom_run_flag {
    uint32_t magic;     /* must equal pot_para_magic */
    uint16_t pot_type;  /* POM_RUN_NO_REPORT until a program reports */
    uint16_t flag;      /* 1: finished */
    uint8_t result[24]; /* what the program leaves for the flows */
} pom_run_flag;
#pragma pack(pop)
static_assert(sizeof(pom_run_flag) == POM_RUN_FLAG_LEN, "run flag of 32 bytes");

/* Reads the flag into rec; success when magic matches, flag is 1 and pot_type is not 255. */
int pom_check_run_flag(const plug_para_t *plug, burn_dev *dev, pom_run_flag *rec);
/* The same read for a wait on the flag, which must tell a device that did not answer from a
   program that has not reported yet: 0 when the flag was read, *finished then 1 when it passes
   the check above and 0 when it does not (logged); a line number when the read failed. */
int pom_read_run_flag(const plug_para_t *plug, burn_dev *dev, pom_run_flag *rec, int *finished);
/* Writes rec back with magic = pot_para_magic, pot_type = 255, flag = 0 (its results as held). */
int pom_clear_run_flag(const plug_para_t *plug, burn_dev *dev, pom_run_flag *rec);
