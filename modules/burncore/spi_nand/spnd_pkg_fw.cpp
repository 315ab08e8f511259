// SPI-NAND full burn and update burn of the firmware partitions and boot items.
#include "spnd_burn.h"

#include "boot_items.h"
#include "burn_cmd.h"
#include "burn_items.h"
#include "burn_monitor.h"
#include "burn_record.h"
#include "dev_programs.h"
#include "pkg_access.h"
#include "spnd_nftl.h"
#include "storage_types.h"
#include "update_cfg.h"
#include "verify_partitions.h"

#include <module_common.h>

#include <stdlib.h>
#include <string.h>

// Writes package images to SPI-NAND in two ways: a full burn led by the partition table, and an
// update led by the entries of an update list, which may also name the two boot stages. Both first
// get the raw reserved length, which shifts partition addresses, then write one partition at a
// time and, outside mode 2, append its sum to the burn record. A failure inside the loops is kept
// as a source line, which stops them but still lets the closing steps run.
#define RULE_LINE \
    "|-----------------------------------------------------------------------------------------------------------|"
#define SPND_V1_PIECE 0xC000u

// Gives back the line, not ret, so callers see a non-zero source line while the code itself goes
// only to the log.
static int failed(const char *func, int line, int ret) {
    LogPrint("err: %s %d ret %d\n", func, line, ret);
    return line;
}

static void log_head(const char *title) {
    LogPrint(RULE_LINE);
    // Halving 107 and 108 less the title fills 107 columns for odd and even lengths alike: a title
    // of 32 gets 37 and 38, one of 33 gets 37 and 37.
    LogPrint("|%*s%s%*s|", (int)(107 - strlen(title)) / 2, "", title, (int)(108 - strlen(title)) / 2, "");
    LogPrint(RULE_LINE);
    LogPrint("|%-9s\t |%-16s\t |%-17s\t |%-4s\t |%-30s\t |%-10s\t |", "part_name", "part_addr", "part_len", "type",
             "file_name", "file_size");
}

