// The network burn's writers: the transfer splitter, the storage commands, the partition table
// in device memory, the firmware partitions and the boot-stage copies.
#include "net_burn.h"

#include "boot_items.h"
#include "burn_cmd.h"
#include "burn_items.h"
#include "burn_msg.h"
#include "burn_uart.h"
#include "efat.h"
#include "item_source.h"
#include "spnd_nftl.h"
#include "storage_types.h"
#include "verify_partitions.h"

#include <module_common.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The first 4096 bytes of a FAT partition's image are read and sent on their own, so that
// efat_tune2fs can change them in memory before they go out.
#define FAT_HEAD_LEN 4096u
#define PART_PROGRESS_FLOOR 5u
#define ITEM_PROGRESS_FLOOR 3u
// The value of bits 2 to 4 of a partition's flags for which the write address is counted from the
// end of the raw reserved area.
#define NFTL_KIND 2u

namespace {

// Logs the place and hands the line back, so callers can write "return failed(...)". A source line
// is at least 1, so the result can't be mistaken for the 0 of success.
int failed(const char *func, int line) {
    LogPrint("Err %s %d\n", func, line);
    return line;
}

// Progress of one writer: raised as its bytes go out, sent only when it grows.
struct progress_s {
    net_burn_ctx *ctx;
    // The highest value sent so far, or the starting value while nothing has been sent. A value
    // has to be above it to go out.
    unsigned last;
};

// Nothing is sent here. With nothing done yet and a floor of 5, the first message carries 6 or
// more; later in the burn the value already reached takes the floor's place.
progress_s progress_begin(net_burn_ctx *ctx, unsigned floor) {
    const unsigned start = net_progress_value(ctx->done, ctx->total);
    return progress_s{ctx, start > floor ? start : floor};
}

void progress_report(progress_s *p, uint64_t written) {
    // The written argument holds only the current writer's bytes. ctx->done must not include them
    // yet, which is why the writers add them to it at their end.
    const unsigned value = net_progress_value(p->ctx->done + written, p->ctx->total);
    if (value <= p->last) return;
    p->last = value;
    send_progress_msg(p->ctx->para, value);
}

// The rest of an open item from address on, in pieces of fifo_cnt bytes, the last padded to pad.
int stream_item(net_burn_ctx *ctx, item_source *src, uint8_t *buf, uint64_t address, uint16_t mode, uint32_t pad,
                progress_s *progress, uint64_t *written) {
    // The same size is used for reading and for the transfer, so a full piece goes out as one
    // net_xfer_data call.
    const uint32_t piece = fifo_cnt;
    // The loop doesn't move src->offset itself but relies on item_source_next for it. An item with
    // nothing left sends nothing and succeeds.
    while (src->offset < src->length) {
        const uint64_t left = src->length - src->offset;
        const int last = left <= piece;
        const uint32_t n = last ? (uint32_t)left : piece;
        // Only the last piece is rounded up: 5000 bytes left with a pad of 2048 give 7047 / 2048 =
        // 3 units, so 6144 bytes go out. When piece is a multiple of pad, the result can't exceed
        // piece.
        const uint32_t out = last ? (n + pad - 1) / pad * pad : n;
        if (item_source_next(src, buf, n, out, last) != 0) return failed(__func__, __LINE__);
        if (net_cmd_xfer(ctx->dev, buf, address, out, (uint8_t)ctx->storage_type, 0, mode, piece) != 0)
            return failed(__func__, __LINE__);
        // The address and the written count both move by the padded size, so progress and
        // ctx->done count bytes sent, not bytes of the item.
        address += out;
        *written += out;
        progress_report(progress, *written);
    }
    return 0;
}

// The partition's item by its name; on SPI-NAND also "<name>_<n>k" and "<name>_<n>K" with the page
// sector in KB.
int find_partition_item(const net_burn_ctx *ctx, item_source *src, const char *name) {
    if (item_find(src, name) == 0) return 0;
    // A failed lookup that still set src->item ends the search. The other names are tried only
    // when the item was left NULL, and only on SPI-NAND.
    if (src->item != NULL || ctx->storage_type != STORAGE_SPI_NAND) return __LINE__;
    static const char *const forms[2] = {"%s_%dk", "%s_%dK"};
    for (const char *form : forms) {
        char other[32];
        // With a sector_size of 2048, the name "boot" is tried as "boot_2k" and then as "boot_2K".
        // The caller's name buffer holds 12 bytes, so the longest result fits in 32.
        snprintf(other, sizeof other, form, name, (int)(ctx->sector_size / 1024));
        if (item_find(src, other) == 0) {
            LogPrint("INFO: find %s item success\n", other);
            return 0;
        }
        if (src->item != NULL) return __LINE__;
    }
    return __LINE__;
}

}  // namespace

