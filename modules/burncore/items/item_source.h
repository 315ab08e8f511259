/* One package item opened for a writer: its own package handle, the item's facts and the piece
   reader that hands out the item's bytes in order, decoded (plain and rotation-coded items) or
   inflated (gzip items). Used by the partition and item writers of the main stage. */
#pragma once

#include "burn_items.h"

#include "check_sum.h"
#include "gz_stream.h"

#include <if_center.h>
#include <pkgread_if.h>
#include <rotcodec_if.h>
#include <strpool_if.h>

#include <stdint.h>

typedef struct item_source {
    const pkgread_if *pkgread;
    const strpool_if *strpool;
    const rotcodec_if *rotcodec;
    pkg_handle *handle;
    pkg_section *item;
    char found[PKG_ITEM_NAME_FIELD]; /* the name the item was found by */
    item_info info;
    int gzip;          /* inflated through the gzip reader (codec bit 4 without bits 5 to 8) */
    uint64_t length;   /* bytes the writer takes: the file length of a gzip item, else the stored length */
    uint64_t offset;   /* bytes handed out so far */
    sum_cursor stored; /* word sum of the stored bytes read so far (a gzip item's is in job) */
    gz_stream *gz;
    gz_job job;
    uint8_t *in_buf; /* piece + GZ_JOB_MARGIN bytes for a gzip item */
} item_source;

/* Looks up the modules in center, opens the package at path and reads its header facts. */
int item_pkg_open(interface_center *center, const char *path, item_source *src);
/* Finds name in the open package and reads its facts. 0, or a line number (no message sent). */
int item_find(item_source *src, const char *name);
/* Both, and the gzip reader for pieces of piece bytes when the item is gzip-coded. */
int item_source_open(interface_center *center, const char *path, const char *name, uint32_t piece, item_source *src);
/* Sets up the gzip reader (pieces of at most piece bytes) for a found gzip item; nothing for others. */
int item_source_begin(item_source *src, uint32_t piece);
/* The next n bytes into buf (zeroed first, at least out_len bytes). Plain items: n stored bytes
   decoded over out_len bytes (out_len >= n, a multiple of 16). Gzip items: n inflated bytes;
   last marks the item's final piece, whose trailer is checked. */
int item_source_next(item_source *src, void *buf, uint32_t n, uint32_t out_len, int last);
/* Closes the package (a failed close is logged only) and frees the reader. */
void item_source_close(item_source *src);
/* Once the whole item was handed out: the word sum of its bytes as they were read, before
   decoding (a gzip item's inflated bytes padded to 16), against the hash the package records for
   it; a difference is noted in para's burn record (burn_record_item_sum). 0, or a line number. */
int item_source_settle(dorvat_thread_para *para, const item_source *src);

/* The piece size of the plug record for a writer: whole 512-byte sectors and a multiple of
   sector_size, at most ITEM_PIECE_MAX. 0 when it is not one. */
uint32_t item_piece_len(const plug_para_t *plug, uint32_t sector_size);

/* Progress of the writers: value after done bytes (the step total / 98, at least 1; at most 98). */
unsigned item_progress_value(uint64_t done, uint64_t total);