// Goes through the table in order. Reserving and erasing apply only when the record is unformatted
// and a data cfg is present; otherwise partitions with an image are just written.
int pom_down_pkg_fw_for_spnd(dorvat_thread_para *para, interface_center *center, plug_para_t *plug, burn_dev *dev,
                             const burn_imbr_record *table, uint32_t page_sector, uint64_t *done, uint64_t total) {
    if (para == NULL || center == NULL || plug == NULL || dev == NULL || table == NULL || done == NULL)
        return failed(__func__, __LINE__, -1);
    uint32_t rop_version = 0;
    if (data_cfg_of(para) != NULL && get_rop_version(dev, &rop_version) != 0) return failed(__func__, __LINE__, -1);
    burn_record *record = burn_record_of(para);
    const int not_formatted = burn_record_unformatted(record);
    const int updating = not_formatted && data_cfg_of(para) != NULL;
    uint32_t count = 0, raw_rsvd = 0;
    get_imbr_part_count(table, &count);
    if (get_spnd_raw_rsvd_len(para, center, table, &raw_rsvd) != 0) return failed(__func__, __LINE__, -1);
    LogPrint("INFO: %s %d down_pkg_size 0x%llx(%lldKB)", __func__, __LINE__, (unsigned long long)total,
             (long long)(total / 1024));
    log_head("down_partition_item_to_dev(spnd)");
    int line = 0;
    for (uint32_t i = 0; i < count && line == 0; ++i) {
        const burn_imbr_partition *part = imbr_partition(table, (int)i);
        char name[12];
        imbr_partition_name(part, name);
        uint32_t sum = 0;
        // Mode 2 writes only the partitions flagged for it and skips the reserve, erase and record
        // steps, so these writes leave no entry in the burn record.
        if (para->mode == 2) {
            if ((part->flags & IMBR_FLAG_MODE2) != 0 &&
                down_partition_item_to_dev_for_spnd(para, center, plug, dev, part, PKG_ITEM_SELECTOR, total, done,
                                                    raw_rsvd, page_sector, &sum) != 0)
                line = __LINE__;
            continue;
        }
        if (updating) {
            uint16_t flag = 0;
            // The flag is looked up by table index, not by name. A 1 keeps the old contents: the
            // partition is neither erased nor written, even if it has an image.
            if (data_cfg_reserve_flag(para, i, &flag) == 0 && flag == 1) {
                LogPrint("INFO: %s is reserved", name);
                continue;
            }
            // No write will replace the old data of a partition without an image, so it is erased
            // here when its flag is 0. This has to stay ahead of the image test below.
            if (flag == 0 && (part->flags & IMBR_FLAG_HAS_IMAGE) == 0) {
                uint64_t address = 0;
                if (item_erase_allowed(rop_version) != 0 || spnd_part_address(part, raw_rsvd, &address) != 0) {
                    line = __LINE__;
                    break;
                }
                LogPrint("INFO: erase part %s", name);
                pom_clear_tick(para);
                if (erase_part(dev, address, (uint64_t)part->length * IMBR_SECTOR, SPND_TARGET_NAND,
                               (uint8_t)item_part_mode(part->flags, 0)) != 0) {
                    LogPrint("Err: erase part %s failed", name);
                    line = __LINE__;
                    break;
                }
            }
        }
        if ((part->flags & IMBR_FLAG_HAS_IMAGE) == 0) continue;
        LogPrint(RULE_LINE);
        if (down_partition_item_to_dev_for_spnd(para, center, plug, dev, part, PKG_ITEM_SELECTOR, total, done, raw_rsvd,
                                                page_sector, &sum) != 0)
            line = __LINE__;
        else if (burn_record_append(record, name, sum) != 0)
            line = __LINE__;
    }
    if (line == 0 && updating && count > 0) {
        uint16_t flag = 0;
        // A flag that cannot be read counts as reserved, so in doubt the user data is kept.
        if (data_cfg_userdata_reserve_flag(para, &flag) != 0 || flag != 0) {
            LogPrint("INFO: userdata is reserved");
        } else if (item_erase_allowed(rop_version) != 0) {
            line = __LINE__;
        } else {
            const burn_imbr_partition *last = imbr_partition(table, (int)count - 1);
            uint64_t start = 0;
            // Without a record the end is 0, so the range test below fails and nothing is erased.
            // The product is compared with a byte address.
            const uint64_t end = (uint64_t)(record != NULL ? record->capacity : 0) * page_sector;
            if (spnd_part_address(last, raw_rsvd, &start) != 0) {
                line = __LINE__;
            } else {
                // User data begins right behind the last table entry. With 512-byte sectors, a
                // start of 0x1000000 and a length of 0x800 give 0x1100000.
                start += (uint64_t)last->length * IMBR_SECTOR;
                if (end > start) {
                    pom_clear_tick(para);
                    if (erase_part(dev, start, end - start, SPND_TARGET_NAND,
                                   (uint8_t)item_part_mode(last->flags, 0)) != 0) {
                        LogPrint("Err: erase userdata failed");
                        line = __LINE__;
                    } else {
                        LogPrint("INFO: erase userdata success addr = %llx len = %llx",
                                 (unsigned long long)(start / 512), (unsigned long long)((end - start) / 512));
                    }
                }
            }
        }
    }
    LogPrint(RULE_LINE);
    if (line != 0) return failed(__func__, __LINE__, line);
    return 0;
}

