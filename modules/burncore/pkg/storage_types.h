/* Storage types, the package items that belong to each, and the built-in partition defaults. */
#pragma once

#include "dorvat_para.h"

#include <if_center.h>

#include <stdint.h>

enum burn_storage_type {
    STORAGE_DRAM = 1,
    STORAGE_NAND = 2,
    STORAGE_MMC = 3,
    STORAGE_MMC2 = 4,
    STORAGE_SPI_NOR = 6,
    STORAGE_SPI_NAND = 7,
    STORAGE_MMC_EFUSE = 8,
};

#define STORAGE_ITEM_NAME_LEN 32

/* Ten words: the storage type, then nine boot-stage placement values. */
typedef struct mbr_para_t {
    uint32_t word[10];
} mbr_para_t;
static_assert(sizeof(mbr_para_t) == 40, "ten words");

/* out (32 bytes) = the partition-table, format or device-option item of the storage type;
   0, or a line number for a type without a row. */
int get_imbr_item_name(uint32_t storage_type, char *out);
int get_fmt_item_name(uint32_t storage_type, char *out);
int get_drv_item_name(uint32_t storage_type, char *out);

/* The built-in partition defaults of the storage type; a line number when there is no row. */
int get_mbr_item(uint32_t storage_type, const mbr_para_t **out);

/* Extracts the partition-table item of the storage type from the package at pkg_path into
   out_path; type 1 writes nothing and succeeds. */
int save_imbr_by_storage_type(dorvat_thread_para *para, interface_center *center, const char *pkg_path,
                              const char *out_path, uint32_t storage_type);
