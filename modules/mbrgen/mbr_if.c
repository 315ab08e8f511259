/* Builds classic PC boot sectors in memory: a zeroed sector, the default boot code and
   signature, and the four partition entries copied as opaque 16-byte blocks. */
#include "mbr_if.h"

#include <module_common.h>

static mbr_sector *mbrif_alloc(void) {
    return (mbr_sector *)__MemAlloc(MBR_SECTOR_SIZE, "mbrif_alloc", __LINE__);
}

static int mbrif_set_default(mbr_sector *sector) {
    if (sector == NULL) return __LINE__;
    memcpy(sector, mbrif_default_boot_code, MBR_BOOT_CODE_SIZE);
    sector[MBR_SIGNATURE_OFFSET] = 0x55;
    sector[MBR_SIGNATURE_OFFSET + 1] = 0xAA;
    return 0;
}

static uint8_t *mbrif_get_sector(mbr_sector *sector) {
    if (sector == NULL) {
        LogPrint("Err: %s %d", "mbr_if.c", __LINE__);
        return NULL;
    }
    return sector;
}

static int mbrif_copy(mbr_sector *destination, const mbr_sector *source) {
    if (destination == NULL || source == NULL) {
        LogPrint("Err: %s %d", "mbr_if.c", __LINE__);
        return __LINE__;
    }
    memmove(destination, source, MBR_SECTOR_SIZE);
    return 0;
}

static uint8_t *mbrif_get_entry(mbr_sector *sector, uint32_t index) {
    if (sector == NULL) {
        LogPrint("Err: %s %d", "mbr_if.c", __LINE__);
        return NULL;
    }
    if (index >= MBR_ENTRY_COUNT) {
        LogPrint("Err: %s %d index(%d) >= 4", "mbr_if.c", __LINE__, (int)index);
        return NULL;
    }
    return sector + MBR_ENTRY_OFFSET + MBR_ENTRY_SIZE * index;
}

static int mbrif_set_entry(mbr_sector *sector, uint32_t index, const uint8_t *entry) {
    if (sector == NULL || entry == NULL || index >= MBR_ENTRY_COUNT) {
        LogPrint("Err: %s %d", "mbr_if.c", __LINE__);
        return __LINE__;
    }
    memmove(sector + MBR_ENTRY_OFFSET + MBR_ENTRY_SIZE * index, entry, MBR_ENTRY_SIZE);
    return 0;
}

static int mbrif_free(mbr_sector *sector) {
    if (sector == NULL) return __LINE__;
    memset(sector, 0, MBR_SECTOR_SIZE);
    __MemFree(sector, "mbrif_free", __LINE__);
    return 0;
}

MODULE_INTERFACE_TABLE(MBRGEN_GUID, mbrgen_if,
                       {.mbrif_alloc = mbrif_alloc,
                        .mbrif_set_default = mbrif_set_default,
                        .mbrif_get_sector = mbrif_get_sector,
                        .mbrif_copy = mbrif_copy,
                        .mbrif_get_entry = mbrif_get_entry,
                        .mbrif_set_entry = mbrif_set_entry,
                        .mbrif_free = mbrif_free})

MODULE_GEN_A_EXPORTS("mbrgen", MBRGEN_GUID)
