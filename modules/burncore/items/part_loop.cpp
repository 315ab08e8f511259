// The full-burn partition loop: skip, erase or write each named partition of the table.
#include "burn_items.h"
#include "item_source.h"

#include "burn_cmd.h"
#include "burn_monitor.h"
#include "burn_msg.h"
#include "burn_record.h"
#include "pkg_access.h"
#include "sparse_writer.h"
#include "storage_types.h"
#include "update_cfg.h"

#include <module_common.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

// Walks the partition table of a full burn and decides for each entry whether to skip, erase or
// write it. An entry with an image goes to down_image_partition_to_dev, which reads the item's
// first window and picks the sparse writer or the plain partition writer. The check value that
// comes back is appended to the burn record under the partition's name. Erases happen only when an
// unformatted device is updated with a data configuration, first for entries without an image and,
// after the loop, for the space behind the last partition. The first failure stops the walk, and
// its source line is the result.
#define RULE_LINE \
    "|-----------------------------------------------------------------------------------------------------------|\n"
#define MIN_ERASE_ROP_VERSION 5

// Each used entry overwrites the flag, so the last one decides: entries with the bit set, clear
// and then an unused one give 0.
int get_no_userdata_flag(const burn_imbr_record *table, int *flag) {
    if (table == NULL || flag == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    *flag = 0;
    const int count = imbr_entry_count(table);
    for (int i = 0; i < count; ++i) {
        const burn_imbr_partition *part = imbr_partition(table, i);
        if (part != NULL && part->in_use != 0) *flag = (part->flags & IMBR_FLAG_NO_USERDATA) ? 1 : 0;
    }
    return 0;
}

// The message box blocks the calling thread until the operator closes it. Version 4 is refused,
// version 5 passes in silence.
int item_erase_allowed(uint32_t rop_version) {
    if (rop_version >= MIN_ERASE_ROP_VERSION) return 0;
    char text[128];
    snprintf(text, sizeof text, "Err: ROP version = %d is not enable part erase\n", (int)rop_version);
    MessageBoxA(NULL, text, "Error", MB_OK);
    return __LINE__;
}

// The user data flag: "OPT" p4 bit 1 or bit 9 of the last used entry.
static int userdata_flag_of(const cfg_para_t *cfg, const burn_imbr_record *table) {
    int flag = 0;
    get_no_userdata_flag(table, &flag);
    // The configuration can only switch the flag on; with bit 1 clear the table's value stands.
    if (cfg != NULL && (cfg->opera_para.p[OPT_NO_USERDATA] & 2u) != 0) flag = 1;
    return flag;
}

static void log_table_head(void) {
    LogPrint(RULE_LINE);
    LogPrint(
        "|                                         down_partition_item_to_dev                                        "
        "|\n");
    LogPrint(RULE_LINE);
    LogPrint("|%-9s\t |%-19s\t |%-18s\t |%-4s\t |%-30s\t |%-10s\t |\n", "part_name", "part_addr", "part_len", "type",
             "file_name", "file_size");
}

// Writes one partition that holds an image: sparse images through the sparse writer, anything
// else through the partition writer. room: bytes the image may fill.
int down_image_partition_to_dev(dorvat_thread_para *para, interface_center *center, plug_para_t *plug, burn_dev *dev,
                                const burn_imbr_partition *part, uint32_t storage_type, uint64_t room, uint64_t *done,
                                uint64_t total, uint32_t sector_size, int not_formatted, uint32_t *sum) {
    uint8_t window[1024] = {0};
    char name[12];
    imbr_partition_name(part, name);
    // Offset and header offset 0 ask for the item's first 512 bytes, where a sparse image has its
    // header; the rest of window stays zero.
    int ret = m_get_sparse_flag(para, center, window, plug, dev, part, PKG_ITEM_SELECTOR, 0, 0);
    if (ret != 0) {
        // The window read refuses a missing or oversized item before the writers would: the
        // operator still learns which.
        item_info info;
        // Sorts the failure for the operator: facts that cannot be read give the missing-item
        // message, an item larger than its partition the size message, and any other cause sends
        // none from here.
        if (get_item_info_by_name(para, center, name, &info) != 0) {
            send_err_msg(para, BURN_ERR_GET_ITEM);
        } else {
            const uint64_t len = (info.codec & ITEM_CODEC_GZIP) ? info.file_len : info.stored_len;
            // Rounded up to whole sectors: with 512-byte sectors, 2000 bytes need 4 and do not fit
            // a partition of 2.
            if ((len + IMBR_SECTOR - 1) / IMBR_SECTOR > part->length) send_err_msg(para, BURN_ERR_PART_ITEM_SMALL);
        }
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    if (!sparse_is_image(window, sizeof window))
        return down_partition_item_to_dev(para, center, plug, dev, part, PKG_ITEM_SELECTOR, storage_type, total, done,
                                          sector_size, not_formatted, sum);
    sparse_header hdr;
    if (sparse_header_read(window, sizeof window, &hdr) != 0) return __LINE__;
    // The size after expansion counts, not the item's length, as a sparse image leaves out blocks.
    // The 64-bit cast matters: 0x200000 blocks of 4096 bytes are 8 GiB, which would wrap to 0 in
    // 32 bits.
    const uint64_t expanded = (uint64_t)hdr.total_blks * hdr.blk_sz;
    // Compared with room rather than the partition's length, because the last partition may be
    // allowed to run to the end of the storage.
    if (expanded > room) {
        LogPrint("Err: %s %d imbr_para->Partition[i].name %s sparse_file_len 0x%x,  part_len 0x%x\n", __func__,
                 __LINE__, name, (unsigned)(expanded / IMBR_SECTOR), part->length);
        return __LINE__;
    }
    LogPrint("INFO: %s %d imbr_para->Partition[i].name %s\n", __func__, __LINE__, name);
    const uint32_t piece = item_piece_len(plug, sector_size);
    if (piece == 0) return __LINE__;
    item_source modules;
    // Opened just to look up the module tables; sparse_pkg_item_open below is given the path and
    // those tables.
    if (item_pkg_open(center, para->PKGPath, &modules) != 0) return __LINE__;
    item_source_close(&modules);  // only the module tables are kept
    pkg_open_item item;
    sparse_source src;
    ret = sparse_pkg_item_open(modules.pkgread, modules.strpool, modules.rotcodec, para->PKGPath, name, &item, &src);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    // The braces zero every field that is not set below.
    sparse_job job{};
    job.para = para;
    job.dev = dev;
    job.src = &src;
    job.xfer_len = piece;
    job.target = (uint8_t)storage_type;
    job.mode = sparse_transfer_mode(part->flags, not_formatted);
    job.start = (uint64_t)part->start * IMBR_SECTOR;
    job.room = room;
    job.total = total;
    job.done = done;
    ret = down_sparse_partition_item_to_dev(&job, &hdr, sum);
    // The image's bytes as the writer read them (the rest of the item read here), against its hash.
    uint8_t rest[512];
    uint32_t read_sum = 0;
    // The hash is checked only after a successful write, and a mismatch that cannot be recorded as
    // good fails the partition like a write error. The item is closed below in either case.
    if (ret == 0 && (pkg_item_sum_finish(&item, rest, sizeof rest, &read_sum) != 0 ||
                     burn_record_item_sum(para, name, read_sum, item.hash) != 0))
        ret = __LINE__;
    pkg_item_close(&item);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}

// Capacity in 512-byte sectors: SPI-NOR counts 4096-byte sectors by now.
static uint64_t capacity_sectors(uint32_t storage_type, uint32_t capacity) {
    // A NOR capacity of 8192 sectors becomes 65536. The cast comes before the multiplication so
    // that a large count cannot overflow 32 bits.
    return storage_type == STORAGE_SPI_NOR ? (uint64_t)capacity * 8 : capacity;
}

// cfg may be NULL, which leaves the user data flag to the table. done runs on across the
// partitions, as each writer gets the same pointer along with total.
int pom_down_pkg_fw(dorvat_thread_para *para, interface_center *center, plug_para_t *plug, burn_dev *dev,
                    const burn_imbr_record *table, uint32_t storage_type, uint32_t capacity, const cfg_para_t *cfg,
                    uint64_t *done, uint64_t total, uint32_t sector_size) {
    if (para == NULL || table == NULL || dev == NULL || done == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    uint32_t rop_version = 0;
    // The version is needed only for erases. These depend on updating, which requires the data
    // configuration too, so item_erase_allowed does not see the initial 0.
    if (data_cfg_of(para) != NULL && get_rop_version(dev, &rop_version) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    burn_record *record = burn_record_of(para);
    const int not_formatted = burn_record_unformatted(record);
    uint32_t count = 0;
    get_imbr_part_count(table, &count);
    LogPrint("INFO: %s %d down_pkg_size 0x%llx(%lldKB), imbr_cnt %d\n", __func__, __LINE__, (unsigned long long)total,
             (long long)(total / 1024), (int)count);
    const int userdata_flag = userdata_flag_of(cfg, table);
    LogPrint("INFO: userdata_flag %d\n", userdata_flag);
    log_table_head();
    const uint64_t cap = capacity_sectors(storage_type, capacity);
    const int updating = not_formatted && data_cfg_of(para) != NULL;
    int line = 0;
    for (uint32_t i = 0; i < count && line == 0; ++i) {
        const burn_imbr_partition *part = imbr_partition(table, (int)i);
        char name[12];
        imbr_partition_name(part, name);
        uint32_t sum = 0;
        // Mode 2 writes just the entries flagged for it, straight through the partition writer: no
        // sparse check, no erase, and the check value is not recorded. After a failure, continue
        // still ends the loop, because its condition tests line.
        if (para->mode == 2) {
            if ((part->flags & IMBR_FLAG_MODE2) == 0) continue;
            if (down_partition_item_to_dev(para, center, plug, dev, part, PKG_ITEM_SELECTOR, storage_type, total, done,
                                           sector_size, not_formatted, &sum) != 0)
                line = __LINE__;
            continue;
        }
        if (updating) {
            uint16_t flag = 0;
            // A reserved partition keeps its content: it is neither erased nor written, even when
            // it has an image.
            if (data_cfg_reserve_flag(para, i, &flag) == 0 && flag == 1) {
                LogPrint("INFO: %s is reserved\n", name);
                continue;
            }
            // Only entries without an image are erased here; one with an image goes on to be
            // written below.
            if (flag == 0 && (part->flags & IMBR_FLAG_HAS_IMAGE) == 0) {
                if (item_erase_allowed(rop_version) != 0) {
                    line = __LINE__;
                    break;
                }
                LogPrint("INFO: erase part %s\n", name);
                pom_clear_tick(para);
                // Passing 0 for not_formatted keeps bit 0x100 out of the mode, so the cast to
                // uint8_t in the erase call drops nothing.
                const uint16_t mode = item_part_mode(part->flags, 0);
                if (erase_part(dev, (uint64_t)part->start * IMBR_SECTOR, (uint64_t)part->length * IMBR_SECTOR,
                               (uint8_t)storage_type, (uint8_t)mode) != 0) {
                    LogPrint("Err: erase part %s failed\n", name);
                    line = __LINE__;
                    break;
                }
            }
        }
        if ((part->flags & IMBR_FLAG_HAS_IMAGE) == 0) continue;
        LogPrint(RULE_LINE);
        uint64_t room = (uint64_t)part->length * IMBR_SECTOR;
        // With the user data flag set, the last partition's image may fill the storage to its end:
        // a start of 0x1000 and a capacity of 0x10000 give 0xF000 sectors, whatever length the
        // table states. The test of cap keeps that subtraction from wrapping.
        if (i == count - 1 && userdata_flag) {
            if (cap < part->start) {
                LogPrint("err: %s %d %s starts beyond the storage\n", __func__, __LINE__, name);
                line = __LINE__;
                break;
            }
            room = (cap - part->start) * IMBR_SECTOR;
        }
        if (down_image_partition_to_dev(para, center, plug, dev, part, storage_type, room, done, total, sector_size,
                                        not_formatted, &sum) != 0) {
            line = __LINE__;
            break;
        }
        // Reached only after a complete write, so the record holds no check value for a partition
        // that failed.
        if (burn_record_append(record, name, sum) != 0) line = __LINE__;
    }
    if (line == 0 && updating && count > 0) {
        uint16_t flag = 0;
        // A flag that cannot be read counts as reserved, so user data is erased only on a clear 0.
        if (data_cfg_userdata_reserve_flag(para, &flag) != 0 || flag != 0) {
            LogPrint("INFO: userdata is reserved\n");
        } else if (item_erase_allowed(rop_version) != 0) {
            line = __LINE__;
        } else {
            const burn_imbr_partition *last = imbr_partition(table, (int)count - 1);
            const uint64_t start = (uint64_t)last->start + last->length;
            // A last partition at 0x8000 with length 0x2000 ends at 0xA000; with a capacity of
            // 0x10000, 0x6000 sectors are erased. When cap equals start nothing is left to erase,
            // and the call is skipped because erase_part refuses a zero length.
            if (cap < start) {
                LogPrint("err: %s %d partitions end beyond the storage\n", __func__, __LINE__);
                line = __LINE__;
            } else if (cap > start) {
                pom_clear_tick(para);
                const uint16_t mode = item_part_mode(last->flags, 0);
                if (erase_part(dev, start * IMBR_SECTOR, (cap - start) * IMBR_SECTOR, (uint8_t)storage_type,
                               (uint8_t)mode) != 0) {
                    LogPrint("Err: erase userdata failed\n");
                    line = __LINE__;
                } else {
                    // Both logged values are in sectors, while erase_part was given bytes.
                    LogPrint("INFO: erase userdata success addr = %llx len = %llx\n", (unsigned long long)start,
                             (unsigned long long)(cap - start));
                }
            }
        }
    }
    LogPrint(RULE_LINE);
    if (line != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, line);
        return line;
    }
    return 0;
}
