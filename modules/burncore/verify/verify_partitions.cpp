// The partition table's walk and the boot item copies, over the range checks.
#include "verify_partitions.h"

#include "burn_msg.h"
#include "storage_types.h"

#include <module_common.h>

#include <stdio.h>
#include <string.h>

// Compares what the device holds after a burn with the package it came from. The two table walks
// choose the partitions and hand each to cal_partition_sum, which finds the package item, works
// out address and length, and passes the range to the sparse or the plain check. Boot items go
// through check_pkg_item_copies, which tries cal_pkg_item_sum at each copy's start sector. An item
// recorded as damaged fails before any device access. The walks stop at the first failure, whereas
// the copies are all tried and one good copy is enough.
#define VERIFY_ITEM_NAME_CHARS 10
#define VERIFY_FIRST_WINDOW 512
#define VERIFY_ERR_PARTITION 218
#define VERIFY_ERR_BOOT_ITEM 206

static int pkg_valid(const verify_pkg *pkg) {
    // The public checks call this before they follow any package pointer, so a half-filled
    // verify_pkg ends in an error line instead of a crash.
    return pkg != NULL && pkg->pkgread != NULL && pkg->strpool != NULL && pkg->rotcodec != NULL && pkg->path != NULL;
}

// An item whose bytes the writer found not to add up to their hash fails its check on every path:
// the device holds what the damaged package gave, whatever its check code says.
static int item_damaged(const verify_job *job, const char *name, const char *other) {
    const burn_record *record = burn_record_of(job->para);
    // The second name is optional, since a partition may have been burned under a name other than
    // its own; a hit on either is enough.
    if (!burn_record_damaged(record, name) && (other == NULL || !burn_record_damaged(record, other))) return 0;
    LogPrint("Err: %s %d the package item %s is damaged\n", __func__, __LINE__, name);
    return 1;
}

// The partition's item; on SPI-NAND also under its sector-size names. found: the name it has.
static int open_partition_item(verify_job *job, const verify_pkg *pkg, const char *name, pkg_open_item *item,
                               sparse_source *src, char found[32]) {
    // Written before the first lookup, so found already holds the plain name when that lookup
    // succeeds.
    snprintf(found, 32, "%s", name);
    if (pkg_item_find(pkg->pkgread, pkg->strpool, pkg->rotcodec, pkg->path, name, item) == 0)
        return sparse_source_of_item(item, src);
    if (job->target == STORAGE_SPI_NAND) {
        // The lower-case form is tried first. With a sector size of 2048, the name rootfs is
        // looked up as rootfs_2k and then as rootfs_2K.
        const char *forms[2] = {"%s_%dk", "%s_%dK"};
        for (int i = 0; i < 2; ++i) {
            snprintf(found, 32, forms[i], name, (int)(job->sector_size / 1024));
            if (pkg_item_find(pkg->pkgread, pkg->strpool, pkg->rotcodec, pkg->path, found, item) == 0) {
                LogPrint("INFO: find %s item success\n", found);
                return sparse_source_of_item(item, src);
            }
        }
    }
    LogPrint("Err: item name %s not found\n", name);
    return __LINE__;
}

