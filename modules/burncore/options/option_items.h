/* The device option programs of a package: the storage type's driver program ("pod" items, the
   eFuse program for the security target) and the programs that end the device's work (reset and
   power-off). Each is loaded and started by pom_down_run_app; none is waited for.
   Results: 0, or a line number; nothing is sent to the tool from here. */
#pragma once

#include "burn_monitor.h"
#include "dorvat_para.h"
#include "plug_cfg.h"

#include <if_center.h>

#include <stdint.h>

#define POT_RESET_ITEM "pot_reset_item"
#define POWER_OFF_ITEM "power_off_item"
/* Run types of command 34: an option program (loaded by pom_down_pod_data) and a main-stage
   program (pom_down_app_data). */
#define OPTION_RUN_TYPE_POD 3
#define OPTION_RUN_TYPE_APP 2
#define OPTION_TEST_CHECKS 6

/* Runs the storage type's option program; type 1 has none and succeeds without the device. */
int pom_down_pod(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                 uint32_t storage_type);
/* Runs "pot_reset_item" / "power_off_item" with argument 1. */
int pom_down_pot_reset(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev);
int pom_down_pot_power_off(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev);

/* A test run outside the flows: the item loaded as an ELF program at offset and started (run
   type 3 at pod_dwn_addr); with check the run flag is cleared first and checked up to six times,
   2 s apart, after 2 s. */
int pom_down_reset_test(dorvat_thread_para *para, interface_center *center, burn_dev *dev, const plug_para_t *plug,
                        const char *item_name, uint32_t offset, uint8_t run_type, int check, pom_run_flag *run);
