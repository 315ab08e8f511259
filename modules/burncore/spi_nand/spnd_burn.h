/* The burn variants for SPI-NAND storage: raw partitions at their physical addresses with erased
   page sectors left out, NFTL partitions shifted into the NFTL area, the GPT of the NFTL area
   with its backup in page-sized sectors, and raw images that carry page data and spare bytes
   together.

   Results are 0 or the source line of the failure, logged "err: %s %d ret %d". Messages 216 and
   217 are sent here; the flow sends 204 and 203. */
#pragma once

#include "burn_monitor.h"
#include "dorvat_para.h"
#include "imbr_record.h"
#include "param_cfg.h"
#include "plug_cfg.h"
#include "spnd_chip.h"

#include <if_center.h>

#include <stdint.h>

#define SPND_CAP_ITEM "spnd_cap_item"
/* Mode of command 33 for raw image units (page data and spare bytes). */
#define SPND_MODE_RAW_UNIT 6

/* Device byte address of a partition: start x 512, less the raw reserved length for NFTL ones. */
int spnd_part_address(const burn_imbr_partition *part, uint32_t raw_rsvd, uint64_t *address);

int down_partition_item_to_dev_for_spnd(dorvat_thread_para *para, interface_center *center, plug_para_t *plug,
                                        burn_dev *dev, const burn_imbr_partition *part, int index, uint64_t total,
                                        uint64_t *done, uint32_t raw_rsvd, uint32_t page_sector, uint32_t *sum);
int pom_down_pkg_fw_for_spnd(dorvat_thread_para *para, interface_center *center, plug_para_t *plug, burn_dev *dev,
                             const burn_imbr_record *table, uint32_t page_sector, uint64_t *done, uint64_t total);
int pom_update_pkg_fw_for_spnd(dorvat_thread_para *para, interface_center *center, plug_para_t *plug, burn_dev *dev,
                               const burn_imbr_record *table, uint32_t page_sector, uint64_t *done, uint64_t total,
                               uint8_t spnd_ver);
/* capacity in page sectors of page_sector bytes; cfg is "prv_cfg". */
int pom_down_efi_for_spnd(dorvat_thread_para *para, interface_center *center, plug_para_t *plug, const cfg_para_t *cfg,
                          burn_dev *dev, const burn_imbr_record *table, uint32_t capacity, uint32_t page_sector);
/* The 16 KB image of pom_down_efi_for_spnd without writing it. */
int build_efi_image_for_spnd(const cfg_para_t *cfg, const burn_imbr_record *table, uint32_t raw_rsvd, uint32_t capacity,
                             uint32_t page_sector, uint8_t *buf);

/* A raw image file of units of page + spare bytes, written from device address 0 and read back
   into "test.bin" with a bit-flip check. */
int pom_down_bin_for_spnd(dorvat_thread_para *para, const spnd_chip_info *chip, burn_dev *dev, const char *path);
int pom_check_bin_for_spnd(dorvat_thread_para *para, const spnd_chip_info *chip, burn_dev *dev, const char *path);

/* Runs the capacity program "spnd_cap_item" (run type 2, run flag checked); it leaves the NFTL
   capacity, the page sector size and the parameter version in run. */
int get_spnd_nftl_cap(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                      pom_run_flag *run);