int cal_partition_sum(verify_job *job, const verify_pkg *pkg, const burn_imbr_partition *part,
                      uint32_t reserved_sectors) {
    if (job == NULL || job->dev == NULL || part == NULL || !pkg_valid(pkg)) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    char part_name[12];
    imbr_partition_name(part, part_name);
    uint64_t address = (uint64_t)part->start * IMBR_SECTOR;
    // NFTL addresses on SPI-NAND leave out the reserved area. A start of 40960 sectors with 8192
    // reserved gives 20971520 - 4194304 = 16777216 bytes.
    if (job->target == STORAGE_SPI_NAND && IMBR_KIND(part->flags) == IMBR_KIND_NFTL) {
        uint64_t shift = (uint64_t)reserved_sectors * IMBR_SECTOR;
        // Both values are unsigned, so without this test the subtraction would wrap to a huge
        // address.
        if (shift > address) {
            LogPrint("err: %s %d %s starts before the reserved area\n", __func__, __LINE__, part_name);
            return __LINE__;
        }
        address -= shift;
    }
    char name[VERIFY_ITEM_NAME_CHARS + 1];
    // Package lookups use at most 10 characters, so abcdefghijk is searched as abcdefghij. The
    // uncut part_name is kept for the damage record and for the range checks.
    size_t name_len = strnlen(part_name, VERIFY_ITEM_NAME_CHARS);
    memcpy(name, part_name, name_len);
    name[name_len] = '\0';
    pkg_open_item item;
    sparse_source src;
    char found[32];
    int ret = open_partition_item(job, pkg, name, &item, &src, found);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    // Both the table's name and the name the item was found under are asked for, because on
    // SPI-NAND they can differ by the sector-size suffix.
    if (item_damaged(job, part_name, found)) {
        pkg_item_close(&item);
        return VERIFY_MISMATCH;
    }
    uint64_t length = item.stored_len;
    // For a gzip item the range on the device is sized by the unpacked file, rounded up to 16
    // bytes: a file_len of 100 gives 112.
    if (item.codec & VERIFY_CODEC_GZIP) length = (item.file_len + 15) / 16 * 16;
    uint8_t first[VERIFY_FIRST_WINDOW] = {0};
    // An item shorter than the window is read only to its end; the rest of the array stays zero
    // and first_len tells the sparse test how much is real.
    uint32_t first_len = src.length < sizeof first ? (uint32_t)src.length : (uint32_t)sizeof first;
    int sparse = 0;
    // A gzip-coded item is never a sparse image here: its stored bytes are the gzip stream.
    if ((item.codec & VERIFY_CODEC_GZIP) == 0) {
        ret = sparse_source_read(&src, 0, first, first_len);
        if (ret != 0) {
            pkg_item_close(&item);
            LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
            return __LINE__;
        }
        sparse = sparse_is_image(first, first_len);
    }
    LogPrint("INFO: start to verify the partition file of %s\n", name);
    const uint8_t mode = verify_transfer_mode(part->flags);
    if (sparse) {
        sparse_header hdr;
        ret = sparse_header_read(first, first_len, &hdr);
        // A header that cannot be read skips the range check, and its error goes through the
        // common close and report below.
        if (ret == 0) ret = verify_sparse_partition(job, &src, &hdr, address, mode, item.codec, part_name);
    } else {
        // The size of the partition in the table decides this, not the item's length, so a small
        // item in a large partition also counts as long.
        int long_part = (uint64_t)part->length * IMBR_SECTOR >= VERIFY_LONG_CHECK_BYTES;
        ret = verify_plain_partition(job, part_name, address, length, mode, item.codec, item.hash, long_part);
    }
    pkg_item_close(&item);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        // A mismatch keeps its own value so that callers can tell it from an operational error,
        // which becomes a source line.
        return ret == VERIFY_MISMATCH ? VERIFY_MISMATCH : __LINE__;
    }
    return 0;
}

