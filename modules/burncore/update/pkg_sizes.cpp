// The byte totals of a burn, for its progress: full-burn partitions, update-list partitions and
// the boot item copies.
#include "update_burn.h"

#include "burn_items.h"

#include "boot_items.h"
#include "burn_msg.h"
#include "update_cfg.h"

#include <module_common.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The partition's item length, also under the sector-size names "<name>_<n>k" and "<name>_<n>K".
static int partition_item_len(dorvat_thread_para *para, interface_center *center, const char *name,
                              uint32_t sector_size, int other_names, uint64_t *len) {
    // The plain name wins over the sector-size names, and missing it is no error yet; the error
    // message goes out only after all allowed names have failed.
    if (get_item_file_len(para, center, name, len) == 0) return 0;
    if (other_names) {
        const char *forms[2] = {"%s_%dk", "%s_%dK"};
        for (int i = 0; i < 2; ++i) {
            // For a sector size of 4096 the name "system" is tried as "system_4k" and then
            // "system_4K". The callers take names from 12-byte buffers, so the longest form fits.
            char other[32];
            snprintf(other, sizeof other, forms[i], name, (int)(sector_size / 1024));
            if (get_item_file_len(para, center, other, len) == 0) {
                LogPrint("INFO: find %s item success\n", other);
                return 0;
            }
        }
    }
    send_err_msg(para, BURN_ERR_GET_ITEM);
    LogPrint("Err: item name %s not found\n", name);
    return __LINE__;
}

// Adds to *size without clearing it, so the caller sets the starting value and can collect several
// totals in one variable. After an error *size may already hold part of the sum.
int pom_get_pkg_size(dorvat_thread_para *para, interface_center *center, uint32_t sector_size,
                     const burn_imbr_record *table, uint64_t *size) {
    if (para == NULL || table == NULL || size == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    const int count = imbr_entry_count(table);
    for (int i = 0; i < count; ++i) {
        const burn_imbr_partition *part = imbr_partition(table, i);
        if (part->in_use == 0) continue;
        char name[12];
        imbr_partition_name(part, name);
        uint64_t len = 0;
        if (para->mode == 2) {
            // Mode 2 chooses partitions by their own flag and accepts only the plain item name;
            // neither the reserved list nor the image flag is consulted.
            if ((part->flags & IMBR_FLAG_MODE2) == 0) continue;
            if (partition_item_len(para, center, name, sector_size, 0, &len) != 0) return __LINE__;
        } else {
            // Reservation goes by the partition's index in the table, not by its name, so i must
            // count unused entries too.
            if (data_cfg_reserved(para, (uint32_t)i)) {
                LogPrint("INFO: %s %s is reserved\n", __func__, name);
                continue;
            }
            if ((part->flags & IMBR_FLAG_HAS_IMAGE) == 0) continue;
            if (partition_item_len(para, center, name, sector_size, 1, &len) != 0) return __LINE__;
        }
        *size += len;
    }
    return 0;
}

int pom_get_update_pkg_size(dorvat_thread_para *para, interface_center *center, uint32_t sector_size,
                            const burn_imbr_record *table, uint64_t *size) {
    if (para == NULL || table == NULL || center == NULL || size == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    update_cfg_t *list = (update_cfg_t *)calloc(1, sizeof *list);
    if (list == NULL) return __LINE__;
    if (parsing_update_cfg_file(para, center, list) != 0) {
        free(list);
        return __LINE__;
    }
    uint32_t count = 0;
    get_imbr_part_count(table, &count);
    // Holds the line of the first failure and stops both loops, so that the list is freed in one
    // place.
    int line = 0;
    for (int e = 0; e < UPDATE_CFG_ENTRIES && line == 0; ++e) {
        const update_cfg_entry *entry = &list->entry[e];
        // In mode 2 every entry is skipped and *size stays as it was, but the update list must
        // still parse.
        if (entry->name[0] == '\0' || entry->value == 0 || para->mode == 2) continue;
        for (uint32_t i = 0; i < count && line == 0; ++i) {
            const burn_imbr_partition *part = imbr_partition(table, (int)i);
            char name[12];
            imbr_partition_name(part, name);
            // The name must match in full. An entry that fits no partition adds nothing and is no
            // error, and the search goes on after a match, so partitions of the same name are all
            // counted.
            if (strcmp(name, entry->name) != 0 || (part->flags & IMBR_FLAG_HAS_IMAGE) == 0) continue;
            uint64_t len = 0;
            if (partition_item_len(para, center, name, sector_size, 1, &len) != 0)
                line = __LINE__;
            else
                *size += len;
        }
    }
    free(list);
    return line;
}

int pom_get_uboot_size(dorvat_thread_para *para, interface_center *center, uint32_t storage_type,
                       const burn_imbr_record *table, uint64_t *size, int full) {
    (void)table;
    if (para == NULL || size == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    boot_placement place;
    if (get_boot_placement(para, center, storage_type, &place) != 0) return __LINE__;
    // The lengths start at 0 and the results of the two lookups are not examined, so a package
    // lacking one of the items does not fail here.
    uint64_t prevoke_len = 0, tailgon_len = 0;
    get_item_file_len(para, center, PREVOKE_ITEM, &prevoke_len);
    get_item_file_len(para, center, TAILGON_ITEM, &tailgon_len);
    const uint8_t mode = para->mode;
    // All copies count in a full burn and in modes other than 0, 1 and 0x80. With 5 copies of
    // 300000 bytes and 2 of 4000000, the total grows by 1500000 + 8000000 = 9500000.
    if (full || (mode != 0 && mode != 1 && mode != 0x80)) {
        *size += prevoke_len * place.prevoke_copies + tailgon_len * place.tailgon_copies;
        return 0;
    }
    update_cfg_t *list = (update_cfg_t *)calloc(1, sizeof *list);
    if (list == NULL) return __LINE__;
    if (parsing_update_cfg_file(para, center, list) != 0) {
        free(list);
        return __LINE__;
    }
    for (int e = 0; e < UPDATE_CFG_ENTRIES; ++e) {
        const update_cfg_entry *entry = &list->entry[e];
        // Boot items need the value 1 exactly, while partitions are selected by any non-zero
        // value.
        if (entry->value != 1) continue;
        // Only the start of the name is compared, so an entry with a suffix selects the item too,
        // and each matching entry adds the copies again.
        if (strncmp(entry->name, PREVOKE_ITEM, strlen(PREVOKE_ITEM)) == 0)
            *size += prevoke_len * place.prevoke_copies;
        else if (strncmp(entry->name, TAILGON_ITEM, strlen(TAILGON_ITEM)) == 0)
            *size += tailgon_len * place.tailgon_copies;
    }
    free(list);
    return 0;
}
