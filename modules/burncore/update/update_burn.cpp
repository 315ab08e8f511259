// The update burn: the boot items and partitions that the package's update list selects.
#include "update_burn.h"

#include "burn_items.h"

#include "boot_items.h"
#include "burn_record.h"
#include "pkg_access.h"
#include "storage_types.h"
#include "update_cfg.h"
#include "verify_partitions.h"

#include <module_common.h>

#include <stdlib.h>
#include <string.h>

#define RULE_LINE \
    "|-----------------------------------------------------------------------------------------------------------|\n"

// Also true when the text goes on after the prefix, so a list entry with a suffix still selects
// its boot item.
static int starts_with(const char *text, const char *prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// Burns in the order of the update list, not of the partition table, and stops at the first
// failure. What was burned and recorded before that stays so.
int pom_update_pkg_fw(dorvat_thread_para *para, interface_center *center, plug_para_t *plug, burn_dev *dev,
                      const burn_imbr_record *table, uint32_t storage_type, uint32_t capacity, const cfg_para_t *cfg,
                      uint64_t *done, uint64_t total, uint32_t sector_size) {
    if (para == NULL || table == NULL || dev == NULL || center == NULL || plug == NULL || cfg == NULL || done == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    burn_record *record = burn_record_of(para);
    // Read once before anything is written, so every item of this run is treated alike even though
    // the record grows on the way.
    const int not_formatted = burn_record_unformatted(record);
    update_cfg_t *list = (update_cfg_t *)calloc(1, sizeof *list);
    if (list == NULL) return __LINE__;
    if (parsing_update_cfg_file(para, center, list) != 0) {
        free(list);
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    uint32_t count = 0;
    get_imbr_part_count(table, &count);
    LogPrint("INFO: %s %d down_pkg_size 0x%llx(%lldKB), imbr_cnt %d\n", __func__, __LINE__, (unsigned long long)total,
             (long long)(total / 1024), (int)count);
    int userdata_flag = 0;
    get_no_userdata_flag(table, &userdata_flag);
    // Bit 1 of the option forces the flag whatever the table says: 2 and 3 set it, 1 does not. It
    // affects only the room given to the last partition.
    if ((cfg->opera_para.p[OPT_NO_USERDATA] & 2u) != 0) userdata_flag = 1;
    LogPrint("INFO: userdata_flag %d\n", userdata_flag);
    LogPrint(RULE_LINE);
    LogPrint(
        "|                                         down_partition_item_to_dev                                        "
        "|\n");
    LogPrint(RULE_LINE);
    LogPrint("|%-9s\t |%-19s\t |%-18s\t |%-4s\t |%-30s\t |%-10s\t |\n", "part_name", "part_addr", "part_len", "type",
             "file_name", "file_size");
    boot_placement place;
    // A failed placement sets line, which skips the whole loop and leads to the common exit where
    // the list is freed.
    int line = get_boot_placement(para, center, storage_type, &place) != 0 ? __LINE__ : 0;
    // The end of the device must be in sectors, as it is compared with part->start below. For SPI
    // NOR a capacity of 32 becomes 256 sectors; the cast comes first so that the product cannot
    // overflow 32 bits.
    const uint64_t cap = storage_type == STORAGE_SPI_NOR ? (uint64_t)capacity * 8 : capacity;
    const uint16_t boot_mode = not_formatted ? 0x100 : 0;
    for (int e = 0; e < UPDATE_CFG_ENTRIES && line == 0; ++e) {
        const update_cfg_entry *entry = &list->entry[e];
        if (entry->name[0] == '\0') continue;
        uint32_t sum = 0;
        if (starts_with(entry->name, PREVOKE_ITEM)) {
            if (entry->value != 1) continue;
            // With start 64 and step 1024 the copies go to 64, 1088, 2112 and so on.
            for (uint32_t j = 0; j < place.prevoke_copies && line == 0; ++j) {
                sum = 0;
                if (down_pkg_item_to_dev(
                        para, center, plug, dev, (uint64_t)place.prevoke_start + (uint64_t)j * place.prevoke_step, 0,
                        PKG_ITEM_SELECTOR, PREVOKE_ITEM, storage_type, boot_mode, done, total, &sum) != 0)
                    line = __LINE__;
            }
            // One record entry stands for all copies and carries the sum of the last one, as sum
            // is cleared before each. Without copies nothing is recorded.
            if (line == 0 && place.prevoke_copies > 0 && burn_record_append(record, "prevoke", sum) != 0)
                line = __LINE__;
            continue;
        }
        if (starts_with(entry->name, TAILGON_ITEM)) {
            if (entry->value != 1) continue;
            item_info info;
            if (get_item_info_by_name(para, center, TAILGON_ITEM, &info) != 0) {
                line = __LINE__;
                break;
            }
            // The distance between copies depends on the stored length, which is why the item is
            // looked up before the first copy is written.
            const uint64_t step = tailgon_copy_step(info.stored_len, place.tailgon_align);
            LogPrint(
                "INFO:tailgon_boot_size = 0x%x(%dKB), tailgon_boot_step = 0x%x(%dKB), tailgon_boot_align_step = "
                "0x%x(%dKB) ",
                (unsigned)info.stored_len, (int)(info.stored_len / 1024), (unsigned)step, (int)(step / 2),
                place.tailgon_align, (int)(place.tailgon_align / 2));
            for (uint32_t k = 0; k < place.tailgon_copies && line == 0; ++k) {
                sum = 0;
                // The sector count is rounded up, so a length one byte over a whole sector takes
                // one sector more; the prevoke copies pass 0 in this place.
                if (down_pkg_item_to_dev(para, center, plug, dev, (uint64_t)place.tailgon_start + k * step,
                                         (info.stored_len + IMBR_SECTOR - 1) / IMBR_SECTOR, PKG_ITEM_SELECTOR,
                                         TAILGON_ITEM, storage_type, boot_mode, done, total, &sum) != 0)
                    line = __LINE__;
            }
            if (line == 0 && place.tailgon_copies > 0 && burn_record_append(record, "tailgon", sum) != 0)
                line = __LINE__;
            continue;
        }
        for (uint32_t i = 0; i < count && line == 0; ++i) {
            const burn_imbr_partition *part = imbr_partition(table, (int)i);
            char name[12];
            imbr_partition_name(part, name);
            if (strcmp(name, entry->name) != 0 || (part->flags & IMBR_FLAG_HAS_IMAGE) == 0 || entry->value == 0)
                continue;
            LogPrint(RULE_LINE);
            uint64_t room = (uint64_t)part->length * IMBR_SECTOR;
            // With the flag set, the last partition may reach to the end of the device: cap 1000
            // and start 800 give 200 sectors. A start at or beyond the end gives 0, where the
            // unsigned subtraction would wrap to a huge room.
            if (userdata_flag && i == count - 1) room = cap > part->start ? (cap - part->start) * IMBR_SECTOR : 0;
            // Cleared for each partition, so that its record entry, made only after a successful
            // burn, holds its own sum.
            sum = 0;
            if (down_image_partition_to_dev(para, center, plug, dev, part, storage_type, room, done, total, sector_size,
                                            not_formatted, &sum) != 0)
                line = __LINE__;
            else if (burn_record_append(record, name, sum) != 0)
                line = __LINE__;
        }
    }
    LogPrint(RULE_LINE);
    free(list);
    if (line != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, line);
        return line;
    }
    return 0;
}
