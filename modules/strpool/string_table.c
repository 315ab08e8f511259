/* A pool of zero-terminated texts stored back to back in one buffer that doubles when it fills.
   A package's string table is loaded into it; names are then found by index or by byte offset. */
#include "string_table.h"

#include <module_common.h>

#include <stdlib.h>
#include <string.h>

/* Beyond this the doubling would leave 32 bits; no string table comes near it. */
#define STRTAB_CAPACITY_LIMIT 0x40000000u

/* The table is also compiled into programs that carry the other generation of the common
   library (the package reader's fuzzer), whose allocator takes no caller arguments. */
#if defined(MODULE_COMMON_GEN_B)
#define TABLE_ALLOC(size, line) __MemAlloc(size)
#define TABLE_FREE(pointer, line) __MemFree(pointer)
#else
#define TABLE_ALLOC(size, line) __MemAlloc(size, "string_table", line)
#define TABLE_FREE(pointer, line) __MemFree(pointer, "string_table", line)
#endif

static void *table_alloc(size_t size, int line) {
    (void)line;
    return TABLE_ALLOC(size == 0 ? 1 : size, line);
}

static void table_free(void *pointer, int line) {
    (void)line;
    if (pointer != NULL) TABLE_FREE(pointer, line);
}

/* Doubles capacity until it is at least need; 0 when that would pass the limit. */
static uint32_t grown_capacity(uint32_t capacity, uint32_t need, uint32_t *grow_count) {
    uint64_t grown = capacity;

    while (grown < need) {
        grown = grown == 0 ? 1 : grown * 2;
        (*grow_count)++;
        if (grown > STRTAB_CAPACITY_LIMIT) return 0;
    }
    return (uint32_t)grown;
}

strtab_handle *strtab_init(uint32_t capacity, uint32_t alignment) {
    strtab_handle *handle;

    if (capacity > STRTAB_CAPACITY_LIMIT) {
        LogPrint("Err: %s %d", "strtab_init", __LINE__);
        return NULL;
    }
    handle = (strtab_handle *)table_alloc(sizeof(*handle), __LINE__);
    if (handle == NULL) {
        LogPrint("Err: %s %d", "strtab_init", __LINE__);
        return NULL;
    }
    handle->capacity = capacity;
    handle->alignment = alignment;
    handle->buffer = (char *)table_alloc(capacity, __LINE__);
    if (handle->buffer == NULL) {
        LogPrint("Err: %s %d", "strtab_init", __LINE__);
        table_free(handle, __LINE__);
        return NULL;
    }
    handle->offset_capacity = capacity / 2;
    handle->offsets = (uint32_t *)table_alloc((size_t)handle->offset_capacity * sizeof(uint32_t), __LINE__);
    if (handle->offsets == NULL) {
        LogPrint("Err: %s %d", "strtab_init", __LINE__);
        table_free(handle->buffer, __LINE__);
        table_free(handle, __LINE__);
        return NULL;
    }
    return handle;
}