unsigned net_progress_value(uint64_t done, uint64_t total) {
    // One step is a 99th of the total, rounded down. For a total of 1000 the step is 10: 500 bytes
    // done give 50, and 1000 give 100, which is cut to 99. Totals below 99, zero included, use a
    // step of 1 to avoid dividing by zero.
    uint64_t step = total / 99;
    if (step == 0) step = 1;
    const uint64_t value = done / step;
    return value > 99 ? 99u : (unsigned)value;
}

// Sends the buffer piece by piece and stops at the first failure; pieces already sent are not
// undone. Target, flags and mode are the same for each piece, and address is in bytes.
int net_cmd_xfer(net_dev *dev, void *buf, uint64_t address, uint64_t len, uint8_t target, uint8_t flags, uint16_t mode,
                 uint32_t piece) {
    // A piece of 0 would keep the loop below from ever ending. An empty buffer is an error here,
    // not a success, so callers must not pass a length of 0.
    if (buf == NULL || len == 0 || piece == 0) {
        LogPrint("err: %s %d src_buf %x len %d\n", __func__, __LINE__, buf == NULL ? 0u : 1u, (int)len);
        return __LINE__;
    }
    uint8_t *at = (uint8_t *)buf;
    while (len > 0) {
        // A length of 10000 with a piece of 4096 goes out as 4096, 4096 and 1808 bytes. No padding
        // is added here; callers round the length beforehand where it matters.
        const uint32_t n = len > piece ? piece : (uint32_t)len;
        int ret = net_xfer_data(dev, at, address, n, target, flags, mode);
        if (ret != 0) {
            LogPrint("err: %s %d ret %d addr 0x%llx\n", __func__, __LINE__, ret, (unsigned long long)address);
            return __LINE__;
        }
        at += n;
        address += n;
        len -= n;
    }
    return 0;
}

int storage_init(net_dev *dev, uint32_t storage_type) {
    // The device's own result appears only in the log; the caller gets 0 or a line number.
    int ret = net_dev_init(dev, (uint8_t)storage_type);
    if (ret != 0) LogPrint("Err %s %d ret %d\n", __func__, __LINE__, ret);
    return ret == 0 ? 0 : __LINE__;
}

int format_net_storage(net_dev *dev, uint32_t storage_type) {
    int ret = net_format_storage(dev, (uint8_t)storage_type);
    if (ret != 0) LogPrint("Err %s %d ret %d\n", __func__, __LINE__, ret);
    return ret == 0 ? 0 : __LINE__;
}

int net_down_data_to_dev(const net_burn_ctx *ctx, void *buf, uint32_t start, uint32_t count) {
    if (ctx == NULL || buf == NULL || count == 0) return failed(__func__, __LINE__);
    const uint16_t mode = ctx->storage_type == STORAGE_SPI_NAND ? 2 : 0;
    // Start and count are sectors. They are widened to 64 bits before the multiplication, because
    // a 32-bit product would wrap on large storage.
    if (net_cmd_xfer(ctx->dev, buf, (uint64_t)start * IMBR_SECTOR, (uint64_t)count * IMBR_SECTOR,
                     (uint8_t)ctx->storage_type, 0, mode, fifo_cnt) != 0)
        return failed(__func__, __LINE__);
    return 0;
}