int check_partition_sum(dorvat_thread_para *para, verify_job *job, const verify_pkg *pkg,
                        const burn_imbr_record *record, uint32_t reserved_sectors) {
    if (para == NULL || job == NULL || job->dev == NULL || record == NULL || !pkg_valid(pkg)) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    int passed = 0;
    // Read once before the walk; it decides whether partitions kept by the update record are
    // skipped below.
    const int unformatted = burn_record_unformatted(burn_record_of(para));
    const int count = imbr_entry_count(record);
    for (int i = 0; i < count; ++i) {
        const burn_imbr_partition *part = imbr_partition(record, i);
        // The first unused entry ends the table, so entries behind it are not looked at.
        if (part == NULL || part->in_use == 0) break;
        char name[12];
        imbr_partition_name(part, name);
        // On storage not formatted in this burn, a partition the update record keeps was not
        // written: there is nothing of this burn to compare.
        if ((part->flags & IMBR_FLAG_FAT) != 0 || (part->flags & IMBR_FLAG_HAS_IMAGE) == 0 ||
            (unformatted && data_cfg_reserved(para, (uint32_t)i))) {
            LogPrint("Warn skip verify %s\n", name);
            continue;
        }
        int ret = cal_partition_sum(job, pkg, part, reserved_sectors);
        if (ret != 0) {
            // Error 218 goes out only when nothing has passed yet. If entry 0 passes and entry 1
            // fails, the caller gets the source line but no message is sent from here.
            if (!passed) send_err_msg(para, VERIFY_ERR_PARTITION);
            LogPrint("err: %s %d i = %d ret = %d", __func__, __LINE__, i, ret);
            return __LINE__;
        }
        ++passed;
    }
    return 0;
}

int cal_pkg_item_sum(verify_job *job, const verify_pkg *pkg, uint64_t start_sector, const char *item_name,
                     uint8_t mode) {
    if (job == NULL || job->dev == NULL || item_name == NULL || !pkg_valid(pkg)) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // Two names are in play: the package is searched with item_name, while the sum recorded during
    // the burn is looked up under the short name. Twelve characters are compared, so a longer name
    // with the same beginning maps as well.
    const char *record_name = strncmp(item_name, "prevoke_item", 12) == 0   ? "prevoke"
                              : strncmp(item_name, "tailgon_item", 12) == 0 ? "tailgon"
                                                                            : item_name;
    // Tested before the item is opened, so this return has nothing to close.
    if (item_damaged(job, item_name, NULL)) return VERIFY_MISMATCH;
    pkg_open_item item;
    int ret = pkg_item_find(pkg->pkgread, pkg->strpool, pkg->rotcodec, pkg->path, item_name, &item);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    const uint64_t address = start_sector * IMBR_SECTOR;
    // The stored length is passed unrounded here, unlike in verify_plain_partition, which rounds
    // to the sector size first.
    ret = cal_hash_by_dev(job->dev, address, record_name, job->target, mode, item.stored_len, job->entries, job->count);
    // A mismatch is final. Any other non-zero result, including a failed command, leads to the
    // read-back, whose own result then replaces it.
    if (ret == VERIFY_MISMATCH) {
        LogPrint("Err: %s %d ret = %d\n", __func__, __LINE__, ret);
    } else if (ret != 0) {
        // No check code: read back, always encoded, the rest in whole sectors.
        uint32_t sum = 0;
        ret = verify_readback_sum(job, address, item.stored_len, IMBR_SECTOR, mode, item.codec, 1, 0, &sum);
        if (ret == 0 && sum != item.hash) {
            LogPrint("err: failed to verify the part file of %s\n", item_name);
            LogPrint("item_info.hash = 0x%x, pkg_check_hash = 0x%x\n", item.hash, sum);
            ret = __LINE__;
        }
    }
    pkg_item_close(&item);
    return ret;
}

int check_pkg_item_copies(verify_job *job, const verify_pkg *pkg, const char *item_name, uint64_t start, uint64_t step,
                          uint32_t count, uint8_t mode) {
    if (job == NULL || item_name == NULL || !pkg_valid(pkg)) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    if (strncmp(item_name, "prevoke_item", 12) != 0 && strncmp(item_name, "tailgon_item", 12) != 0) {
        LogPrint("err: can not find the item %s\n", item_name);
        return __LINE__;
    }
    LogPrint("INFO: start to verify the pkg item file of %s\n", item_name);
    uint32_t passed = 0;
    int last = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Each copy is checked from scratch, including the package lookup. With start 32, step 8
        // and count 3 the copies are read at sectors 32, 40 and 48.
        last = cal_pkg_item_sum(job, pkg, start + i * step, item_name, mode);
        if (last != 0) {
            LogPrint("Warn: %s %d check %s %d failed, try next one!", __func__, __LINE__, item_name, (int)i);
            continue;
        }
        ++passed;
    }
    if (count == 0) return 0;
    // Here every copy has failed, so last is non-zero and holds the result of the final copy;
    // earlier results appear only in the log.
    if (passed == 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, last);
        return last;
    }
    LogPrint("Warn: check %s success_cnt %d total_cnt %d\n", item_name, (int)passed, (int)count);
    return 0;
}