int strtab_set_strbuf(strtab_handle *handle, const void *buffer, uint32_t length) {
    uint32_t offset;

    if (handle == NULL) {
        LogPrint("Err: %s %d", "strtab_set_strbuf", __LINE__);
        return __LINE__;
    }
    if (buffer == NULL) {
        LogPrint("Err: %s %d", "strtab_set_strbuf", __LINE__);
        return __LINE__;
    }
    if (handle->capacity > length && handle->buffer != NULL && handle->offsets != NULL) {
        memset(handle->buffer, 0, handle->capacity);
        memset(handle->offsets, 0, (size_t)handle->offset_capacity * sizeof(uint32_t));
    } else {
        uint32_t alignment = handle->alignment == 0 ? 1 : handle->alignment;
        uint64_t aligned = ((uint64_t)length + alignment - 1) / alignment * alignment;
        uint32_t capacity;

        table_free(handle->buffer, __LINE__);
        table_free(handle->offsets, __LINE__);
        handle->buffer = NULL;
        handle->offsets = NULL;
        handle->cnt = 0;
        handle->length = 0;
        handle->offset_capacity = 0;
        capacity = aligned > STRTAB_CAPACITY_LIMIT
                       ? 0
                       : grown_capacity(handle->capacity, (uint32_t)aligned, &handle->grow_count);
        if (capacity == 0 && aligned != 0) {
            LogPrint("Err: %s %d", "strtab_set_strbuf", __LINE__);
            return __LINE__;
        }
        handle->capacity = capacity;
        handle->buffer = (char *)table_alloc(capacity, __LINE__);
        if (handle->buffer == NULL) {
            LogPrint("Err: %s %d", "strtab_set_strbuf", __LINE__);
            return __LINE__;
        }
        handle->offset_capacity = capacity / 2;
        handle->offsets = (uint32_t *)table_alloc((size_t)handle->offset_capacity * sizeof(uint32_t), __LINE__);
        if (handle->offsets == NULL) {
            LogPrint("Err: %s %d", "strtab_set_strbuf", __LINE__);
            return __LINE__;
        }
    }
    memcpy(handle->buffer, buffer, length);
    /* A text belongs to the table only when its zero lies within the copied bytes; the first
       empty text ends the table. */
    handle->cnt = 0;
    offset = 0;
    while (offset < length && handle->buffer[offset] != '\0') {
        const char *end = (const char *)memchr(handle->buffer + offset, '\0', length - offset);
        if (end == NULL || handle->cnt >= handle->offset_capacity) break;
        handle->offsets[handle->cnt++] = offset;
        offset = (uint32_t)(end - handle->buffer) + 1;
    }
    handle->length = offset;
    return 0;
}

int strtab_add_string(strtab_handle *handle, const char *text) {
    size_t text_length;
    uint32_t capacity;
    uint32_t grow_count;

    if (handle == NULL || handle->buffer == NULL || handle->offsets == NULL) {
        LogPrint("Err: %s %d", "strtab_add_string", __LINE__);
        return -1;
    }
    if (text == NULL) {
        LogPrint("Err: %s %d", "strtab_add_string", __LINE__);
        return -1;
    }
    text_length = strlen(text);
    if (text_length == 0) {
        LogPrint("Err: %s %d", "strtab_add_string", __LINE__);
        return -1;
    }
    if (text_length >= STRTAB_CAPACITY_LIMIT) {
        LogPrint("Err: %s %d", "strtab_add_string", __LINE__);
        return -1;
    }
    /* Room is needed for the text and its zero: grow while the free space is not above the
       text's length. */
    grow_count = handle->grow_count;
    capacity = grown_capacity(handle->capacity, handle->length + (uint32_t)text_length + 1, &grow_count);
    if (capacity == 0) {
        LogPrint("Err: %s %d", "strtab_add_string", __LINE__);
        return -1;
    }
    if (capacity != handle->capacity) {
        char *buffer = (char *)table_alloc(capacity, __LINE__);
        uint32_t *offsets;

        if (buffer == NULL) {
            LogPrint("Err: %s %d", "strtab_add_string", __LINE__);
            return -1;
        }
        offsets = (uint32_t *)table_alloc((size_t)(capacity / 2) * sizeof(uint32_t), __LINE__);
        if (offsets == NULL) {
            LogPrint("Err: %s %d", "strtab_add_string", __LINE__);
            table_free(buffer, __LINE__);
            return -1;
        }
        memcpy(buffer, handle->buffer, handle->length);
        memcpy(offsets, handle->offsets, (size_t)handle->cnt * sizeof(uint32_t));
        table_free(handle->buffer, __LINE__);
        table_free(handle->offsets, __LINE__);
        handle->buffer = buffer;
        handle->offsets = offsets;
        handle->capacity = capacity;
        handle->offset_capacity = capacity / 2;
        handle->grow_count = grow_count;
    }
    {
        uint32_t offset = handle->length;
        memcpy(handle->buffer + offset, text, text_length + 1);
        handle->offsets[handle->cnt++] = offset;
        handle->length += (uint32_t)text_length + 1;
        return (int)offset;
    }
}

uint32_t strtab_get_cnt(strtab_handle *handle) {
    if (handle == NULL) {
        LogPrint("Err: %s %d", "strtab_get_cnt", __LINE__);
        return 0;
    }
    return handle->cnt;
}

