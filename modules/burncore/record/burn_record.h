/* The record of one main-stage burn: the name and check value of every partition and boot item
   written, in the order written, for the checks after the burn; the storage capacity, whether
   the storage was formatted in this burn, and the sparse writer's and checks' state. The flow
   owns it for the length of one burn and reaches it through the working copy's burn record
   field. The record is bounded: an append to a full record fails. */
#pragma once

#include "dorvat_para.h"

#include <stdint.h>

#define BURN_SUM_NAME_LEN 11

#pragma pack(push, 1)
/* One {name, check value} entry of the burn's record, in the order written: the name (at most
   11 characters) without its NUL in a zeroed field, and the word sum of the bytes sent. */
typedef struct burn_sum_entry {
    char name[BURN_SUM_NAME_LEN];
    uint32_t hash;
} burn_sum_entry;
#pragma pack(pop)
static_assert(sizeof(burn_sum_entry) == 15, "name of 11 bytes and a u32 check value");

/* The recorded check value of the first entry called name (exact match); 0 found, else a line. */
int burn_sum_lookup(const burn_sum_entry *entries, uint32_t count, const char *name, uint32_t *hash);

/* Room for the 31 partitions of a full table and the two boot stages. */
#define BURN_RECORD_ENTRIES 33
/* A package item's name, as a writer found it. */
#define BURN_ITEM_NAME_LEN 24
/* Handle kind of a burn record in compat's handle table ("BREC"). */
#define BURN_KIND_RECORD 0x43455242u

typedef struct burn_record {
    burn_sum_entry entry[BURN_RECORD_ENTRIES];
    uint32_t count;
    uint32_t sparse_check;    /* 1 while a sparse partition is checked by the device */
    uint32_t capacity;        /* storage capacity in sectors of the sector size */
    uint32_t formatted;       /* 1 when the storage was formatted in this burn */
    const void *chunk_header; /* the sparse writer's current chunk header */
    uint32_t block_size;      /* block size of the current sparse image */
    uint32_t damaged_count;   /* items whose bytes did not add up to their hash */
    char damaged[BURN_RECORD_ENTRIES][BURN_ITEM_NAME_LEN];
} burn_record;

/* Appends {name, sum}: the name (at most BURN_SUM_NAME_LEN characters are kept) without its NUL
   into a zeroed field. 0, or a line number for a NULL record or name, or a full record. */
int burn_record_append(burn_record *record, const char *name, uint32_t sum);

/* The recorded check value of the first entry called name; 0 found, else a line number. */
int burn_record_lookup(const burn_record *record, const char *name, uint32_t *sum);

/* A writer that read a whole item from the package compares the word sum of its bytes as read
   (before decoding) with the hash the package records for the item. A difference means a damaged
   package: it is logged and the item noted in para's burn record, so that the checks after the
   burn fail it and the flow does not end with success. 0 when they agree or the item is noted; a
   line number when para has no burn record to note it in (the writer then fails itself). */
int burn_record_item_sum(dorvat_thread_para *para, const char *item, uint32_t sum, uint32_t hash);
/* 1 when the record notes the item (exact name) as damaged, else 0; a NULL record notes nothing. */
int burn_record_damaged(const burn_record *record, const char *item);

/* 1 when the storage was not formatted in this burn (a missing record counts as not formatted). */
int burn_record_unformatted(const burn_record *record);

/* The record behind a block's burn record field: attach registers it and stores its handle (0,
   or a line number when the field is already taken), burn_record_of resolves it (NULL when
   none), detach releases the handle and zeroes the field. */
int burn_record_attach(dorvat_thread_para *para, burn_record *record);
burn_record *burn_record_of(const dorvat_thread_para *para);
burn_record *burn_record_detach(dorvat_thread_para *para);
