/* The product image burn (mode byte 5): the main stage driven by files prepared on the PC. The
   plug record, the "OPT" parameters and every device program come from the "platform" folder of
   the running program's folder; the partition table, the boot items and the firmware partitions
   still come from the package.

   Kind PRODUCT_KIND_PART burns the package's partitions, boot items and EFI area as the
   main-stage burn does and checks them when the "OPT" value p2 asks for it; kind
   PRODUCT_KIND_RAW writes the ready-made raw SPI-NAND image "out\pack.img" (relative to the
   current folder) page by page and reads it back for comparison.

   The flow announces itself with DORVAT_WAIT_MEDIUM and ends with DORVAT_REMOVE_MEDIUM; it never
   sends DORVAT_SUCCESS. Every failing step sends its error message before the flow returns (211
   where the step has no code of its own); the EFI area is the only failure after which the burn
   goes on (error 203). */
#pragma once

#include "dorvat_para.h"

#include <if_center.h>

/* The "platform" folder's files the flow reads or runs. */
#define PRODUCT_PLUG_FILE "misc.json"
#define PRODUCT_PARAM_FILE "param.json"
#define PRODUCT_BEGIN_PROGRAM "pot_begin.bin"
#define PRODUCT_SCAN_PROGRAM "stor_type.bin"
#define PRODUCT_CAP_PROGRAM "spnd_cap.bin"
#define PRODUCT_CAP_PROGRAM_PHY1 "nandphy1_spnd_cap.bin"
#define PRODUCT_END_PROGRAM "pot_end.bin"
#define PRODUCT_RESET_PROGRAM "pot_reset.bin"
/* The raw image of kind PRODUCT_KIND_RAW, relative to the current folder. */
#define PRODUCT_RAW_IMAGE "out\\pack.img"

/* 0 when the burn reached its end (DORVAT_REMOVE_MEDIUM sent and the device reset), else the
   line of the failure. kind is PRODUCT_KIND_RAW or PRODUCT_KIND_PART (check_burn_file); center
   has the stage's modules loaded. */
int DorvatPkgProductToDev(dorvat_thread_para *para, interface_center *center, int kind);
