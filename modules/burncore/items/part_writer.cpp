// The partition writer (plain, rotation-coded and gzip items, FAT heads) and the item writer.
#include "burn_items.h"
#include "item_source.h"

#include "burn_cmd.h"
#include "burn_monitor.h"
#include "burn_msg.h"
#include "check_sum.h"
#include "efat.h"

#include <module_common.h>

#include <stdlib.h>
#include <string.h>

// Copies package items to a device, one transfer command per piece. Both writers open the package,
// find the item by name and then step through an item_source, whose offset and length decide when
// the data ends. The outcome is kept in line: 0, or the source line of a failure, which skips the
// remaining steps but still reaches the common clean-up. The partition writer takes address and
// size limit from a partition entry and can patch a FAT head; the item writer takes both from its
// caller. Through done and sum the caller gets the running byte count and the item's checksum.
#define FAT_HEAD_LEN 4096u
#define PART_PROGRESS_FLOOR 5u
#define ITEM_PROGRESS_FLOOR 3u

// Progress of one writer call: the value it started from, raised as bytes go out.
typedef struct item_progress {
    dorvat_thread_para *para;
    uint64_t done;  // bytes of the burn before this item
    uint64_t total;
    // Highest value reported so far, or the starting value; a message goes out just when the new
    // value is above it.
    unsigned last;
    int send;
} item_progress;

// Starts last at the larger of the burn's current value and floor, so the bar does not step back.
// With a value of 2 and a floor of 5, last is 5 and the first message carries 6 or more; with a
// value of 40 the floor has no effect.
static void progress_start(item_progress *p, dorvat_thread_para *para, uint64_t done, uint64_t total, unsigned floor,
                           int send) {
    p->para = para;
    p->done = done;
    p->total = total;
    p->send = send;
    unsigned start = item_progress_value(done, total);
    p->last = start > floor ? start : floor;
}

// written counts from the start of this item, not from the previous call; done is added here.
// Pieces too small to raise the value send nothing.
static void progress_report(item_progress *p, uint64_t written) {
    unsigned value = item_progress_value(p->done + written, p->total);
    if (!p->send || value <= p->last || p->para == NULL) return;
    p->last = value;
    send_progress_msg(p->para, value);
}

// Splits the 64-bit byte address into the low and high words the command takes: 0x123450000 goes
// as 0x23450000 and 1. The target is cut to its low byte.
static int xfer(burn_dev *dev, void *buf, uint64_t address, uint32_t len, uint32_t target, uint16_t mode,
                uint32_t piece) {
    return pom_cmd_xfer(dev, buf, (uint32_t)address, (uint32_t)(address >> 32), len, 0, (uint8_t)target, 0, mode,
                        piece);
}

