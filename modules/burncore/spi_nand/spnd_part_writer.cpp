// One SPI-NAND partition from its package item: NFTL partitions shifted into the NFTL area, raw
// partitions written page sector by page sector with erased ones left out.
#include "spnd_burn.h"

#include "burn_cmd.h"
#include "burn_items.h"
#include "burn_msg.h"
#include "check_sum.h"
#include "efat.h"
#include "item_source.h"

#include <module_common.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Streams one partition's package item to its place on the NAND. The item is looked up by the
// partition name, checked against the partition's size, then read piece by piece, padded to whole
// page sectors, written and added to a checksum. FAT partitions get their first 4096 bytes
// adjusted and written ahead of that loop. Once the item source is open, an error only sets a line
// number, so the source and the buffer are released in one place.
#define FAT_HEAD_LEN 4096u
#define SPND_NAME_CHARS 10

static int failed(const char *func, int line, int ret) {
    LogPrint("err: %s %d ret %d\n", func, line, ret);
    return line;
}

int spnd_part_address(const burn_imbr_partition *part, uint32_t raw_rsvd, uint64_t *address) {
    if (part == NULL || address == NULL) return failed(__func__, __LINE__, -1);
    uint64_t at = (uint64_t)part->start * IMBR_SECTOR;
    // Only NFTL partitions move: start sector 10240 with a reserved length of 8160 lands on sector
    // 2080. The low 24 bits of raw_rsvd count.
    if (IMBR_KIND(part->flags) == IMBR_KIND_NFTL) {
        const uint64_t shift = (uint64_t)(raw_rsvd & 0xFFFFFFu) * IMBR_SECTOR;
        // A shift beyond the start would wrap the unsigned address to a huge value.
        if (shift > at) return failed(__func__, __LINE__, -1);
        at -= shift;
    }
    *address = at;
    return 0;
}

static int xfer(burn_dev *dev, uint8_t *buf, uint64_t address, uint32_t len, uint16_t mode, uint32_t piece) {
    // The 64-bit address travels as two halves: 0x123450000 becomes 0x23450000 and 1.
    return pom_cmd_xfer(dev, buf, (uint32_t)address, (uint32_t)(address >> 32), len, 0, SPND_TARGET_NAND, 0, mode,
                        piece);
}

// Raw partitions: each run of written page sectors is one write at its own address.
static int spnd_write(burn_dev *dev, uint8_t *buf, uint64_t address, uint32_t len, uint16_t mode, int raw,
                      uint32_t page_sector, uint32_t piece) {
    if (!raw) return xfer(dev, buf, address, len, mode, piece);
    uint32_t run_start = 0;
    int in_run = 0;
    // For four page sectors written, erased, written, written this makes two writes, of sector 0
    // and of sectors 2 to 3. Each keeps its offset from address, so the gap stays in place. len
    // must be whole page sectors, as the test reads a full one each time.
    for (uint32_t at = 0; at < len; at += page_sector) {
        const int written = is_page_written(buf + at, page_sector);
        if (written && !in_run) {
            run_start = at;
            in_run = 1;
        } else if (!written && in_run) {
            if (xfer(dev, buf + run_start, address + run_start, at - run_start, mode, piece) != 0) return __LINE__;
            in_run = 0;
        }
    }
    // A run that reaches the end of the buffer meets no erased sector to close it, so it is
    // written here.
    if (in_run && xfer(dev, buf + run_start, address + run_start, len - run_start, mode, piece) != 0) return __LINE__;
    return 0;
}

// The partition's item under its name, or "<name>_<n>k" / "<name>_<n>K" (n = page sector / 1024).
static int find_spnd_item(item_source *src, const char *name, uint32_t page_sector) {
    if (item_find(src, name) == 0) return 0;
    // A failure with item set ends the search with a positive line; -1 means that no form of the
    // name was found. The caller sends BURN_ERR_GET_ITEM only for the latter.
    if (src->item != NULL) return __LINE__;
    const char *forms[2] = {"%s_%dk", "%s_%dK"};
    for (int i = 0; i < 2; ++i) {
        char other[32];
        // For "boot" and a page sector of 4096 the names tried are "boot_4k" and "boot_4K".
        snprintf(other, sizeof other, forms[i], name, (int)(page_sector / 1024));
        if (item_find(src, other) == 0) {
            LogPrint("INFO: find %s item success", other);
            return 0;
        }
        if (src->item != NULL) return __LINE__;
    }
    return -1;
}