int net_down_imbr(const net_burn_ctx *ctx, const burn_imbr_record *table) {
    if (ctx == NULL || table == NULL) return failed(__func__, __LINE__);
    // An offset of 0 turns the table transfer off, and the skip counts as success.
    if (ctx->plug->net_imbr_offset == 0) {
        LogPrint("Warn: skip %s net_imbr_offset 0x%x\n", __func__, ctx->plug->net_imbr_offset);
        return 0;
    }
    // net_cmd_xfer takes a writable buffer while the table is const, so a copy is sent. The whole
    // record goes out, however many partitions it holds.
    burn_imbr_record copy;
    memcpy(&copy, table, sizeof copy);
    const uint64_t address = (uint64_t)ctx->plug->net_dram_base + ctx->plug->net_imbr_offset;
    if (net_cmd_xfer(ctx->dev, &copy, address, sizeof copy, NET_TARGET_MEMORY, 0, NET_MODE_MEMORY, fifo_cnt) != 0)
        return failed(__func__, __LINE__);
    return 0;
}

int net_down_partition_item_to_dev(net_burn_ctx *ctx, const burn_imbr_partition *part, uint32_t raw_rsvd) {
    if (ctx == NULL || part == NULL) return failed(__func__, __LINE__);
    char name[12];
    imbr_partition_name(part, name);
    uint64_t address = (uint64_t)part->start * IMBR_SECTOR;
    if (((part->flags >> 2) & 7u) == NFTL_KIND) {
        // The check must come before the subtraction, which is unsigned and would wrap to a huge
        // address. A partition at sector 5000 with 2048 reserved sectors is written at sector
        // 2952.
        if (address < (uint64_t)raw_rsvd * IMBR_SECTOR) return failed(__func__, __LINE__);
        address -= (uint64_t)raw_rsvd * IMBR_SECTOR;
    }
    const uint32_t piece = fifo_cnt;
    // The buffer has to hold the whole FAT head even when fifo_cnt is smaller than 4096.
    uint8_t *buf = (uint8_t *)calloc(1, piece > FAT_HEAD_LEN ? piece : FAT_HEAD_LEN);
    if (buf == NULL) return failed(__func__, __LINE__);
    item_source src;
    if (item_pkg_open(ctx->center, ctx->para->PKGPath, &src) != 0) {
        free(buf);
        return failed(__func__, __LINE__);
    }
    // From here on a failure is only recorded in line. The later steps test it and are skipped, so
    // the source is closed and the buffer freed on every path.
    int line = 0;
    if (find_partition_item(ctx, &src, name) != 0) {
        LogPrint("Err: item name %s not found\n", name);
        line = __LINE__;
    } else if ((src.length + IMBR_SECTOR - 1) / IMBR_SECTOR > part->length) {
        // Sizes are compared in sectors rounded up, so an image one byte longer than the
        // partition's sectors is refused before anything is written.
        LogPrint("err: %s %d filelen = 0x%llx > partition->len_lo = 0x%x\n", __func__, __LINE__,
                 (unsigned long long)src.length, part->length);
        line = __LINE__;
    } else if (item_source_begin(&src, piece) != 0) {
        line = __LINE__;
    }
    const uint16_t mode = (uint16_t)(item_part_mode(part->flags, 0) & 0xFFu);
    progress_s progress = progress_begin(ctx, PART_PROGRESS_FLOOR);
    uint64_t written = 0;
    // An image shorter than the head is not tuned and goes out through stream_item as it is.
    if (line == 0 && (part->flags & IMBR_FLAG_FAT) != 0 && src.length >= FAT_HEAD_LEN) {
        // The final argument marks the last read. It is set when the image is exactly 4096 bytes
        // long, and stream_item then finds nothing left to send.
        if (item_source_next(&src, buf, FAT_HEAD_LEN, FAT_HEAD_LEN, src.length == FAT_HEAD_LEN) != 0) {
            line = __LINE__;
        } else {
            efat_set_sector_size(ctx->sector_size);
            // A failed tuning is only a warning: the head is sent as it then stands in the buffer.
            if (efat_tune2fs(buf) != 0) LogPrint("WARN:efat_tune2fs err \n");
            if (net_cmd_xfer(ctx->dev, buf, address, FAT_HEAD_LEN, (uint8_t)ctx->storage_type, 0, mode, piece) != 0)
                line = __LINE__;
            // stream_item goes on from the source's offset, so the address must skip the head as
            // well or the rest would overwrite it.
            address += FAT_HEAD_LEN;
            written += FAT_HEAD_LEN;
        }
    }
    // On SPI-NAND the tail is filled up to the page sector, on other storage only to a table
    // sector.
    const uint32_t pad = ctx->storage_type == STORAGE_SPI_NAND ? ctx->sector_size : IMBR_SECTOR;
    if (line == 0 && stream_item(ctx, &src, buf, address, mode, pad, &progress, &written) != 0) line = __LINE__;
    // Runs only after every byte was sent. If it fails, the partition is reported as failed
    // although its data has already gone to the device.
    if (line == 0 && item_source_settle(ctx->para, &src) != 0) line = __LINE__;
    // Added only now, since progress_report has been adding the same bytes to ctx->done during the
    // writing.
    ctx->done += written;
    item_source_close(&src);
    free(buf);
    if (line != 0) LogPrint("err: %s %d %s ret %d\n", __func__, __LINE__, name, line);
    return line;
}