int down_partition_item_to_dev(dorvat_thread_para *para, interface_center *center, plug_para_t *plug, burn_dev *dev,
                               const burn_imbr_partition *part, int index, uint32_t storage_type, uint64_t total,
                               uint64_t *done, uint32_t sector_size, int not_formatted, uint32_t *sum) {
    (void)index;
    if (para == NULL || part == NULL || dev == NULL || done == NULL || sum == NULL || sector_size == 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    const uint32_t piece = item_piece_len(plug, sector_size);
    if (piece == 0) return __LINE__;
    char name[12];
    imbr_partition_name(part, name);
    // Widened before the multiplication, since a start sector times the sector size can exceed 32
    // bits.
    uint64_t address = (uint64_t)part->start * IMBR_SECTOR;
    // The FAT head is read into this same buffer, so it needs 4096 bytes even when a piece is
    // shorter.
    const size_t buf_len = piece > FAT_HEAD_LEN ? piece : FAT_HEAD_LEN;
    uint8_t *buf = (uint8_t *)calloc(1, buf_len);
    if (buf == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    item_source src;
    int line = item_pkg_open(center, para->PKGPath, &src);
    if (line != 0) {
        free(buf);
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, line);
        return __LINE__;
    }
    // A failure with src.item still NULL means the name is not in the package, and that case alone
    // sends the message; other failures are just recorded. No return here, because src and buf
    // must still be released at the end.
    if (item_find(&src, name) != 0) {
        if (src.item == NULL) {
            send_err_msg(para, BURN_ERR_GET_ITEM);
            LogPrint("Err: the %s was not found in the pkg\n", name);
        }
        line = __LINE__;
    }
    if (line == 0) {
        const item_info *info = &src.info;
        LogPrint("|%-9s\t |0x%-6x(%-7dKB)\t |0x%-6x(%-6dKB)\t |%-4s\t |%-30s\t |%-8dKB\t |\n", name, part->start,
                 part->start / 2, part->length, part->length / 2, (info->codec & ITEM_CODEC_GZIP) ? "gz" : "nml",
                 info->name, (int)(info->file_len / 1024));
        // Rounded up to whole sectors and checked before anything is sent. With 512-byte sectors,
        // 1025 bytes need 3, so a partition of 2 sectors is refused.
        const uint64_t sectors = (src.length + IMBR_SECTOR - 1) / IMBR_SECTOR;
        if (sectors > part->length) {
            send_err_msg(para, BURN_ERR_PART_ITEM_SMALL);
            LogPrint("err: %s %d %s filelen = 0x%llx > partition->len_lo = 0x%11x\n", __func__, __LINE__, name,
                     (unsigned long long)sectors, part->length);
            line = __LINE__;
        } else if (item_source_begin(&src, piece) != 0) {
            line = __LINE__;
        }
    }
    const uint16_t mode = item_part_mode(part->flags, not_formatted);
    item_progress progress;
    // Must read *done before it is raised at the end, as progress counts from the bytes that
    // precede this item.
    progress_start(&progress, para, *done, total, PART_PROGRESS_FLOOR, 1);
    uint64_t written = 0;
    *sum = 0;
    if (line == 0 && (part->flags & IMBR_FLAG_FAT) != 0) {
        // The last argument tells the source whether this read ends the item. An item of exactly
        // 4096 bytes ends here, and both data steps below are then skipped.
        if (item_source_next(&src, buf, FAT_HEAD_LEN, FAT_HEAD_LEN, src.length == FAT_HEAD_LEN) != 0) {
            line = __LINE__;
        } else {
            // The sector size has to be set before the head is patched, and the patch made before
            // the transfer. A failed patch is logged and the head is sent as it stands. The head
            // counts in written but not in *sum.
            efat_set_sector_size(sector_size);
            if (efat_tune2fs(buf) != 0) LogPrint("WARN:efat_tune2fs err \n");
            if (xfer(dev, buf, address, FAT_HEAD_LEN, storage_type, mode, piece) != 0) line = __LINE__;
            address += FAT_HEAD_LEN;
            written += FAT_HEAD_LEN;
        }
    }
    // The strict comparison leaves the final piece to the step below even when it is full. With a
    // piece of 4096 and 8192 bytes, one pass runs here and the other 4096 bytes go out as the
    // tail, marked as the end of the item.
    while (line == 0 && src.offset + piece < src.length) {
        if (item_source_next(&src, buf, piece, piece, 0) != 0) {
            line = __LINE__;
            break;
        }
        // Renewed before each full piece, so a long item does not run on one old stamp.
        watchdog_stamp(para);
        if (xfer(dev, buf, address, piece, storage_type, mode, piece) != 0) {
            line = __LINE__;
            break;
        }
        *sum += check_sum(buf, piece);
        address += piece;
        written += piece;
        progress_report(&progress, written);
    }
    if (line == 0 && src.offset < src.length) {
        // The loop stops once at most one piece is left, so the value fits 32 bits.
        const uint32_t rest = (uint32_t)(src.length - src.offset);
        // The device gets whole sectors: 1000 bytes with a sector of 512 become 1024. The buffer
        // can hold this as long as a piece is a whole number of sectors. Checksum and byte count
        // cover the rounded length, not just the item's own bytes.
        const uint32_t rounded = (rest + sector_size - 1) / sector_size * sector_size;
        if (item_source_next(&src, buf, rest, rounded, 1) != 0) {
            line = __LINE__;
        } else if (xfer(dev, buf, address, rounded, storage_type, mode, piece) != 0) {
            line = __LINE__;
        } else {
            *sum += check_sum(buf, rounded);
            address += rounded;
            written += rounded;
            progress_report(&progress, written);
        }
    }
    // Reached with line still 0 after the data went out; a failure here fails the call although
    // the bytes were transferred.
    if (line == 0 && item_source_settle(para, &src) != 0) line = __LINE__;
    *done += written;
    item_source_close(&src);
    free(buf);
    if (line != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, line);
        return line;
    }
    return 0;
}

