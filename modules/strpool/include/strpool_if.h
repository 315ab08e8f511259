/* The string table module's interface: a growable pool of zero-terminated texts stored back to
   back, addressed by index or by byte offset. The package reader loads a package's string table
   into one; the engine extractor and the burn engine hand this table to the package reader. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define STRPOOL_GUID "734F2465-43F7-46ac-80EB-CD9E7038E15C"

typedef struct strtab_handle strtab_handle;

/* GetIF("734F2465-43F7-46ac-80EB-CD9E7038E15C"); slots in this order. */
typedef struct strpool_if {
    strtab_handle *(*strtab_init)(uint32_t capacity, uint32_t alignment);
    int (*strtab_set_strbuf)(strtab_handle *handle, const void *buffer, uint32_t length);
    /* Offset of the new text, or -1. */
    int (*strtab_add_string)(strtab_handle *handle, const char *text);
    uint32_t (*strtab_get_cnt)(strtab_handle *handle);
    uint32_t (*strtab_get_len)(strtab_handle *handle);
    uint32_t (*strtab_get_max_len)(strtab_handle *handle);
    uint32_t (*strtab_get_align)(strtab_handle *handle);
    uint32_t (*strtab_get_align_size)(strtab_handle *handle);
    const char *(*strtab_get_str)(strtab_handle *handle);
    /* NULL (logged) for an index at or beyond the count. */
    const char *(*strtab_get_str_byIndex)(strtab_handle *handle, uint32_t index);
    /* NULL (logged) for an offset at or beyond the length in use. */
    const char *(*strtab_get_str_byOffset)(strtab_handle *handle, uint32_t offset);
    uint32_t (*strtab_get_offset_byIndex)(strtab_handle *handle, uint32_t index);
    int (*strtab_uninit)(strtab_handle *handle);
} strpool_if;

#ifdef __cplusplus
}
#endif
