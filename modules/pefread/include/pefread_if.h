/* The PEF container reader's interface. A PEF file is a 16-byte header (12 bytes the reader
   does not interpret, then the u32 section count) followed by that many 32-byte section entries
   (name of 16 bytes, u32 id, 8 bytes not interpreted, u32 data offset from the file's start).
   All numbers little-endian. The module is loaded as "pefload.dll". */
#pragma once

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PEFREAD_GUID "6F145658-D2E7-4269-8F8B-37AB8B8799D6"
#define PEFREAD_LOAD_NAME "pefload.dll"

#pragma pack(push, 1)
typedef struct pef_header {
    uint8_t opaque[12];
    uint32_t section_count;
} pef_header;

typedef struct pef_section {
    char name[16]; /* zero-terminated */
    uint32_t id;
    uint8_t opaque[8];
    uint32_t data_offset; /* from the start of the file */
} pef_section;
#pragma pack(pop)

static_assert(sizeof(pef_header) == 16 && offsetof(pef_header, section_count) == 12, "PEF header layout");
static_assert(sizeof(pef_section) == 32 && offsetof(pef_section, id) == 16 && offsetof(pef_section, data_offset) == 28,
              "PEF section entry layout");

typedef struct pef_handle pef_handle;

/* GetIF("6F145658-D2E7-4269-8F8B-37AB8B8799D6"); slots in this order. Entries point into the
   handle's copy of the file and stay valid until PEFile_Close. */
typedef struct pefread_if {
    pef_handle *(*PEFile_Open)(const char *path);
    int (*PEFile_GetHeader)(pef_handle *handle, void *header16);
    const pef_section *(*PEFile_FindSectionByName)(pef_handle *handle, const char *name);
    const pef_section *(*PEFile_FindSectionById)(pef_handle *handle, uint32_t id);
    const pef_section *(*PEFile_GetSection)(pef_handle *handle, uint32_t index);
    int (*PEFile_ReadSection)(pef_handle *handle, const pef_section *entry, void *destination, uint32_t length);
    int (*PEFile_Read)(pef_handle *handle, uint32_t offset, void *destination, uint32_t length);
    int (*PEFile_Close)(pef_handle *handle);
} pefread_if;

#ifdef __cplusplus
}
#endif
