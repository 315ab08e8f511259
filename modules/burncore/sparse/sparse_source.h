/* Where the sparse writer and the checks read a partition's package item from: decoded bytes at
   an item offset. The package-backed source reads the stored bytes with pkgread and decodes them
   with the item's codec parameter; tests and fuzzers give one over memory. */
#pragma once

#include "pkg_lookup.h"
#include "sparse_format.h"

#include <pkgread_if.h>
#include <rotcodec_if.h>
#include <strpool_if.h>

#include <stdint.h>

typedef struct sparse_source {
    /* Reads len decoded bytes at item offset offset (a multiple of 16) into buf; 0 or a line. */
    int (*read)(void *ctx, uint64_t offset, void *buf, uint32_t len);
    void *ctx;
    uint64_t length; /* stored length of the item */
} sparse_source;

/* Reads through src, refusing a range past its length; 0 or a line number. */
int sparse_source_read(const sparse_source *src, uint64_t offset, void *buf, uint32_t len);

/* Reads the window holding the chunk header at item offset pos into buf (at least 1024 bytes,
   the first 1024 zeroed first) and takes the header and the 4 bytes after it (a fill value; zero
   when the item ends before them). 0 or a line number. */
int sparse_read_chunk(const sparse_source *src, uint8_t *buf, uint64_t pos, sparse_window *win,
                      sparse_chunk_header *chunk, uint8_t value[SPARSE_CHUNK_VALUE_LEN]);

/* The package item as a source: its decoded bytes up to its file length (the stored length adds
   codec padding only). item stays open for as long as src is read. */
int sparse_source_of_item(pkg_open_item *item, sparse_source *src);
/* Finds the item called name in the package at path (pkg_item_find) and makes it a source;
   a gzip-coded item is refused, since every window would need inflating from the item's start.
   0 or a line number (the package is closed again on failure; else pkg_item_close closes it). */
int sparse_pkg_item_open(const pkgread_if *pkgread, const strpool_if *strpool, const rotcodec_if *rotcodec,
                         const char *path, const char *name, pkg_open_item *item, sparse_source *src);
