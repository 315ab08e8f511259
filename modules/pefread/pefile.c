/* The PEF container reader: loads the whole file and hands out its header, its section entries
   by index, name or id, and copies of section data or any byte range. The file comes from
   outside: the section table and every copy are checked against the file's length. */
#define _POSIX_C_SOURCE 200809L
#include "pefread_if.h"

#include <module_common.h>

#include <stdio.h>

#define PEF_NAME_FIELD 16

/* Members in this order. */
struct pef_handle {
    /* Holds at most 259 characters and the zero; PEFile_Open refuses a longer path. */
    char path[260];
    uint8_t *data;
    uint32_t length;
    /* header and sections point into data and own nothing, so freeing data ends them too. With
       data at address 1000, the header is at 1000 and the table at 1016. */
    pef_header *header;
    pef_section *sections;
};

#if UINTPTR_MAX == 0xFFFFFFFF
/* With 4-byte pointers the members add up to 260 + 4 * 4 = 276 bytes. The check is limited to
   32-bit builds because wider pointers change the offsets. */
static_assert(sizeof(struct pef_handle) == 276 && offsetof(struct pef_handle, data) == 260 &&
                  offsetof(struct pef_handle, sections) == 272,
              "PEF handle: path, bytes, length, header, section table");
#endif

/* Reads the whole file into one buffer and closes it again, so later calls work from memory and do
   not see changes on disk. Returns NULL on any failure, after freeing what was allocated up to
   that point. The caller owns the handle and gives it back with PEFile_Close. */
static pef_handle *PEFile_Open(const char *path) {
    pef_handle *handle;
    FILE *file;
    int exist;

    if (path == NULL) {
        LogPrint("Err:%s %d ", "PEFile_Open", __LINE__);
        return NULL;
    }
    exist = IsFileExist(path);
    /* IsFileExist reports an existing file with 0, so any other value ends the open. */
    if (exist != 0) {
        LogPrint("Err:%s %d ", "PEFile_Open", __LINE__);
        LogPrint("Err: IsFileExist ret=%d szPEFFile=%s", exist, path);
        return NULL;
    }
    handle = (pef_handle *)__MemAlloc(sizeof(*handle), "PEFile_Open", __LINE__);
    if (handle == NULL) {
        LogPrint("Err:%s %d ", "PEFile_Open", __LINE__);
        LogPrint("Err:malloc filed ! %d ", (int)sizeof(*handle));
        return NULL;
    }
    handle->length = GetFileLength(path);
    /* An empty file is refused here, before a buffer of 0 bytes would be requested. */
    if (handle->length == 0) {
        LogPrint("Err:%s %d ", "PEFile_Open", __LINE__);
        LogPrint("Err: get file length is 0");
        __MemFree(handle, "PEFile_Open", __LINE__);
        return NULL;
    }
    /* The test uses >= because the terminating zero needs a byte as well: 259 characters fit, 260
       do not. */
    if (strlen(path) >= sizeof(handle->path)) {
        LogPrint("Err:%s %d path too long", "PEFile_Open", __LINE__);
        __MemFree(handle, "PEFile_Open", __LINE__);
        return NULL;
    }
    memcpy(handle->path, path, strlen(path) + 1);
    handle->data = (uint8_t *)__MemAlloc(handle->length, "PEFile_Open", __LINE__);
    if (handle->data == NULL) {
        LogPrint("Err:%s %d ", "PEFile_Open", __LINE__);
        LogPrint("Err: malloc failed ! %d ", (int)handle->length);
        __MemFree(handle, "PEFile_Open", __LINE__);
        return NULL;
    }
    file = fopen(path, "rb");
    if (file == NULL) {
        LogPrint("Err:%s %d ", "PEFile_Open", __LINE__);
        LogPrint("Err: fopen %s failed !", path);
        __MemFree(handle->data, "PEFile_Open", __LINE__);
        __MemFree(handle, "PEFile_Open", __LINE__);
        return NULL;
    }
    /* The length was taken before the file was opened. If the file has become shorter since then,
       the read comes up short and the open fails, so the rest of the code can take length as the
       number of bytes really loaded. */
    if (fread(handle->data, 1, handle->length, file) != handle->length) {
        fclose(file);
        LogPrint("Err:%s %d short read %s", "PEFile_Open", __LINE__, path);
        __MemFree(handle->data, "PEFile_Open", __LINE__);
        __MemFree(handle, "PEFile_Open", __LINE__);
        return NULL;
    }
    fclose(file);
    /* Only the pointer is set here. section_count is read in the check below, after the length
       test has shown that 16 header bytes exist; that same test keeps the subtraction from going
       below zero. A file of 80 bytes leaves 64 for the table and so allows at most 2 sections. The
       product is formed in 64 bits, because 0x08000000 entries of 32 bytes would wrap to 0 in 32
       bits. */
    handle->header = (pef_header *)handle->data;
    /* The header and every counted entry must lie inside the file. */
    if (handle->length < sizeof(pef_header) ||
        (uint64_t)handle->header->section_count * sizeof(pef_section) > handle->length - sizeof(pef_header)) {
        LogPrint("Err:%s %d section table outside file, length=%u", "PEFile_Open", __LINE__, handle->length);
        __MemFree(handle->data, "PEFile_Open", __LINE__);
        __MemFree(handle, "PEFile_Open", __LINE__);
        return NULL;
    }
    handle->sections = (pef_section *)(handle->data + sizeof(pef_header));
    return handle;
}

/* Copies the 16 header bytes as they stand in the file, so the caller's buffer must hold 16 bytes
   and stays usable after PEFile_Close. */
static int PEFile_GetHeader(pef_handle *handle, void *header16) {
    if (handle == NULL || header16 == NULL) {
        LogPrint("Err:%s %d ", "PEFile_GetHeader", __LINE__);
        return __LINE__;
    }
    memcpy(header16, handle->header, sizeof(pef_header));
    return 0;
}

