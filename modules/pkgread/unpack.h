/* The package reader's handle and operations, shared by the module's table and by programs that
   compile the reader in directly (the package reader's fuzzer). */
#pragma once

#include <stdio.h>

#include "pkgread_if.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The current item: each lookup overwrites it. */
struct pkg_section {
    uint32_t index;
    pkg_item *item;
    uint32_t zero[2];
};

/* Members in this order; file_size is taken when the package is opened and bounds every
   offset read from the file. */
struct pkg_handle {
    char path[260];
    FILE *file;
    pkg_header BlockInfo;
    const strpool_if *strpool;
    strtab_handle *hstab;
    uint32_t unused;
    pkg_item *items;
    pkg_section section_handle;
    uint64_t file_size;
};

#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(struct pkg_section) == 16, "item handle: index, record, two zero words");
static_assert(offsetof(struct pkg_handle, file) == 260 && offsetof(struct pkg_handle, BlockInfo) == 264 &&
                  offsetof(struct pkg_handle, strpool) == 408 && offsetof(struct pkg_handle, hstab) == 412 &&
                  offsetof(struct pkg_handle, items) == 420 && offsetof(struct pkg_handle, section_handle) == 424 &&
                  offsetof(struct pkg_handle, file_size) == 440,
              "package handle members in order");
#endif

/* The module's interface table, constant; fill copies it into a caller's table. */
extern const pkgread_if unpack_interface;
void unpack_fill_if(pkgread_if *table);

#ifdef __cplusplus
}
#endif
