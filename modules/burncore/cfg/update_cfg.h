/* Update-mode records: the list of {name, update value} read from the package's
   "update_cfg_item", and data_cfg, the per-storage partition list behind the block's update
   record field. */
#pragma once

#include "dorvat_para.h"

#include <if_center.h>

#include <stddef.h>
#include <stdint.h>

#define UPDATE_CFG_ITEM "update_cfg_item"
#define UPDATE_CFG_SECTION "update"
#define UPDATE_CFG_ENTRIES 31
#define UPDATE_CFG_NAME_FIELD 24 /* names of at most 23 characters */
#define UPDATE_CFG_LINE 1024     /* longest line read: 1023 characters */

/* Handle kind of a data_cfg in compat's handle table ("DCFG"). */
#define BURN_KIND_DATA_CFG 0x47464344u

typedef struct update_cfg_entry {
    char name[UPDATE_CFG_NAME_FIELD];
    uint32_t value;
    uint32_t unused;
} update_cfg_entry;

typedef struct update_cfg_t {
    update_cfg_entry entry[UPDATE_CFG_ENTRIES];
    uint32_t key_count; /* keys of the JSON section "update" */
} update_cfg_t;

static_assert(sizeof(update_cfg_entry) == 32, "update entry of 32 bytes");
static_assert(sizeof(update_cfg_t) == 996, "31 entries and the key count");

#define DATA_CFG_STORAGES 3    /* 0 SPI-NAND, 1 SPI-NOR, 2 MMC storage */
#define DATA_CFG_PARTITIONS 32 /* 32-byte entries in the first 1024 bytes of a storage entry */

typedef struct data_cfg_part {
    char name[10];
    uint16_t flag;
    uint8_t unused[20];
} data_cfg_part;

typedef struct data_cfg_storage {
    data_cfg_part part[DATA_CFG_PARTITIONS];
    uint32_t is_erase;
    uint32_t part_count;
    uint32_t has_userdata;
} data_cfg_storage;

typedef struct data_cfg_t {
    data_cfg_storage storage[DATA_CFG_STORAGES];
    uint32_t cur_imbr_index;
    uint8_t unused[28];
} data_cfg_t;

static_assert(sizeof(data_cfg_part) == 32 && offsetof(data_cfg_part, flag) == 10, "partition entry");
static_assert(sizeof(data_cfg_storage) == 1036 && offsetof(data_cfg_storage, is_erase) == 1024 &&
                  offsetof(data_cfg_storage, part_count) == 1028 && offsetof(data_cfg_storage, has_userdata) == 1032,
              "storage entry");
static_assert(sizeof(data_cfg_t) == 3140 && offsetof(data_cfg_t, cur_imbr_index) == 3108, "data_cfg");

/* Takes "update_cfg_item" out of the package at para->PKGPath into the work folder and reads it
   into out (zeroed first): the key count of section "update", then one entry per line that holds
   a quoted name, a ':' and a quoted decimal value. More than 31 such lines or a name longer than
   23 characters fails. A failed extraction sends error 216. 0, or a line number. */
int parsing_update_cfg_file(dorvat_thread_para *para, interface_center *center, update_cfg_t *out);
/* The entry part of one update_cfg_item text line: 1 and *entry filled when the line holds a
   quoted name, ':' and a quoted decimal value; 0 when it holds no value; -1 when the name does
   not fit. */
int update_cfg_parse_line(const char *line, update_cfg_entry *entry);

/* A failure when a partition entry of the current storage entry (counting part_count entries)
   has a non-zero flag. */
int check_update_flags(const data_cfg_t *cfg);
/* cur_imbr_index of the block's data_cfg for the storage type: 3 and 4 give 2, 6 gives 1, 7
   gives 0, other types leave it. A failure when the block has no data_cfg. */
int set_update_index(dorvat_thread_para *para, uint32_t storage_type);

/* The update record's reserve flag of partition index in its selected storage entry (1: the
   partition is kept as it is): 0 and *flag filled, or a line number when the block has no update
   record or the index is outside it. */
int data_cfg_reserve_flag(const dorvat_thread_para *para, uint32_t index, uint16_t *flag);
/* The entry that decides the user data area: the last of the selected storage entry's list. */
int data_cfg_userdata_reserve_flag(const dorvat_thread_para *para, uint16_t *flag);
/* 1 when the block's update record marks partition index as reserved, else 0. */
int data_cfg_reserved(const dorvat_thread_para *para, uint32_t index);

/* The data_cfg behind the block's update record field (NULL when none); attach registers one and
   stores its handle, detach releases it and zeroes the field. */
int data_cfg_attach(dorvat_thread_para *para, data_cfg_t *cfg);
data_cfg_t *data_cfg_of(const dorvat_thread_para *para);
data_cfg_t *data_cfg_detach(dorvat_thread_para *para);