int net_down_pkg_fw(net_burn_ctx *ctx, const burn_imbr_record *table) {
    if (ctx == NULL || table == NULL) return failed(__func__, __LINE__);
    uint32_t count = 0;
    get_imbr_part_count(table, &count);
    uint32_t raw_rsvd = 0;
    // The reserved length is asked for only on SPI-NAND. Elsewhere it stays 0, and the address
    // shift in net_down_partition_item_to_dev changes nothing.
    if (ctx->storage_type == STORAGE_SPI_NAND && get_spnd_raw_rsvd_len(ctx->para, ctx->center, table, &raw_rsvd) != 0)
        return failed(__func__, __LINE__);
    LogPrint("INFO: %s %d down_pkg_size 0x%llx imbr_cnt %d\n", __func__, __LINE__, (unsigned long long)ctx->total,
             (int)count);
    for (uint32_t i = 0; i < count; ++i) {
        const burn_imbr_partition *part = imbr_partition(table, (int)i);
        // Entries without the image flag are passed over without an error. The first partition
        // that fails ends the loop, leaving the later ones unwritten.
        if ((part->flags & IMBR_FLAG_HAS_IMAGE) == 0) continue;
        if (net_down_partition_item_to_dev(ctx, part, raw_rsvd) != 0) return failed(__func__, __LINE__);
    }
    return 0;
}