// Writes an item at a start sector given by the caller. limit is in sectors too, and 0 means no
// limit. The transfer mode comes ready-made from the caller instead of from partition flags.
int down_pkg_item_to_dev(dorvat_thread_para *para, interface_center *center, plug_para_t *plug, burn_dev *dev,
                         uint64_t start, uint64_t limit, int index, const char *item_name, uint32_t storage_type,
                         uint16_t mode, uint64_t *done, uint64_t total, uint32_t *sum) {
    (void)index;
    if (para == NULL || item_name == NULL || dev == NULL || done == NULL || sum == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    const uint32_t piece = item_piece_len(plug, IMBR_SECTOR);
    if (piece == 0) return __LINE__;
    uint64_t address = start * IMBR_SECTOR;
    const uint64_t limit_bytes = limit * IMBR_SECTOR;
    uint8_t *buf = (uint8_t *)calloc(1, piece);
    if (buf == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    item_source src;
    int line = item_pkg_open(center, para->PKGPath, &src);
    if (line != 0) {
        free(buf);
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, line);
        return __LINE__;
    }
    LogPrint("INFO: %s %d item_name = %s, item_start = %x(%dKB)\n", __func__, __LINE__, item_name, (unsigned)start,
             (int)(start / 2));
    if (item_find(&src, item_name) != 0) {
        if (src.item == NULL) {
            send_err_msg(para, BURN_ERR_GET_ITEM);
            LogPrint("Err: the %s was not found in the pkg\n", item_name);
        }
        line = __LINE__;
    } else {
        // The item writer sends the stored bytes decoded, whatever their coding.
        src.gzip = 0;
        // The stored length must replace the decoded one, because it ends the loops below and is
        // what the limit is compared with. A limit of 2 sectors of 512 bytes admits 1000 bytes,
        // and the tail rounded to 1024 still fits.
        src.length = src.info.stored_len;
        if (limit_bytes != 0 && src.length > limit_bytes) line = __LINE__;
    }
    item_progress progress;
    // Progress messages depend on bit 0x100 of the mode; without it the bytes are still written
    // and counted, silently.
    progress_start(&progress, para, *done, total, ITEM_PROGRESS_FLOOR, (mode & 0x100) != 0);
    uint64_t written = 0;
    *sum = 0;
    // As in the partition writer, a final full piece is left to the tail step, which marks the end
    // of the item.
    while (line == 0 && src.offset + piece < src.length) {
        if (item_source_next(&src, buf, piece, piece, 0) != 0) {
            line = __LINE__;
            break;
        }
        watchdog_stamp(para);
        if (xfer(dev, buf, address, piece, storage_type, mode, piece) != 0) {
            line = __LINE__;
            break;
        }
        *sum += check_sum(buf, piece);
        address += piece;
        written += piece;
        progress_report(&progress, written);
    }
    if (line == 0 && src.offset < src.length) {
        const uint32_t rest = (uint32_t)(src.length - src.offset);
        const uint32_t rounded = (rest + IMBR_SECTOR - 1) / IMBR_SECTOR * IMBR_SECTOR;
        if (item_source_next(&src, buf, rest, rounded, 1) != 0) {
            line = __LINE__;
        } else if (xfer(dev, buf, address, rounded, storage_type, mode, piece) != 0) {
            line = __LINE__;
        } else {
            *sum += check_sum(buf, rounded);
            written += rounded;
            progress_report(&progress, written);
        }
    }
    if (line == 0 && item_source_settle(para, &src) != 0) line = __LINE__;
    *done += written;
    // Shared by success and failure after the package was opened; the early returns above release
    // what they hold themselves.
    item_source_close(&src);
    free(buf);
    if (line != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, line);
        return line;
    }
    return 0;
}
