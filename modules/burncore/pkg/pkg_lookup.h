/* One named item of a package, found for reading in place: the package opened and checked
   through pkgread, the item's codec value, hash and lengths, and its stored bytes read at an
   offset and decoded with the item's codec parameter. */
#pragma once

#include "check_sum.h"

#include <pkgread_if.h>
#include <rotcodec_if.h>
#include <strpool_if.h>

#include <stdint.h>

typedef struct pkg_open_item {
    const pkgread_if *pkgread;
    const rotcodec_if *rotcodec;
    pkg_handle *handle;
    pkg_section *item;
    uint32_t codec; /* the item's codec value; bits 0-3 are the codec parameter */
    uint32_t hash;  /* word sum of the stored bytes */
    uint64_t file_len;
    uint64_t stored_len;
    sum_cursor stored; /* word sum of the stored bytes read so far, from offset 0 on */
} pkg_open_item;

/* Opens the package at path, checks it and finds the item called name; fills item. 0 or a line
   number (the package is closed again on failure). */
int pkg_item_find(const pkgread_if *pkgread, const strpool_if *strpool, const rotcodec_if *rotcodec, const char *path,
                  const char *name, pkg_open_item *item);
/* Reads len stored bytes at item offset offset (a multiple of 16) into buf and decodes them with
   the item's codec parameter; the stored bytes count in item->stored first. 0 or a line number. */
int pkg_item_read(pkg_open_item *item, uint64_t offset, void *buf, uint32_t len);
/* Reads what item->stored has not summed yet, up to the stored length, through buf (len bytes,
   a multiple of 16), and gives the whole item's word sum. 0 or a line number. */
int pkg_item_sum_finish(pkg_open_item *item, void *buf, uint32_t len, uint32_t *sum);
/* Closes the package; a failed close is logged only. */
void pkg_item_close(pkg_open_item *item);
