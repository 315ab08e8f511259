/* The named memory blocks of a stage ("prv_cfg", "prv_run", "prv_imbr", "prv_tick", "prv_exit"),
   reached through the rop_prv field of the stage's working copy and shared with its watchdog. */
#pragma once

#include "dorvat_para.h"

#include <stddef.h>
#include <stdint.h>

#define DATA_ITEM_CAPACITY 16
#define DATA_ITEM_NAME_FIELD 12 /* names of at most 11 characters */

#define DATA_ITEM_CFG "prv_cfg"   /* cfg_para_t, 408 bytes */
#define DATA_ITEM_RUN "prv_run"   /* main-stage run flag, 32 bytes */
#define DATA_ITEM_IMBR "prv_imbr" /* burn_imbr_record, 1024 bytes */
#define DATA_ITEM_TICK "prv_tick" /* u64 tick of the last progress; 1 stops the watchdog */
#define DATA_ITEM_EXIT "prv_exit" /* u32 set to 1 when the watchdog ends */

/* Handle kind of a data item list in compat's handle table ("ITEM"). */
#define BURN_KIND_ITEMS 0x4D455449u

typedef struct data_item {
    char name[DATA_ITEM_NAME_FIELD];
    uint32_t length;
    void *block; /* zero-filled, at least 8-byte aligned */
} data_item;

typedef struct data_item_list {
    int count;
    int capacity; /* DATA_ITEM_CAPACITY */
    data_item item[DATA_ITEM_CAPACITY];
} data_item_list;

#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(data_item) == 20, "name, length, block");
static_assert(sizeof(data_item_list) == 8 + 16 * 20, "count, capacity, 16 entries");
#endif

/* A new empty list, or NULL. */
data_item_list *data_item_init(void);
/* Appends a zero-filled block of length bytes called name and returns it; NULL for a NULL list or
   name, a name of 12 characters or more, a length of 0 or a full list. */
void *data_item_add(data_item_list *list, const char *name, uint32_t length);
/* The block of the first entry called name, or NULL. */
void *data_item_by_name(data_item_list *list, const char *name);
/* The length of the first entry called name, or 0. */
uint32_t data_item_length(data_item_list *list, const char *name);
/* Frees every block and the list; an entry without a block makes the result a failure. */
int data_item_uninit(data_item_list *list);

/* The list in a block's rop_prv field: attach registers it in compat's handle table and stores
   the handle (0, or a line number when the field is already taken or the table refuses); list_of
   resolves it (NULL when none); detach releases the handle, zeroes the field and returns the list
   for data_item_uninit. */
int data_item_attach(dorvat_thread_para *para, data_item_list *list);
data_item_list *data_item_list_of(const dorvat_thread_para *para);
data_item_list *data_item_detach(dorvat_thread_para *para);
