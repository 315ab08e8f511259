/* Loading device programs into device memory for the main stage: ELF programs section by
   section (the main-stage programs and the device option programs) and plain binaries block by
   block. Every transfer goes to device memory (target 1, mode 7) in pieces of the plug record's
   pom_xfer_len. Results: 0, or a line number. */
#pragma once

#include "dorvat_para.h"
#include "plug_cfg.h"

#include <stdint.h>

#define PROGRAM_TARGET_MEMORY 1
#define PROGRAM_MODE_MEMORY 7
/* Where a plain (non-ELF) program is loaded and run. */
#define PROGRAM_PLAIN_ADDRESS 0x40100000u

/* Loads the ELF program at path: every section of non-zero size at its address + base;
   *entry = the ELF entry point. */
int pom_down_app_data(const plug_para_t *plug, burn_dev *dev, uint32_t base, uint32_t *entry, const char *path);

/* The same for a device option program, whose run address is the load address of section 0
   when section 0 is not empty (else the entry point). */
int pom_down_pod_data(const plug_para_t *plug, burn_dev *dev, uint32_t offset, uint32_t *run_address, const char *path);

/* Copies the plain binary at path into device memory from address + offset on, in blocks of
   pom_xfer_len bytes; the first empty read ends the copy. */
int pom_down_pot_wdg(const plug_para_t *plug, burn_dev *dev, uint32_t address, uint32_t offset, const char *path);