// Start and limit are in sectors, and a limit of 0 means the size is not checked.
int net_down_pkg_item_to_dev(net_burn_ctx *ctx, uint64_t start, uint64_t limit, const char *item_name, uint16_t mode) {
    if (ctx == NULL || item_name == NULL) return failed(__func__, __LINE__);
    uint8_t *buf = (uint8_t *)calloc(1, fifo_cnt);
    if (buf == NULL) return failed(__func__, __LINE__);
    item_source src;
    if (item_pkg_open(ctx->center, ctx->para->PKGPath, &src) != 0) {
        free(buf);
        return failed(__func__, __LINE__);
    }
    LogPrint("INFO: %s %d item_name = %s, item_start = %x\n", __func__, __LINE__, item_name, (unsigned)start);
    int line = 0;
    if (item_find(&src, item_name) != 0) {
        LogPrint("Err: item name %s not found\n", item_name);
        line = __LINE__;
    } else {
        // Boot items go as their stored bytes, decoded, whatever their coding.
        src.gzip = 0;
        // stream_item runs up to src.length, so the length has to match the stored bytes rather
        // than the unpacked size.
        src.length = src.info.stored_len;
        // An item of exactly limit sectors passes. Since the tail is padded to whole sectors, an
        // item that passes can't spill over the limit either.
        if (limit != 0 && src.length > limit * IMBR_SECTOR) {
            LogPrint("err: %s %d %s 0x%llx bytes > limit 0x%llx sectors\n", __func__, __LINE__, item_name,
                     (unsigned long long)src.length, (unsigned long long)limit);
            line = __LINE__;
        }
    }
    progress_s progress = progress_begin(ctx, ITEM_PROGRESS_FLOOR);
    uint64_t written = 0;
    if (line == 0 && stream_item(ctx, &src, buf, start * IMBR_SECTOR, mode, IMBR_SECTOR, &progress, &written) != 0)
        line = __LINE__;
    if (line == 0 && item_source_settle(ctx->para, &src) != 0) line = __LINE__;
    ctx->done += written;
    item_source_close(&src);
    free(buf);
    if (line != 0) LogPrint("err: %s %d ret %d\n", __func__, __LINE__, line);
    return line;
}

int net_down_prevoke(net_burn_ctx *ctx) {
    if (ctx == NULL) return failed(__func__, __LINE__);
    boot_placement place;
    if (get_boot_placement(ctx->para, ctx->center, ctx->storage_type, &place) != 0) return failed(__func__, __LINE__);
    uint32_t copies = place.prevoke_copies;
    // With spnd_ver 1 on SPI-NAND only the first copy is written; a count of 0 stays 0.
    if (ctx->storage_type == STORAGE_SPI_NAND && ctx->info.spnd_ver == 1 && copies > 1) copies = 1;
    for (uint32_t i = 0; i < copies; ++i) {
        // A start of 16 and a step of 256 put the copies at sectors 16, 272 and 528. Each copy
        // opens the package and reads the item afresh.
        const uint64_t start = (uint64_t)place.prevoke_start + (uint64_t)i * place.prevoke_step;
        if (net_down_pkg_item_to_dev(ctx, start, 0, PREVOKE_ITEM, 0) != 0) return failed(__func__, __LINE__);
    }
    return 0;
}

int net_down_tailgon(net_burn_ctx *ctx) {
    if (ctx == NULL) return failed(__func__, __LINE__);
    boot_placement place;
    if (get_boot_placement(ctx->para, ctx->center, ctx->storage_type, &place) != 0) return failed(__func__, __LINE__);
    item_info info;
    // The size is needed before the first write, because the distance between copies is derived
    // from it.
    if (get_item_info_by_name(ctx->para, ctx->center, TAILGON_ITEM, &info) != 0) return failed(__func__, __LINE__);
    const uint64_t boot_size = info.stored_len;
    // The stride is used in sectors, both to place the copies and as the size limit of each.
    const uint64_t stride = tailgon_copy_step(boot_size, place.tailgon_align);
    LogPrint("INFO:tailgon_boot_size 0x%x tailgon_boot_step 0x%x, tailgon_boot_align_step 0x%x ", (unsigned)boot_size,
             (unsigned)stride, place.tailgon_align);
    const uint16_t mode = ctx->storage_type == STORAGE_SPI_NAND ? 1 : 0;
    for (uint32_t i = 0; i < place.tailgon_copies; ++i) {
        // Each copy must fit the room up to the next one.
        if (net_down_pkg_item_to_dev(ctx, (uint64_t)place.tailgon_start + i * stride, stride, TAILGON_ITEM, mode) != 0)
            return failed(__func__, __LINE__);
    }
    return 0;
}
