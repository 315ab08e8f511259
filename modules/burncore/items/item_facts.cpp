// Package item facts, the first window of a partition's item, the tick pause and the erase.
#include "burn_items.h"
#include "item_source.h"

#include "burn_cmd.h"

#include <module_common.h>

#include <stdlib.h>
#include <string.h>

// Looks at a package item without writing it: its facts, the number of bytes a burner will write,
// and its first bytes. Each query goes through item_pkg_open, item_find and item_source_close, so
// the package is opened anew per call and nothing stays open in between. The window read feeds the
// sparse check of down_image_partition_to_dev, which picks the writer from it. The erase helper
// stands apart and talks to the device.
#define WINDOW 512u
#define WINDOW_MAX 1024u

int get_item_info_by_name(dorvat_thread_para *para, interface_center *center, const char *name, item_info *info) {
    if (para == NULL || name == NULL || info == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    item_source src;
    int ret = item_pkg_open(center, para->PKGPath, &src);
    if (ret != 0) return ret;
    ret = item_find(&src, name);
    // Copied only when every fact was read; after a failure info keeps what the caller had in it.
    if (ret == 0) *info = src.info;
    item_source_close(&src);
    if (ret != 0) LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
    return ret;
}

int get_item_file_len(dorvat_thread_para *para, interface_center *center, const char *name, uint64_t *len) {
    if (para == NULL || name == NULL || len == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    item_source src;
    int ret = item_pkg_open(center, para->PKGPath, &src);
    if (ret != 0) return ret;
    ret = item_find(&src, name);
    // A missing or unreadable item sets len to 0, while a package that could not be opened
    // returned above with len untouched.
    if (ret == 0) {
        *len = (src.info.codec & ITEM_CODEC_GZIP) ? src.info.file_len : src.info.stored_len;
    } else {
        *len = 0;
        if (src.item == NULL) LogPrint("WARN: item name %s not found\n", name);
    }
    item_source_close(&src);
    return ret;
}

// dst is zeroed first, so bytes past the item's end read as zero. Once the item is found, line
// carries the failure: later steps run only while it is 0, and every path reaches the same release
// of reader, buffer and package.
int m_get_sparse_flag(dorvat_thread_para *para, interface_center *center, void *dst, const plug_para_t *plug,
                      burn_dev *dev, const burn_imbr_partition *part, int index, uint64_t offset,
                      uint64_t header_offset) {
    (void)plug;
    (void)index;
    if (para == NULL || part == NULL || dev == NULL || dst == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    memset(dst, 0, WINDOW_MAX);
    char name[12];
    imbr_partition_name(part, name);
    item_source src;
    int line = item_pkg_open(center, para->PKGPath, &src);
    if (line != 0) return line;
    if (item_find(&src, name) != 0) {
        if (src.item == NULL) LogPrint("Err: the %s was not found in the pkg\n", name);
        item_source_close(&src);
        return __LINE__;
    }
    const item_info *info = &src.info;
    const int compressed = (info->codec & ITEM_CODEC_GZIP) != 0;
    const uint64_t total = compressed ? info->file_len : info->stored_len;
    uint8_t *temp = NULL;
    gz_stream *gz = NULL;
    if (total / WINDOW > part->length) {
        LogPrint("err: %d %s file size = 0x%x > imbr partition len_lo(size) = 0x%x", __LINE__, name,
                 (unsigned)(total / WINDOW), part->length);
        LogPrint("NOTE: Check whether the allocation of partition table files is configured correctly\n");
        line = __LINE__;
    } else if (offset > total || offset % 16 != 0) {
        line = __LINE__;
    }
    uint32_t len = 0;
    // offset is at most total here, so the subtractions cannot wrap. With total 4096 and offset 0,
    // header_offset 0 gives 512 bytes; header_offset 500 gives 500 + 16 = 516, past 512, and so
    // 1024 bytes.
    if (line == 0) {
        if (offset + WINDOW >= total)
            len = (uint32_t)(total - offset);
        else if (header_offset + 16 > WINDOW)
            len = offset + WINDOW_MAX > total ? (uint32_t)(total - offset) : WINDOW_MAX;
        else
            len = WINDOW;
    }
    // With len 0, or a gzip item that has any of codec bits 5 to 8 set, no branch runs: the call
    // succeeds and dst stays zero.
    if (line == 0 && len != 0 && !compressed) {
        if (src.pkgread->unpack_get_section_data(src.handle, src.item, dst, len, (uint32_t)offset,
                                                 (uint32_t)(offset >> 32)) != 0 ||
            src.rotcodec->decode_buffer(dst, (len + 15) / 16 * 16 <= WINDOW_MAX ? (len + 15) / 16 * 16 : len,
                                        info->codec & ITEM_CODEC_PARAM) != 0)
            line = __LINE__;
    } else if (line == 0 && len != 0 && (info->codec & ITEM_CODEC_OTHER) == 0) {
        // Each window starts a new gzip stream: only the item's first window can be read.
        uint64_t n = offset + len + WINDOW <= info->stored_len ? len + WINDOW : info->stored_len - offset;
        // n is the stored input for the window: 512 wanted bytes take 1024 stored ones, or the
        // whole item when it is shorter.
        if (offset != 0 || n == 0) {
            line = __LINE__;
        } else if ((temp = (uint8_t *)calloc(1, (size_t)(n + 15) / 16 * 16)) == NULL ||
                   (gz = gz_stream_new()) == NULL) {
            LogPrint("ERR: init zip err\n");
            line = __LINE__;
        } else if (src.pkgread->unpack_get_section_data(src.handle, src.item, temp, (uint32_t)n, 0, 0) != 0) {
            line = __LINE__;
        } else {
            const int after = (info->codec & ITEM_CODEC_GZIP_ENCODED) != 0;
            // Codec bit 9 sets the order: when clear, the stored bytes are decoded before
            // inflation; when set, they are inflated as read and the output is decoded below.
            if (!after)
                src.rotcodec->decode_buffer(temp, (uint32_t)((n + 15) / 16 * 16), info->codec & ITEM_CODEC_PARAM);
            uint32_t avail = (uint32_t)n;
            if (gz_stream_inflate(gz, temp, dst, len, &avail, 0) < 0) {
                LogPrint("err : gz_buf_uncompress fail!\n");
                line = __LINE__;
            } else if (after) {
                src.rotcodec->decode_buffer(dst, (len + 15) / 16 * 16, info->codec & ITEM_CODEC_PARAM);
            }
        }
    }
    if (gz != NULL) gz_stream_free(gz);
    free(temp);
    item_source_close(&src);
    if (line != 0) LogPrint("err: %s %d ret %d\n", __func__, __LINE__, line);
    return line;
}

// start and length are bytes. A zero length is an error, so a caller must rule out an empty range
// first. A serial device gets 0 with nothing erased.
int erase_part(burn_dev *dev, uint64_t start, uint64_t length, uint8_t storage_type, uint8_t kind) {
    if (dev == NULL || length == 0) {
        LogPrint("Err: %s %d ret = %d\n", __func__, __LINE__, -1);
        return __LINE__;
    }
    if (dev->flag != BURN_DEV_USB) return 0;
    int ret = cmd_pom_send_erase(dev, start, length, storage_type, kind);
    if (ret != 0) {
        LogPrint("Err: %s %d ret = %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}
