/* The checks after a full or update burn, set up once for the flow that runs them: the job over
   the burn record and the device, the package the items come from, where the copies of the two
   boot stages lie (with the mode byte they are read with) and the SPI-NAND raw reserved length
   that shifts NFTL partitions.

   Results are 0 or the source line of the failure, logged; no message is sent here (the flows
   send 206). */
#pragma once

#include "burn_record.h"
#include "imbr_record.h"
#include "pkg_work.h"
#include "plug_cfg.h"
#include "verify_partitions.h"

#include <if_center.h>

#include <stdint.h>

typedef struct burn_checks {
    verify_job job;
    verify_pkg pkg;
    verify_copies prevoke;
    verify_copies tailgon;
    uint32_t reserved; /* sectors: the raw reserved length on SPI-NAND, else 0 */
} burn_checks;

/* Fills out for a burn of storage_type with sector_size-byte sectors whose written items are in
   record; the job and the package point into w, plug and record, which must outlive out. */
int burn_checks_prepare(const pkg_work *w, interface_center *center, const plug_para_t *plug, const burn_record *record,
                        uint32_t storage_type, uint32_t sector_size, const burn_imbr_record *table, burn_checks *out);

/* The copies of one boot stage: PREVOKE_ITEM or TAILGON_ITEM (at least one copy must pass). */
int burn_checks_copies(burn_checks *checks, const char *item_name);

/* Whether the package items were whole: a line number (each damaged item logged) when a writer
   found one whose bytes did not add up to its hash, else 0. Asked before a flow reports success,
   whether or not it checked what it wrote. */
int burn_checks_items_whole(const burn_record *record);