uint32_t strtab_get_len(strtab_handle *handle) {
    if (handle == NULL) {
        LogPrint("Err: %s %d", "strtab_get_len", __LINE__);
        return 0;
    }
    return handle->length;
}

uint32_t strtab_get_max_len(strtab_handle *handle) {
    if (handle == NULL) {
        LogPrint("Err: %s %d", "strtab_get_max_len", __LINE__);
        return 0;
    }
    return handle->capacity;
}

uint32_t strtab_get_align(strtab_handle *handle) {
    if (handle == NULL) {
        LogPrint("Err: %s %d", "strtab_get_align", __LINE__);
        return 0;
    }
    return handle->alignment;
}

uint32_t strtab_get_align_size(strtab_handle *handle) {
    uint64_t alignment;

    if (handle == NULL) {
        LogPrint("Err: %s %d", "strtab_get_align_size", __LINE__);
        return 0;
    }
    /* An alignment of 0 would divide by zero: the length is then taken as it is. */
    alignment = handle->alignment == 0 ? 1 : handle->alignment;
    return (uint32_t)(((uint64_t)handle->length + alignment - 1) / alignment * alignment);
}

const char *strtab_get_str(strtab_handle *handle) {
    if (handle == NULL) {
        LogPrint("Err: %s %d", "strtab_get_str", __LINE__);
        return NULL;
    }
    return handle->buffer;
}

const char *strtab_get_str_byIndex(strtab_handle *handle, uint32_t index) {
    if (handle == NULL || handle->buffer == NULL) {
        LogPrint("Err: %s %d", "strtab_get_str_byIndex", __LINE__);
        return NULL;
    }
    if (index >= handle->cnt) {
        LogPrint("Err: %s %d i{%d} >= handle->str_tab.cnt{%d}", "strtab_get_str_byIndex", __LINE__, (int)index,
                 (int)handle->cnt);
        return NULL;
    }
    return handle->buffer + handle->offsets[index];
}

const char *strtab_get_str_byOffset(strtab_handle *handle, uint32_t offset) {
    if (handle == NULL || handle->buffer == NULL) {
        LogPrint("Err: %s %d", "strtab_get_str_byOffset", __LINE__);
        return NULL;
    }
    /* Every text inside the length in use ends with its zero there; outside it nothing does. */
    if (offset >= handle->length) {
        LogPrint("Err: %s %d offset{%u} >= len{%u}", "strtab_get_str_byOffset", __LINE__, offset, handle->length);
        return NULL;
    }
    return handle->buffer + offset;
}

uint32_t strtab_get_offset_byIndex(strtab_handle *handle, uint32_t index) {
    if (handle == NULL) {
        LogPrint("Err: %s %d", "strtab_get_offset_byIndex", __LINE__);
        return 0;
    }
    if (index >= handle->cnt) {
        LogPrint("Err: %s %d i{%d} >= handle->str_tab.cnt{%d}", "strtab_get_offset_byIndex", __LINE__, (int)index,
                 (int)handle->cnt);
        return 0;
    }
    return handle->offsets[index];
}

int strtab_uninit(strtab_handle *handle) {
    if (handle == NULL) {
        LogPrint("Err: %s %d", "strtab_uninit", __LINE__);
        return __LINE__;
    }
    table_free(handle->buffer, __LINE__);
    table_free(handle->offsets, __LINE__);
    table_free(handle, __LINE__);
    return 0;
}

const strpool_if strtab_interface = {
    .strtab_init = strtab_init,
    .strtab_set_strbuf = strtab_set_strbuf,
    .strtab_add_string = strtab_add_string,
    .strtab_get_cnt = strtab_get_cnt,
    .strtab_get_len = strtab_get_len,
    .strtab_get_max_len = strtab_get_max_len,
    .strtab_get_align = strtab_get_align,
    .strtab_get_align_size = strtab_get_align_size,
    .strtab_get_str = strtab_get_str,
    .strtab_get_str_byIndex = strtab_get_str_byIndex,
    .strtab_get_str_byOffset = strtab_get_str_byOffset,
    .strtab_get_offset_byIndex = strtab_get_offset_byIndex,
    .strtab_uninit = strtab_uninit,
};

void strtab_fill_if(strpool_if *table) {
    *table = strtab_interface;
}