int pom_update_pkg_fw_for_spnd(dorvat_thread_para *para, interface_center *center, plug_para_t *plug, burn_dev *dev,
                               const burn_imbr_record *table, uint32_t page_sector, uint64_t *done, uint64_t total,
                               uint8_t spnd_ver) {
    if (para == NULL || center == NULL || plug == NULL || dev == NULL || table == NULL || done == NULL)
        return failed(__func__, __LINE__, -1);
    uint32_t raw_rsvd = 0, count = 0;
    boot_placement place;
    if (get_spnd_raw_rsvd_len(para, center, table, &raw_rsvd) != 0 ||
        get_boot_placement(para, center, STORAGE_SPI_NAND, &place) != 0)
        return failed(__func__, __LINE__, -1);
    get_imbr_part_count(table, &count);
    LogPrint("INFO: %s %d down_pkg_size 0x%llx(%lldKB)", __func__, __LINE__, (unsigned long long)total,
             (long long)(total / 1024));
    log_head("pom_update_pkg_fw_for_spnd(spnd)");
    // From here on the list must be freed on both ways out: after a failed parse and at the shared
    // end below.
    update_cfg_t *list = (update_cfg_t *)calloc(1, sizeof *list);
    if (list == NULL) return failed(__func__, __LINE__, -1);
    if (parsing_update_cfg_file(para, center, list) != 0) {
        free(list);
        return failed(__func__, __LINE__, -1);
    }
    burn_record *record = burn_record_of(para);
    int line = 0;
    for (int e = 0; e < UPDATE_CFG_ENTRIES && line == 0; ++e) {
        const update_cfg_entry *entry = &list->entry[e];
        if (entry->name[0] == '\0') continue;
        uint32_t sum = 0;
        // Boot stages are matched by prefix and ahead of the table, so a partition whose name
        // starts with PREVOKE_ITEM or TAILGON_ITEM never gets to the exact match below.
        if (strncmp(entry->name, PREVOKE_ITEM, strlen(PREVOKE_ITEM)) == 0) {
            if (entry->value != 1) continue;
            uint32_t copies = place.prevoke_copies;
            const uint32_t saved = plug->pom_xfer_len;
            // Version 1 gets at most one copy, sent in SPND_V1_PIECE pieces. The plug block is the
            // caller's, so its transfer length is put back after the loop, on failure too.
            if (spnd_ver == 1) {
                copies = copies > 0 ? 1 : 0;
                plug->pom_xfer_len = SPND_V1_PIECE;
            }
            for (uint32_t j = 0; j < copies && line == 0; ++j) {
                sum = 0;
                if (down_pkg_item_to_dev(para, center, plug, dev,
                                         (uint64_t)place.prevoke_start + (uint64_t)j * place.prevoke_step, 0,
                                         PKG_ITEM_SELECTOR, PREVOKE_ITEM, STORAGE_SPI_NAND, 0, done, total, &sum) != 0)
                    line = __LINE__;
            }
            plug->pom_xfer_len = saved;
            // One entry stands for all copies and holds the sum of the last; with no copies
            // nothing is recorded.
            if (line == 0 && copies > 0 && burn_record_append(record, "prevoke", sum) != 0) line = __LINE__;
        } else if (strncmp(entry->name, TAILGON_ITEM, strlen(TAILGON_ITEM)) == 0) {
            if (entry->value != 1) continue;
            item_info info;
            if (get_item_info_by_name(para, center, TAILGON_ITEM, &info) != 0) {
                line = __LINE__;
                break;
            }
            // burn_checks_prepare derives the spacing by the same call, so a change here must be
            // made there too, or the checks read the wrong places.
            const uint64_t step = tailgon_copy_step(info.stored_len, place.tailgon_align);
            LogPrint(
                "INFO:tailgon_boot_size = 0x%x(%dKB), tailgon_boot_step = 0x%x(%dKB), tailgon_boot_align_step = "
                "0x%x(%dKB) ",
                (unsigned)info.stored_len, (int)(info.stored_len / 1024), (unsigned)step, (int)(step / 2),
                place.tailgon_align, (int)(place.tailgon_align / 2));
            for (uint32_t k = 0; k < place.tailgon_copies && line == 0; ++k) {
                sum = 0;
                // Rounds up to whole sectors: with 512-byte sectors, 1025 bytes give 3. The 1
                // after the storage type matches the mode burn_checks_prepare sets for this stage.
                if (down_pkg_item_to_dev(para, center, plug, dev, (uint64_t)place.tailgon_start + k * step,
                                         (info.stored_len + IMBR_SECTOR - 1) / IMBR_SECTOR, PKG_ITEM_SELECTOR,
                                         TAILGON_ITEM, STORAGE_SPI_NAND, 1, done, total, &sum) != 0)
                    line = __LINE__;
            }
            if (line == 0 && place.tailgon_copies > 0 && burn_record_append(record, "tailgon", sum) != 0)
                line = __LINE__;
        } else {
            for (uint32_t i = 0; i < count && line == 0; ++i) {
                const burn_imbr_partition *part = imbr_partition(table, (int)i);
                char name[12];
                imbr_partition_name(part, name);
                // Any value but 0 selects a partition, while the boot stages need exactly 1. A
                // listed name that matches no partition with an image is passed over without an
                // error.
                if (strcmp(name, entry->name) != 0 || (part->flags & IMBR_FLAG_HAS_IMAGE) == 0 || entry->value == 0)
                    continue;
                sum = 0;
                if (down_partition_item_to_dev_for_spnd(para, center, plug, dev, part, PKG_ITEM_SELECTOR, total, done,
                                                        raw_rsvd, page_sector, &sum) != 0)
                    line = __LINE__;
                else if (burn_record_append(record, name, sum) != 0)
                    line = __LINE__;
            }
        }
    }
    LogPrint(RULE_LINE);
    free(list);
    if (line != 0) return failed(__func__, __LINE__, line);
    return 0;
}

int get_spnd_nftl_cap(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                      pom_run_flag *run) {
    if (para == NULL || run == NULL) return failed(__func__, __LINE__, -1);
    // The code returned here is only logged; the caller gets a source line.
    int ret = pom_down_run_app(para, center, plug, dev, SPND_CAP_ITEM, 0, 2, 1, 0, run);
    if (ret != 0) return failed(__func__, __LINE__, ret);
    return 0;
}
