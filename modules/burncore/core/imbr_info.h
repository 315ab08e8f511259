/* Partition-table information of one storage kind (SPI-NAND, SPI-NOR, MMC), as the engine's
   partition-table query hands it to the tool. */
#pragma once

#include <stdint.h>

typedef struct imbr_info {
    uint8_t record[1024];
    int32_t part_count;
    int32_t has_userdata;
    uint8_t unused[20];
} imbr_info;
static_assert(sizeof(imbr_info) == 1052, "record, part count, user-data flag and 20 bytes");