/* Walks the table in file order and returns the first match, so of two sections with one name only
   the earlier is found. NULL means either a bad argument, which is logged, or no such section,
   which is not. */
static const pef_section *PEFile_FindSectionByName(pef_handle *handle, const char *name) {
    size_t length;
    uint32_t i;

    if (handle == NULL || name == NULL) {
        LogPrint("Err:%s %d ", "PEFile_FindSectionByName", __LINE__);
        return NULL;
    }
    length = strlen(name);
    /* A name of 16 or more characters cannot fit in the field with its zero, so the search is
       skipped. */
    if (length >= PEF_NAME_FIELD) return NULL;
    for (i = 0; i < handle->header->section_count; i++) {
        const char *entry_name = handle->sections[i].name;
        /* The field is measured within its 16 bytes, as it may hold no zero. Such a full field
           measures 16 and matches nothing, since length is at most 15 here. Comparing the lengths
           first keeps "boot" from matching "boot2". */
        if (strnlen(entry_name, PEF_NAME_FIELD) == length && memcmp(entry_name, name, length) == 0)
            return &handle->sections[i];
    }
    return NULL;
}

/* A linear search like the one by name: the first entry with the id wins, and an unknown id gives
   NULL without a log line. */
static const pef_section *PEFile_FindSectionById(pef_handle *handle, uint32_t id) {
    uint32_t i;

    if (handle == NULL) {
        LogPrint("Err:%s %d ", "PEFile_FindSectionById", __LINE__);
        return NULL;
    }
    for (i = 0; i < handle->header->section_count; i++) {
        if (handle->sections[i].id == id) return &handle->sections[i];
    }
    return NULL;
}

static const pef_section *PEFile_GetSection(pef_handle *handle, uint32_t index) {
    if (handle == NULL) {
        LogPrint("Err:%s %d ", "PEFile_GetSection", __LINE__);
        return NULL;
    }
    /* Valid indexes run from 0 to section_count - 1. A caller can list the table by counting up
       until NULL comes back. */
    if (index >= handle->header->section_count) return NULL;
    return &handle->sections[index];
}

/* The one place where file bytes are copied out by offset, shared by PEFile_ReadSection and
   PEFile_Read. caller serves only the log text; the callers have already ruled out NULL pointers. */
static int copy_range(pef_handle *handle, uint32_t offset, void *destination, uint32_t length, const char *caller) {
    /* The sum is 64 bits wide: offset 0xFFFFFFF0 with length 0x20 would wrap to 0x10 in 32 bits
       and pass. A range may end exactly at the file's end, and a length of 0 copies nothing. */
    if ((uint64_t)offset + length > handle->length) {
        LogPrint("Err:%s %d offset=%u length=%u file length=%u", caller, __LINE__, offset, length, handle->length);
        return __LINE__;
    }
    memcpy(destination, handle->data + offset, length);
    return 0;
}

/* Copies length bytes from the start of the section's data. The caller chooses length, and the
   only upper bound is the end of the file. entry must be a pointer obtained from this handle's
   lookups; a caller's own copy of an entry is refused. */
static int PEFile_ReadSection(pef_handle *handle, const pef_section *entry, void *destination, uint32_t length) {
    size_t place;

    if (handle == NULL || entry == NULL || destination == NULL) {
        LogPrint("Err:%s %d ", "PEFile_ReadSection", __LINE__);
        return __LINE__;
    }
    /* Only an entry of this handle's table is taken. */
    place = (size_t)((const uint8_t *)entry - (const uint8_t *)handle->sections);
    /* A pointer below the table is caught first, since its distance would turn into a huge
       unsigned number. The entry at index 2 has place 64, giving 64 / 32 = 2 and remainder 0; a
       pointer 4 bytes further on leaves remainder 4 and is refused. */
    if ((const uint8_t *)entry < (const uint8_t *)handle->sections ||
        place / sizeof(pef_section) >= handle->header->section_count || place % sizeof(pef_section) != 0) {
        LogPrint("Err:%s %d entry not of this file", "PEFile_ReadSection", __LINE__);
        return __LINE__;
    }
    return copy_range(handle, entry->data_offset, destination, length, "PEFile_ReadSection");
}

static int PEFile_Read(pef_handle *handle, uint32_t offset, void *destination, uint32_t length) {
    if (handle == NULL || destination == NULL) {
        LogPrint("Err:%s %d ", "PEFile_Read", __LINE__);
        return __LINE__;
    }
    return copy_range(handle, offset, destination, length, "PEFile_Read");
}

/* Frees data before the handle, because the handle holds the only pointer to it. Call it once per
   handle. */
static int PEFile_Close(pef_handle *handle) {
    if (handle == NULL) {
        LogPrint("Err:%s %d ", "PEFile_Close", __LINE__);
        return __LINE__;
    }
    __MemFree(handle->data, "PEFile_Close", __LINE__);
    __MemFree(handle, "PEFile_Close", __LINE__);
    return 0;
}

MODULE_INTERFACE_TABLE(PEFREAD_GUID, pefread_if,
                       {.PEFile_Open = PEFile_Open,
                        .PEFile_GetHeader = PEFile_GetHeader,
                        .PEFile_FindSectionByName = PEFile_FindSectionByName,
                        .PEFile_FindSectionById = PEFile_FindSectionById,
                        .PEFile_GetSection = PEFile_GetSection,
                        .PEFile_ReadSection = PEFile_ReadSection,
                        .PEFile_Read = PEFile_Read,
                        .PEFile_Close = PEFile_Close})

MODULE_GEN_A_EXPORTS("pefread", PEFREAD_GUID)
