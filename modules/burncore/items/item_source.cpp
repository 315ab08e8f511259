// Package items opened for the writers, and their piece reader.
#include "item_source.h"

#include "burn_modules.h"
#include "burn_record.h"
#include "pkg_access.h"

#include <module_common.h>

#include <stdlib.h>
#include <string.h>

// Opens one package item and hands its bytes to a writer in order, ready for the device. The calls
// build on each other: item_pkg_open fills the module tables and the handle, item_find the facts
// and the length, item_source_begin the gzip reader, and item_source_next then moves offset
// towards length. Along the way a word sum of the bytes before decoding builds up, in stored or in
// the gzip job, and item_source_settle compares it with the package's hash. item_source_close
// releases whatever was set up, at any stage.
static int failed(const char *func, int line) {
    LogPrint("err: %s %d\n", func, line);
    return line;
}

// Returns 0 for a size the writers must not use, so callers treat 0 as failure. A piece of 1536
// bytes is whole 512-byte sectors but fails with a sector_size of 4096; a sector_size of 0 skips
// that test.
uint32_t item_piece_len(const plug_para_t *plug, uint32_t sector_size) {
    if (plug == NULL) return 0;
    uint32_t piece = plug->pom_xfer_len;
    if (piece == 0 || piece % 512 != 0 || piece > ITEM_PIECE_MAX) {
        LogPrint("err: %s %d pom_xfer_len 0x%x\n", __func__, __LINE__, piece);
        return 0;
    }
    if (sector_size != 0 && piece % sector_size != 0) {
        LogPrint("err: %s %d pom_xfer_len 0x%x is not whole sectors of %u\n", __func__, __LINE__, piece, sector_size);
        return 0;
    }
    return piece;
}

// With total 9800 the step is 100, so 4950 bytes done give 49. With total 199 the step is 2 and
// the end would give 99, hence the cap at 98.
unsigned item_progress_value(uint64_t done, uint64_t total) {
    uint64_t step = total / 98;
    // Totals below 98 would otherwise divide by zero.
    if (step == 0) step = 1;
    uint64_t value = done / step;
    return value > 98 ? 98u : (unsigned)value;
}

int item_pkg_open(interface_center *center, const char *path, item_source *src) {
    if (center == NULL || path == NULL || src == NULL) return failed(__func__, __LINE__);
    // item_source_close relies on this: a gz, in_buf or handle that was never set must be NULL.
    memset(src, 0, sizeof *src);
    src->strpool = (const strpool_if *)find_interface(center, STRPOOL_GUID);
    src->pkgread = (const pkgread_if *)find_interface(center, PKGREAD_GUID);
    src->rotcodec = (const rotcodec_if *)find_interface(center, ROTCODEC_GUID);
    if (src->strpool == NULL || src->pkgread == NULL || src->rotcodec == NULL) return failed(__func__, __LINE__);
    if (pkg_file_open(src->pkgread, src->strpool, path, &src->handle) != 0 || src->handle == NULL)
        return failed(__func__, __LINE__);
    uint32_t ver = 0, align = 0, count = 0;
    char hdr[PKG_HDR_STRING_FIELD];
    char pkg_name[PKG_NAME_TEXT_MAX];
    const pkgread_if *pk = src->pkgread;
    // The header values read here are dropped; the reads serve as a test that the package is
    // usable, and the first one to fail ends the chain.
    int line = 0;
    if (pk->unpack_isvalid(src->handle) != 0)
        line = __LINE__;
    else if (pk->unpack_get_ver(src->handle, &ver) != 0)
        line = __LINE__;
    else if (pk->unpack_get_align(src->handle, &align) != 0)
        line = __LINE__;
    else if (pk->unpack_get_hdr_string(src->handle, hdr) != 0)
        line = __LINE__;
    else if (pk->unpack_get_pkg_name(src->handle, pkg_name) != 0)
        line = __LINE__;
    else if (pk->unpack_get_item_cnt(src->handle, &count) != 0)
        line = __LINE__;
    // Closed here on failure, so callers call item_source_close only after a successful open.
    if (line != 0) {
        item_source_close(src);
        return failed(__func__, line);
    }
    return 0;
}

int item_find(item_source *src, const char *name) {
    if (src == NULL || src->handle == NULL || name == NULL) return failed(__func__, __LINE__);
    const pkgread_if *pk = src->pkgread;
    src->item = pk->unpack_get_item_byname(src->handle, PKG_ITEM_SELECTOR, name);
    // A NULL item tells callers that the name is missing, as opposed to a fact that could not be
    // read; hence no log line here.
    if (src->item == NULL) return __LINE__;
    memset(src->found, 0, sizeof src->found);
    memcpy(src->found, name, strnlen(name, sizeof src->found - 1));
    memset(&src->stored, 0, sizeof src->stored);
    uint32_t low = 0, high = 0;
    item_info *info = &src->info;
    memset(info, 0, sizeof *info);
    if (pk->unpack_get_item_hash(src->handle, src->item, &info->hash) != 0 ||
        pk->unpack_get_item_codec(src->handle, src->item, &info->codec) != 0)
        return failed(__func__, __LINE__);
    if (pk->unpack_get_item_filelen(src->handle, src->item, &low, &high) != 0) return failed(__func__, __LINE__);
    info->file_len = (uint64_t)high << 32 | low;
    if (pk->unpack_get_item_len(src->handle, src->item, &low, &high) != 0) return failed(__func__, __LINE__);
    info->stored_len = (uint64_t)high << 32 | low;
    if (pk->unpack_get_item_name(src->handle, src->item, info->name) != 0) return failed(__func__, __LINE__);
    info->name[ITEM_NAME_TEXT - 1] = '\0';
    // Codec 0x13 is a gzip item with parameter 3. Codec 0x33 also has bit 5 set, so it is handed
    // out by its stored length without inflation.
    src->gzip = (info->codec & ITEM_CODEC_GZIP) != 0 && (info->codec & ITEM_CODEC_OTHER) == 0;
    src->length = src->gzip ? info->file_len : info->stored_len;
    src->offset = 0;
    return 0;
}

