/* The string table's operations, shared by the module's table and by programs that compile the
   table in directly (the package reader's fuzzer). */
#pragma once

#include <assert.h>
#include <stddef.h>

#include "strpool_if.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Members in this order; the offsets array has capacity / 2 entries, so it never overflows:
   every text takes at least two bytes (one character and its zero). */
struct strtab_handle {
    uint32_t grow_count;
    uint32_t capacity;
    uint32_t alignment;
    uint32_t cnt;
    uint32_t length;
    char *buffer;
    uint32_t unused;
    uint32_t offset_capacity;
    uint32_t *offsets;
};

#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(struct strtab_handle) == 36 && offsetof(struct strtab_handle, buffer) == 20 &&
                  offsetof(struct strtab_handle, offset_capacity) == 28 &&
                  offsetof(struct strtab_handle, offsets) == 32,
              "string table handle: five words, buffer, spare word, offset capacity, offsets");
#endif

strtab_handle *strtab_init(uint32_t capacity, uint32_t alignment);
int strtab_set_strbuf(strtab_handle *handle, const void *buffer, uint32_t length);
int strtab_add_string(strtab_handle *handle, const char *text);
uint32_t strtab_get_cnt(strtab_handle *handle);
uint32_t strtab_get_len(strtab_handle *handle);
uint32_t strtab_get_max_len(strtab_handle *handle);
uint32_t strtab_get_align(strtab_handle *handle);
uint32_t strtab_get_align_size(strtab_handle *handle);
const char *strtab_get_str(strtab_handle *handle);
const char *strtab_get_str_byIndex(strtab_handle *handle, uint32_t index);
const char *strtab_get_str_byOffset(strtab_handle *handle, uint32_t offset);
uint32_t strtab_get_offset_byIndex(strtab_handle *handle, uint32_t index);
int strtab_uninit(strtab_handle *handle);

/* The module's interface table, constant; fill copies it into a caller's table. */
extern const strpool_if strtab_interface;
void strtab_fill_if(strpool_if *table);

#ifdef __cplusplus
}
#endif
