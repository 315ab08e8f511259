/* The firmware package reader's interface and the " PK " container's records.

   A package is a 144-byte header at offset 0, then the string table, the item table (80-byte
   records) and the item data at the file offsets the header gives. All numbers little-endian.
   Item data are stored scrambled by one of the two item codecs: rotcodec when bit 0x10 of the
   version flags is set, subcodec when it is clear; the reader hands out stored bytes only. */
#pragma once

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#include "strpool_if.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PKGREAD_GUID "3371A6F5-DA4C-4a2b-9975-F6A0EA076897"

#define PKG_MAGIC " PK "
#define PKG_HEADER_SIZE 144
#define PKG_ITEM_SIZE 80
#define PKG_ITEM_NAME_FIELD 24
#define PKG_HDR_STRING_FIELD 36
/* Item data are read at offsets that are multiples of this. */
#define PKG_ALIGN 16
/* Bit of the version flags that selects rotcodec (set) or subcodec (clear). */
#define PKG_VERSION_ROTCODEC 0x10u
/* Names from the string table are handed out into buffers of this many bytes; a longer name
   makes the package invalid. */
#define PKG_NAME_TEXT_MAX 260

#pragma pack(push, 1)
typedef struct pkg_header {
    char magic[5]; /* " PK " and a zero byte */
    uint8_t reserved0[3];
    uint32_t version; /* bit 0x10: items coded with rotcodec, else subcodec */
    uint16_t attr_a;
    uint16_t attr_b;
    uint8_t reserved1[24];
    char hdr_string[36];      /* zero-terminated */
    uint32_t pkg_name_offset; /* in the string table */
    uint8_t reserved2[20];
    uint32_t section_cnt; /* number of items */
    uint64_t item_table_offset;
    uint64_t data_base; /* added to every item's data offset */
    uint32_t strtab_len;
    uint32_t str_cnt; /* section_cnt + 1 */
    uint64_t strtab_offset;
    uint8_t reserved3[8];
} pkg_header;

typedef struct pkg_item {
    uint8_t reserved0[16];
    char name[24];        /* zero-terminated; used for lookup by name */
    uint32_t codec;       /* parameter of the item codec's decode operation */
    uint32_t hash;        /* word sum the burn engine checks */
    uint64_t file_len;    /* length of the item's file before packing */
    uint64_t item_len;    /* stored bytes, a multiple of 16 */
    uint64_t data_offset; /* from the header's data base */
    uint32_t name_offset; /* in the string table */
    uint32_t reserved1;
} pkg_item;
#pragma pack(pop)

static_assert(sizeof(pkg_header) == PKG_HEADER_SIZE, "package header is 144 bytes");
static_assert(offsetof(pkg_header, version) == 8 && offsetof(pkg_header, attr_a) == 12 &&
                  offsetof(pkg_header, attr_b) == 14 && offsetof(pkg_header, hdr_string) == 40 &&
                  offsetof(pkg_header, pkg_name_offset) == 76 && offsetof(pkg_header, section_cnt) == 100 &&
                  offsetof(pkg_header, item_table_offset) == 104 && offsetof(pkg_header, data_base) == 112 &&
                  offsetof(pkg_header, strtab_len) == 120 && offsetof(pkg_header, str_cnt) == 124 &&
                  offsetof(pkg_header, strtab_offset) == 128,
              "package header field offsets");
static_assert(sizeof(pkg_item) == PKG_ITEM_SIZE, "item record is 80 bytes");
static_assert(offsetof(pkg_item, name) == 16 && offsetof(pkg_item, codec) == 40 && offsetof(pkg_item, hash) == 44 &&
                  offsetof(pkg_item, file_len) == 48 && offsetof(pkg_item, item_len) == 56 &&
                  offsetof(pkg_item, data_offset) == 64 && offsetof(pkg_item, name_offset) == 72,
              "item record field offsets");

typedef struct pkg_handle pkg_handle;
typedef struct pkg_section pkg_section;

/* GetIF("3371A6F5-DA4C-4a2b-9975-F6A0EA076897"); slots in this order. Results are 0 or the
   source line of the failed check. The item handle lives inside the package handle: every
   lookup overwrites it and returns the same address. */
typedef struct pkgread_if {
    pkg_handle *(*unpack_init)(const char *path, const strpool_if *strpool);
    int (*unpack_uninit)(pkg_handle *handle);
    int (*unpack_isvalid)(pkg_handle *handle);
    int (*unpack_get_ver)(pkg_handle *handle, uint32_t *version);
    int (*unpack_get_reserved)(pkg_handle *handle, uint32_t *out);
    int (*unpack_dummy)(pkg_handle *handle);
    int (*unpack_get_align)(pkg_handle *handle, uint32_t *out);
    /* out: 36 bytes. */
    int (*unpack_get_hdr_string)(pkg_handle *handle, char *out);
    /* out: PKG_NAME_TEXT_MAX bytes. */
    int (*unpack_get_pkg_name)(pkg_handle *handle, char *out);
    int (*unpack_get_item_cnt)(pkg_handle *handle, uint32_t *count);
    pkg_section *(*unpack_get_item_byindex)(pkg_handle *handle, uint32_t index);
    pkg_section *(*unpack_get_item_byname)(pkg_handle *handle, int ignored, const char *name);
    int (*unpack_get_item_codec)(pkg_handle *handle, pkg_section *item, uint32_t *codec);
    int (*unpack_get_item_hash)(pkg_handle *handle, pkg_section *item, uint32_t *hash);
    int (*unpack_get_item_filelen)(pkg_handle *handle, pkg_section *item, uint32_t *low, uint32_t *high);
    int (*unpack_get_item_len)(pkg_handle *handle, pkg_section *item, uint32_t *low, uint32_t *high);
    /* out: PKG_NAME_TEXT_MAX bytes. */
    int (*unpack_get_item_name)(pkg_handle *handle, pkg_section *item, char *out);
    int (*unpack_get_section_data)(pkg_handle *handle, pkg_section *item, void *buffer, uint32_t length,
                                   uint32_t offset_low, uint32_t offset_high);
    int (*unpack_get_attr0)(pkg_handle *handle, uint32_t *out);
    int (*unpack_get_attr1)(pkg_handle *handle, uint32_t *out);
    int (*unpack_get_attr2)(pkg_handle *handle, uint32_t *out);
    int (*unpack_get_attr3)(pkg_handle *handle, uint32_t *out);
} pkgread_if;

#ifdef __cplusplus
}
#endif