int down_partition_item_to_dev_for_spnd(dorvat_thread_para *para, interface_center *center, plug_para_t *plug,
                                        burn_dev *dev, const burn_imbr_partition *part, int index, uint64_t total,
                                        uint64_t *done, uint32_t raw_rsvd, uint32_t page_sector, uint32_t *sum) {
    (void)index;
    // The rounding of the last piece and the search for erased sectors both divide the data by
    // page_sector, so it must be a whole number of sectors and not 0.
    if (para == NULL || part == NULL || dev == NULL || done == NULL || sum == NULL || page_sector < IMBR_SECTOR ||
        page_sector % IMBR_SECTOR != 0)
        return failed(__func__, __LINE__, -1);
    const uint32_t piece = item_piece_len(plug, page_sector);
    if (piece == 0) return failed(__func__, __LINE__, -1);
    uint64_t address = 0;
    if (spnd_part_address(part, raw_rsvd, &address) != 0) return failed(__func__, __LINE__, -1);
    char full[12], name[SPND_NAME_CHARS + 1];
    imbr_partition_name(part, full);
    // The length is capped at ten characters, so name has room for its terminator even if full
    // uses them all.
    const size_t name_len = strnlen(full, SPND_NAME_CHARS);
    memcpy(name, full, name_len);
    name[name_len] = '\0';
    // The FAT head is read in one go, so the buffer holds at least 4096 bytes even when a piece is
    // smaller.
    const size_t buf_len = piece > FAT_HEAD_LEN ? piece : FAT_HEAD_LEN;
    uint8_t *buf = (uint8_t *)calloc(1, buf_len);
    if (buf == NULL) return failed(__func__, __LINE__, -1);
    item_source src;
    if (item_pkg_open(center, para->PKGPath, &src) != 0) {
        free(buf);
        return failed(__func__, __LINE__, -1);
    }
    int line = 0;
    int found = find_spnd_item(&src, name, page_sector);
    if (found < 0) {
        send_err_msg(para, BURN_ERR_GET_ITEM);
        LogPrint("Err: item name %s not found", name);
        line = __LINE__;
    } else if (found > 0) {
        line = __LINE__;
    }
    if (line == 0) {
        const item_info *info = &src.info;
        // Both the stored and the unpacked length must fit, rounded up so that one byte over a
        // sector counts as two. The test comes before any write, so an item that is too large
        // leaves the partition alone.
        const uint64_t stored_sectors = (info->stored_len + IMBR_SECTOR - 1) / IMBR_SECTOR;
        const uint64_t data_sectors = (src.length + IMBR_SECTOR - 1) / IMBR_SECTOR;
        if (stored_sectors > part->length || data_sectors > part->length) {
            LogPrint("err: %d %s imbr file item_len = 0x%llX > partition->len_lo = 0x%x", __LINE__, info->name,
                     (unsigned long long)(stored_sectors > data_sectors ? stored_sectors : data_sectors), part->length);
            LogPrint("NOTE: Check whether the allocation of partition table files is configured correctly");
            send_err_msg(para, BURN_ERR_PART_ITEM_SMALL);
            line = __LINE__;
        } else {
            LogPrint("|%-9s\t |0x%-5x(%-5dKB)\t |0x%-5x(%-6dKB)\t |%-4s\t |%-30s\t |%-8dKB\t |", name, part->start,
                     part->start / 2, part->length, part->length / 2, (info->codec & ITEM_CODEC_GZIP) ? "gz" : "nml",
                     info->name, (int)(info->file_len / 1024));
            if (item_source_begin(&src, piece) != 0) line = __LINE__;
        }
    }
    const uint32_t kind = IMBR_KIND(part->flags);
    const int raw = kind == 3 || kind == 4;
    const uint16_t mode = item_part_mode(part->flags, 0);
    // At least 1, since a total below 95 would otherwise lead to a division by zero.
    uint64_t step = total / 95 ? total / 95 : 1;
    // Starts from the progress already reached, but not below 5: with a total of 9500 and 2000
    // done, step is 100 and last is 20. Smaller values are not sent, so the display doesn't run
    // backwards.
    unsigned last = (unsigned)(*done / step) > 5 ? (unsigned)(*done / step) : 5;
    uint64_t written = 0;
    *sum = 0;
    if (line == 0 && (part->flags & IMBR_FLAG_FAT) != 0) {
        // The last argument tells the source whether the head is already the whole item.
        if (item_source_next(&src, buf, FAT_HEAD_LEN, FAT_HEAD_LEN, src.length == FAT_HEAD_LEN) != 0) {
            line = __LINE__;
        } else {
            // The sector size must be set before the tuning call. If tuning fails, the head is
            // still written, with a warning.
            efat_set_sector_size(page_sector);
            if (efat_tune2fs(buf) != 0) LogPrint("WARN:efat_tune2fs err ");
            if (xfer(dev, buf, address, FAT_HEAD_LEN, mode, piece) != 0) line = __LINE__;
            address += FAT_HEAD_LEN;
            written += FAT_HEAD_LEN;
        }
    }
    while (line == 0) {
        const uint64_t remaining = src.length - src.offset;
        // Also ends the loop at once for an empty item, or for one that the FAT head has used up.
        if (remaining == 0) break;
        const int tail = remaining <= piece;
        const uint32_t n = tail ? (uint32_t)remaining : piece;
        // The tail is filled up to whole page sectors: 5000 bytes with a page sector of 2048 go
        // out as 6144. Address, progress and checksum all count the padded length.
        const uint32_t out = tail ? (n + page_sector - 1) / page_sector * page_sector : piece;
        if (item_source_next(&src, buf, n, out, tail) != 0) {
            line = __LINE__;
            break;
        }
        if (!tail) watchdog_stamp(para);
        if (spnd_write(dev, buf, address, out, mode, raw, page_sector, piece) != 0) {
            line = __LINE__;
            break;
        }
        *sum += check_sum(buf, out);
        address += out;
        written += out;
        unsigned value = item_progress_value(*done + written, total);
        if (value > last) {
            last = value;
            send_progress_msg(para, value);
        }
    }
    // The source is settled only after every piece has gone out; an earlier error keeps its own
    // line.
    if (line == 0 && item_source_settle(para, &src) != 0) line = __LINE__;
    *done += written;
    item_source_close(&src);
    free(buf);
    if (line != 0) return failed(__func__, __LINE__, line);
    return 0;
}