int check_update_partition_sum(dorvat_thread_para *para, verify_job *job, const verify_pkg *pkg,
                               const burn_imbr_record *record, const update_cfg_t *list, uint32_t reserved_sectors,
                               const verify_copies *prevoke, const verify_copies *tailgon) {
    if (para == NULL || job == NULL || job->dev == NULL || record == NULL || list == NULL || prevoke == NULL ||
        tailgon == NULL || !pkg_valid(pkg)) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // Counts partitions only. Boot copies that passed do not raise it, so a first partition
    // failing after them still sends 218.
    int passed = 0;
    const int count = imbr_entry_count(record);
    for (int e = 0; e < UPDATE_CFG_ENTRIES && list->entry[e].name[0] != '\0'; ++e) {
        const update_cfg_entry *entry = &list->entry[e];
        char wanted[UPDATE_CFG_NAME_FIELD];
        memcpy(wanted, entry->name, sizeof wanted);
        // A name that fills the whole field has no terminator of its own; this one keeps the
        // string calls below inside the array.
        wanted[sizeof wanted - 1] = '\0';
        const int is_prevoke = strncmp(wanted, "prevoke_item", 12) == 0;
        if (is_prevoke || strncmp(wanted, "tailgon_item", 12) == 0) {
            // Boot items need a value of exactly 1, while partitions further down accept any
            // non-zero value.
            if (entry->value != 1) continue;
            const verify_copies *at = is_prevoke ? prevoke : tailgon;
            int ret = check_pkg_item_copies(job, pkg, wanted, at->start, at->step, at->count, at->mode);
            if (ret != 0) {
                send_err_msg(para, VERIFY_ERR_BOOT_ITEM);
                LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
                return __LINE__;
            }
            // A boot item name is not compared with the partition table.
            continue;
        }
        for (int i = 0; i < count; ++i) {
            const burn_imbr_partition *part = imbr_partition(record, i);
            if (part == NULL || part->in_use == 0) break;
            char name[12];
            imbr_partition_name(part, name);
            if (part->flags & IMBR_FLAG_FAT) {
                LogPrint("Warn skip verify %s\n", name);
                continue;
            }
            // The comparison uses the full table name, not the 10-character form that the package
            // lookup uses. The loop goes on after a match, so several entries with the same name
            // are all checked.
            if (strcmp(name, wanted) != 0 || (part->flags & IMBR_FLAG_HAS_IMAGE) == 0 || entry->value == 0) continue;
            int ret = cal_partition_sum(job, pkg, part, reserved_sectors);
            if (ret != 0) {
                if (!passed) send_err_msg(para, VERIFY_ERR_PARTITION);
                LogPrint("err: %s %d i = %d ret = %d", __func__, __LINE__, i, ret);
                return __LINE__;
            }
            ++passed;
        }
    }
    return 0;
}

uint64_t tailgon_copy_step(uint64_t item_len, uint32_t align) {
    // Both steps round up. An item of 1000 bytes takes 2 sectors of 512, and with an align of 8
    // the step becomes 8; an align of 0 would divide by zero, so it returns the 2 directly.
    uint64_t sectors = (item_len + IMBR_SECTOR - 1) / IMBR_SECTOR;
    if (align == 0) return sectors;
    return (sectors + align - 1) / align * align;
}
