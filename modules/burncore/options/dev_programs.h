/* The device programs of the main stage that the engine loads, starts and waits for, and the
   small device commands around them.

   Results are 0 or the source line of the failure, logged. Only pom_run_finish_check sends
   messages (205, 213); the flow maps every other failure to its message. */
#pragma once

#include "burn_monitor.h"
#include "dorvat_para.h"
#include "plug_cfg.h"

#include <if_center.h>

#include <stdint.h>

/* Extracts a device program item (product mode: the "platform" file), loads it (run type 3 as an
   option program, others as a main-stage program), starts it, and with a check flag other than
   0 waits for its run flag. run may be NULL when check is 0. */
int pom_down_run_app(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                     const char *item_name, uint32_t load_offset, uint8_t run_type, int check, uint8_t run_arg,
                     pom_run_flag *run);
/* Command 34 with the run address, the run type and the argument. */
int pom_run_app(burn_dev *dev, uint8_t run_type, uint32_t run_address, uint8_t run_arg);
/* The option program of a storage type for the product image burn. */
int pom_down_burn_pod(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                      uint32_t storage_type, int product_kind, int phy_selector);
/* check 1: the storage scan in run must have finished (205) with a known storage type (213). */
int pom_run_finish_check(dorvat_thread_para *para, const pom_run_flag *run, int check);
/* Command 52. */
int storage_close(burn_dev *dev, uint32_t storage_type);
/* 0 when the file begins with 0x7F 'E' 'L' 'F'. */
int check_elf_magic(const char *path);
