/* The loader stage: a device that arrives running only its boot ROM receives the DRAM and CPU
   parameters, optionally a DRAM set-up program chosen by the DRAM type it reports, then the two
   main-stage programs pom_init (run and waited for through the run flag) and pom_main (run and
   left), and is disconnected so that it comes back in its main stage.

   All functions return 0 on success, otherwise the source line number of the failure. */
#pragma once

#include "dorvat_para.h"
#include "plug_cfg.h"
#include "pol_entry.h"

#include <cfgjson_if.h>
#include <if_center.h>

#include <stdint.h>

#define POL_PARAM_BUFFER 8192
#define POL_PRODUCT_MODE 5
#define POL_DIR_IN 0x80
#define POL_RUN_WAIT_MS 2000
#define POL_RUN_CHECKS 3
/* The largest loader-stage transfer plug_cfg may name: a piece buffer of that size is taken. */
#define POL_XFER_MAX (16u << 20)
/* Pieces of the test variant, which reads no plug_cfg: small enough for any boot ROM. */
#define POL_TEST_XFER_LEN 512

/* The loader stage's run flag in device memory at pol_fin_addr. */
typedef struct pol_run_flag {
    uint32_t magic;
    uint32_t flag; /* 1: the program has finished */
    uint32_t unused[2];
} pol_run_flag;
static_assert(sizeof(pol_run_flag) == 16, "run flag of 16 bytes");

/* Memory transfer of length bytes at address: on a USB record (flag exactly 1) in pieces of at
   most chunk bytes, otherwise in one command. flags POL_DIR_IN reads into buf, 0 writes. */
int pol_cmd_xfer(burn_dev *dev, void *buf, uint32_t address, uint32_t length, uint8_t flags, uint32_t chunk);
/* The DRAM and CPU records to cfg_addr. */
int pol_down_cfg_para(const plug_para_t *plug, burn_dev *dev, void *buf, uint32_t length);
/* *id = bits 10..12 of the word at dram_id_addr. */
int get_dram_id(dorvat_thread_para *para, burn_dev *dev, const plug_para_t *plug, int *id);
/* Checks the legacy boot image header's and data's CRC-32 and gives its load address. */
int get_dram_bin_load_addr(const char *path, uint32_t *load);
/* Writes the DRAM set-up program (header included) to its load address; does not run it. */
int pol_down_dram_bin(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                      const char *item, const char *path);
/* Writes the whole file to device memory from address on, in pieces of pol_xfer_len. */
int pol_down_file_to_dev(dorvat_thread_para *para, interface_center *center, burn_dev *dev, const plug_para_t *plug,
                         uint32_t address, const char *path);
/* Loads the ELF program's sections (at their address + base); *entry = its entry point. */
int pol_down_app_data(burn_dev *dev, uint32_t base, uint32_t *entry, const char *path, uint32_t chunk);
/* Extracts, loads and runs one program; with check the run flag is cleared before and waited
   for after the run. */
int pol_down_run_app(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                     const char *item, uint32_t base, int check, int unused, uint8_t arg);
int pol_init(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev, void *area);
int pol_main(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev, void *area);
int pol_run_app(burn_dev *dev, uint32_t address, uint8_t arg);
int pol_check_run_flag(burn_dev *dev, const plug_para_t *plug);
/* The run flag read for a wait on it: 0 when it was read, *finished then 1 when it shows the
   magic and flag 1, 0 when not yet (logged); a line number when the read failed, which no later
   check can mend. */
int pol_read_run_flag(burn_dev *dev, const plug_para_t *plug, int *finished);
int pol_clear_run_flag(burn_dev *dev, const plug_para_t *plug);
int pol_dis_dev(burn_dev *dev);
int pol_get_plug_cfg(const cfgjson_if *json, cfgjson_config *handle, plug_para_t *plug);
