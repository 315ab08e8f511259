/* The checks after a burn: every burned partition of the partition table, and the copies of a
   boot item, each range by the device's check code or by read-back (verify_range.h).

   Results: 0, or the failure value (VERIFY_MISMATCH or a source line). check_partition_sum sends
   error 218 when a partition fails before any partition has passed; everything else is left to
   the flow, which sends 206. */
#pragma once

#include "imbr_record.h"
#include "update_cfg.h"
#include "verify_range.h"

#include <pkgread_if.h>
#include <rotcodec_if.h>
#include <strpool_if.h>

#include <stdint.h>

/* The package the burn came from and the modules that read it. */
typedef struct verify_pkg {
    const pkgread_if *pkgread;
    const strpool_if *strpool;
    const rotcodec_if *rotcodec;
    const char *path;
} verify_pkg;

/* One partition: its item (the name cut to 10 characters; on SPI-NAND also "<name>_<n>k" and
   "<name>_<n>K", n = sector size / 1024), sparse or plain. On SPI-NAND an NFTL partition (kind 2)
   is checked reserved_sectors x 512 bytes before its start. */
int cal_partition_sum(verify_job *job, const verify_pkg *pkg, const burn_imbr_partition *part,
                      uint32_t reserved_sectors);

/* Every entry of the table (0 .. 14, or 30 when extended, up to the first unused one): entries
   without an image (flags bit 1), FAT images (bit 7) and, on storage not formatted in this burn
   (para's burn record), the partitions para's update record keeps are skipped with a warning.
   The first failure ends the walk; para receives 218 when no partition passed before it. */
int check_partition_sum(dorvat_thread_para *para, verify_job *job, const verify_pkg *pkg,
                        const burn_imbr_record *record, uint32_t reserved_sectors);

/* One copy of a boot item at start_sector, recorded in the burn as "prevoke" or "tailgon". */
int cal_pkg_item_sum(verify_job *job, const verify_pkg *pkg, uint64_t start_sector, const char *item_name,
                     uint8_t mode);

/* count copies of "prevoke_item" or "tailgon_item" at start + i x step sectors: passes when at
   least one copy passes (a count of 0 checks nothing and passes). */
int check_pkg_item_copies(verify_job *job, const verify_pkg *pkg, const char *item_name, uint64_t start, uint64_t step,
                          uint32_t count, uint8_t mode);

/* Where the copies of a boot item lie (sectors) and the mode byte they are checked with. */
typedef struct verify_copies {
    uint64_t start;
    uint64_t step;
    uint32_t count;
    uint8_t mode;
} verify_copies;

/* After an update burn: each entry of the update list in order. "prevoke_item" / "tailgon_item"
   with value 1: their copies (a failure sends 206 and ends the walk); any other name: the table's
   entries of exactly that name with flags bit 1 and a non-zero value (FAT images skipped with a
   warning); a failure ends the walk, after 218 when no partition passed before. */
int check_update_partition_sum(dorvat_thread_para *para, verify_job *job, const verify_pkg *pkg,
                               const burn_imbr_record *record, const update_cfg_t *list, uint32_t reserved_sectors,
                               const verify_copies *prevoke, const verify_copies *tailgon);

/* The copy step of the tailgon stage in sectors: the item's sectors rounded up to align. */
uint64_t tailgon_copy_step(uint64_t item_len, uint32_t align);
