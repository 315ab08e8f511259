/* The main stage's device work around the writers: the package's begin and end programs, the
   storage scan and format programs, clearing the start of the user-data area, and flagging a
   partition of the table.
   Results: 0, or a line number, logged. None of them sends a message. */
#pragma once

#include "burn_monitor.h"
#include "dorvat_para.h"
#include "imbr_record.h"
#include "param_cfg.h"
#include "plug_cfg.h"

#include <if_center.h>

#include <stdint.h>

#define STOR_TYPE_ITEM "stor_type_item"
#define POT_BEGIN_ITEM "pot_begin_item"
#define POT_END_ITEM "pot_end_item"
/* Run type of main-stage programs (loaded by pom_down_app_data). */
#define POM_RUN_TYPE_APP 2
/* Bytes cleared at the start of the user-data area. */
#define USERDATA_CLEAR_LEN 4096u
/* The wait before the first run-flag check and between checks, and the number of checks. */
#define POM_WDG_WAIT_MS 2000u
#define POM_WDG_CHECKS 3

/* Loads the program file at path (an ELF program at its sections, any other file as a plain
   program at 0x40100000) and runs it with argument; check 1 clears the run flag first, and any
   check other than 0 waits for the program's run flag (three checks, 2 s apart, after 2 s). */
int pom_wdg(dorvat_thread_para *copy, const plug_para_t *plug, burn_dev *dev, const char *path, pom_run_flag *rec,
            int check, int argument);

/* Runs "stor_type_item", which reports the storage found in rec. */
int pom_storage_scan(dorvat_thread_para *copy, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                     pom_run_flag *rec);
/* Runs the storage type's format program (product mode: its "platform" file); type 1 has none.
   The burn variant takes "nandphy1_spi_fmt.bin" in product mode when nand_phy is 1. */
int pom_format_storage(dorvat_thread_para *copy, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                       uint32_t storage_type, pom_run_flag *rec);
int pom_format_burn_storage(dorvat_thread_para *copy, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                            uint32_t storage_type, pom_run_flag *rec, int nand_phy);

/* Writes 4096 zero bytes at sector of the storage. */
int pom_clear_partition_data(dorvat_thread_para *copy, const plug_para_t *plug, burn_dev *dev, uint32_t sector,
                             uint32_t storage_type);
/* Clears the first 4096 bytes after the last partition, when the storage keeps a user-data area
   and they fit into capacity x sector_size bytes. */
int pom_clear_userdata(dorvat_thread_para *copy, interface_center *center, const plug_para_t *plug,
                       const cfg_para_t *cfg, burn_dev *dev, const burn_imbr_record *table, uint32_t storage_type,
                       uint32_t capacity, uint32_t sector_size);

/* Sets flag bit `bit` of the first used entry whose name begins with name (value 1 only). */
int set_part_flag_by_name(burn_imbr_record *table, const char *name, unsigned bit, int value);
