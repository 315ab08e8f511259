/* The update burn, which writes only the partitions and boot items that the package's update
   list selects, and the sizes of a burn (full or update) that the flows' progress is measured
   against. Results are 0 or the source line of the failure, logged. */
#pragma once

#include "dorvat_para.h"
#include "imbr_record.h"
#include "param_cfg.h"
#include "plug_cfg.h"

#include <if_center.h>

#include <stdint.h>

/* The update burn of the partitions and boot items the update list selects (storage other than
   SPI-NAND). */
int pom_update_pkg_fw(dorvat_thread_para *para, interface_center *center, plug_para_t *plug, burn_dev *dev,
                      const burn_imbr_record *table, uint32_t storage_type, uint32_t capacity, const cfg_para_t *cfg,
                      uint64_t *done, uint64_t total, uint32_t sector_size);

/* Sizes added to *size: the partitions of a full burn, of the update list, and every boot item
   copy that will be written (full: both boot items whatever the list says). */
int pom_get_pkg_size(dorvat_thread_para *para, interface_center *center, uint32_t sector_size,
                     const burn_imbr_record *table, uint64_t *size);
int pom_get_update_pkg_size(dorvat_thread_para *para, interface_center *center, uint32_t sector_size,
                            const burn_imbr_record *table, uint64_t *size);
int pom_get_uboot_size(dorvat_thread_para *para, interface_center *center, uint32_t storage_type,
                       const burn_imbr_record *table, uint64_t *size, int full);
