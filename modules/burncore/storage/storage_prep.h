/* Storage preparation shared by the main-stage flows: the readers that steer the main-stage
   dispatch, the partition-table query, and the checks of a partition table against the storage. */
#pragma once

#include "dorvat_para.h"
#include "imbr_info.h"
#include "imbr_record.h"

#include <if_center.h>

#include <stdint.h>

/* Product kinds that check_burn_file gives. */
#define PRODUCT_KIND_RAW 1
#define PRODUCT_KIND_PART 2

/* Sends running message 501, then *flag = p3 of the package's "OPT" record (0 when absent).
   0, or a line number. */
int check_dump_flag(dorvat_thread_para *para, interface_center *center, int *flag);
/* *kind = 1 when bits 2..4 of p2 of the package's "OPT" record hold a value above 2, else 2. Uses
   a data item list of its own in the block's rop_prv field and frees it. 0, or a line number. */
int check_burn_file(dorvat_thread_para *para, interface_center *center, int *kind);

/* The partition tables of the package's boot stage "tailgon_item" for SPI-NAND, SPI-NOR and MMC
   storage with their part counts and user-data flags, loading and unloading the engine's modules
   itself. Sends no messages. 0, or a line number. */
int burn_get_imbr_info(dorvat_thread_para *para, imbr_info out[3]);
/* The same with modules already loaded into center. */
int burn_read_imbr_info(dorvat_thread_para *para, interface_center *center, imbr_info out[3]);

/* Partition order and size against the storage's capacity (sectors). Types 3, 4, 6 and 7 are
   checked; others fail. 0, or a line number. */
int pom_check_imbr_para(uint32_t storage_type, uint32_t capacity, const burn_imbr_record *table);
/* UBI file-system partitions must be one run of consecutive entries at consecutive addresses. */
int pom_check_ubifs(const burn_imbr_record *table);