// A failure can leave the reader allocated, so the caller must still call item_source_close, as
// item_source_open does. The zeroed job starts at input position 0 and makes the first call parse
// the gzip header.
int item_source_begin(item_source *src, uint32_t piece) {
    if (src == NULL || src->item == NULL || piece == 0) return failed(__func__, __LINE__);
    if (!src->gzip) return 0;
    src->gz = gz_stream_new();
    if (src->gz == NULL) {
        LogPrint("ERR: init zip err\n");
        return __LINE__;
    }
    memset(&src->job, 0, sizeof src->job);
    src->job.margin = GZ_JOB_MARGIN;
    src->job.in_total = src->info.stored_len;
    src->job.decode_after = (src->info.codec & ITEM_CODEC_GZIP_ENCODED) ? 1 : 0;
    src->job.key = src->info.codec & ITEM_CODEC_PARAM;
    src->in_buf = (uint8_t *)calloc(1, (size_t)piece + GZ_JOB_MARGIN);
    if (src->in_buf == NULL) return failed(__func__, __LINE__);
    return 0;
}

int item_source_open(interface_center *center, const char *path, const char *name, uint32_t piece, item_source *src) {
    int ret = item_pkg_open(center, path, src);
    if (ret != 0) return ret;
    ret = item_find(src, name);
    if (ret == 0) ret = item_source_begin(src, piece);
    if (ret != 0) item_source_close(src);
    return ret;
}

// For a gzip item, n may not exceed the piece given to item_source_begin, which sized in_buf, and
// must be a multiple of 16 except in the last piece: the reader inflates the rounded length while
// offset moves by n.
int item_source_next(item_source *src, void *buf, uint32_t n, uint32_t out_len, int last) {
    if (src == NULL || src->item == NULL || buf == NULL || out_len < n) return failed(__func__, __LINE__);
    if (n == 0) {
        memset(buf, 0, out_len);
        return 0;
    }
    // The first test keeps the subtraction in the second from wrapping.
    if (src->offset > src->length || n > src->length - src->offset) {
        LogPrint("err: buflen %u offset %llu past the item's 0x%llx bytes\n", n, (unsigned long long)src->offset,
                 (unsigned long long)src->length);
        return __LINE__;
    }
    if (src->gzip) {
        memset(buf, 0, out_len);
        uint32_t call = (n + 15) / 16 * 16;
        if (call > out_len) return failed(__func__, __LINE__);
        // A last piece of 1000 bytes is asked for as 1008 with an exact length of 1000: the 8
        // bytes behind it are zero and count in the sum, and the call also demands the member's
        // end.
        src->job.exact_len = last ? n : 0;
        int ret = gz_buf_uncompress(src->pkgread, src->rotcodec, src->handle, src->item, src->gz, &src->job, buf, call,
                                    src->in_buf);
        if (ret != 0) {
            LogPrint("err : gz_buf_uncompress fail!\n");
            return __LINE__;
        }
    } else {
        if (out_len % 16 != 0) return failed(__func__, __LINE__);
        memset((uint8_t *)buf + n, 0, out_len - n);  // the read fills the first n bytes
        int ret = src->pkgread->unpack_get_section_data(src->handle, src->item, buf, n, (uint32_t)src->offset,
                                                        (uint32_t)(src->offset >> 32));
        if (ret != 0) {
            LogPrint("err: buflen %d offset %d\n", (int)n, (int)src->offset);
            return __LINE__;
        }
        // Summed before decode_buffer overwrites buf, because the hash covers the stored bytes.
        sum_cursor_add(&src->stored, src->offset, buf, n);
        ret = src->rotcodec->decode_buffer(buf, out_len, src->info.codec & ITEM_CODEC_PARAM);
        if (ret != 0) return failed(__func__, __LINE__);
    }
    src->offset += n;
    return 0;
}

// An item handed out only in part is refused, since its sum could not match the hash of the whole.
int item_source_settle(dorvat_thread_para *para, const item_source *src) {
    if (src == NULL || src->item == NULL || src->offset != src->length) return failed(__func__, __LINE__);
    const uint32_t sum = src->gzip ? src->job.out_sum : src->stored.sum;
    return burn_record_item_sum(para, src->found, sum, src->info.hash) == 0 ? 0 : failed(__func__, __LINE__);
}

// Pointers are reset after release, so a second call finds nothing to do. The module tables stay
// set, and down_image_partition_to_dev uses them after closing.
void item_source_close(item_source *src) {
    if (src == NULL) return;
    if (src->handle != NULL && pkg_file_close(src->pkgread, src->handle) != 0)
        LogPrint("err: %s %d", __func__, __LINE__);
    src->handle = NULL;
    src->item = NULL;
    if (src->gz != NULL) gz_stream_free(src->gz);
    src->gz = NULL;
    free(src->in_buf);
    src->in_buf = NULL;
}

// Kind 4 on an unformatted device gives 0x101; kind 2 on a formatted one gives 2.
uint16_t item_part_mode(uint32_t part_flags, int not_formatted) {
    uint16_t kind = (uint16_t)IMBR_KIND(part_flags);
    if (kind == 3 || kind == 4) kind = 1;
    return (uint16_t)(kind | (not_formatted ? 0x100 : 0));
}
