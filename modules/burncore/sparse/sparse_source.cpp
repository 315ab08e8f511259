// Item sources of the sparse writer: bounds-checked reads and the package-backed source.
#include "sparse/sparse_source.h"

#include "pkg/pkg_access.h"

#include <module_common.h>

#include <string.h>

int sparse_source_read(const sparse_source *src, uint64_t offset, void *buf, uint32_t len) {
    if (src == NULL || src->read == NULL || buf == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    if (offset > src->length || len > src->length - offset) {
        LogPrint("err: %s %d read 0x%x at 0x%llx past the item end 0x%llx\n", __func__, __LINE__, (unsigned)len,
                 (unsigned long long)offset, (unsigned long long)src->length);
        return __LINE__;
    }
    if (len == 0) return 0;
    int ret = src->read(src->ctx, offset, buf, len);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}

int sparse_read_chunk(const sparse_source *src, uint8_t *buf, uint64_t pos, sparse_window *win,
                      sparse_chunk_header *chunk, uint8_t value[SPARSE_CHUNK_VALUE_LEN]) {
    if (src == NULL || buf == NULL || win == NULL || chunk == NULL || value == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    sparse_window_at(pos, src->length, win);
    memset(buf, 0, SPARSE_WINDOW_MAX);
    if (win->len < win->place + SPARSE_CHUNK_HEADER_LEN) {
        LogPrint("err: %s %d chunk header at 0x%llx past the item end 0x%llx\n", __func__, __LINE__,
                 (unsigned long long)pos, (unsigned long long)src->length);
        return __LINE__;
    }
    int ret = sparse_source_read(src, win->start, buf, win->len);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    memcpy(chunk, buf + win->place, sizeof *chunk);
    memcpy(value, buf + win->place + SPARSE_CHUNK_HEADER_LEN, SPARSE_CHUNK_VALUE_LEN);
    return 0;
}

static int pkg_item_read(void *ctx, uint64_t offset, void *buf, uint32_t len) {
    sparse_pkg_item *item = (sparse_pkg_item *)ctx;
    int ret = item->pkgread->unpack_get_section_data(item->handle, item->item, buf, len, (uint32_t)offset,
                                                     (uint32_t)(offset >> 32));
    if (ret != 0) {
        LogPrint("err: buflen 0x %x  chunk_sector %d\n", (unsigned)len, (int)offset);
        return __LINE__;
    }
    ret = item->rotcodec->decode_buffer(buf, len, item->codec & 0xF);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}

static int item_open(const pkgread_if *pkgread, const strpool_if *strpool, const rotcodec_if *rotcodec,
                     const char *path, const char *name, sparse_pkg_item *item, sparse_source *src, int sparse) {
    if (pkgread == NULL || strpool == NULL || rotcodec == NULL || path == NULL || name == NULL || item == NULL ||
        src == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    memset(item, 0, sizeof *item);
    item->pkgread = pkgread;
    item->rotcodec = rotcodec;
    int line = 0;
    uint32_t low = 0, high = 0;
    if (pkg_file_open(pkgread, strpool, path, &item->handle) != 0 || item->handle == NULL) {
        line = __LINE__;
    } else if (pkgread->unpack_isvalid(item->handle) != 0) {
        line = __LINE__;
    } else if ((item->item = pkgread->unpack_get_item_byname(item->handle, PKG_ITEM_SELECTOR, name)) == NULL) {
        LogPrint("Err: item name %s not found\n", name);
        line = __LINE__;
    } else if (pkgread->unpack_get_item_codec(item->handle, item->item, &item->codec) != 0 ||
               pkgread->unpack_get_item_hash(item->handle, item->item, &item->hash) != 0) {
        line = __LINE__;
    } else if (pkgread->unpack_get_item_filelen(item->handle, item->item, &low, &high) != 0) {
        line = __LINE__;
    } else {
        item->file_len = (uint64_t)high << 32 | low;
        if (pkgread->unpack_get_item_len(item->handle, item->item, &low, &high) != 0) line = __LINE__;
        item->stored_len = (uint64_t)high << 32 | low;
        // A gzip-coded item would need inflating from its start for every window: refused.
        if (line == 0 && sparse && (item->codec & 0x10) != 0) {
            LogPrint("err: %s %d item %s codec 0x%x: a gzip-coded sparse image is not supported\n", __func__,
                     __LINE__, name, item->codec);
            line = __LINE__;
        }
    }
    if (line != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, line);
        sparse_pkg_item_close(item);
        return line;
    }
    src->read = pkg_item_read;
    src->ctx = item;
    // The image ends at the file's length; the stored length adds codec padding only.
    src->length = item->file_len <= item->stored_len ? item->file_len : item->stored_len;
    return 0;
}

int sparse_pkg_item_open(const pkgread_if *pkgread, const strpool_if *strpool, const rotcodec_if *rotcodec,
                         const char *path, const char *name, sparse_pkg_item *item, sparse_source *src) {
    return item_open(pkgread, strpool, rotcodec, path, name, item, src, 1);
}

int pkg_item_find(const pkgread_if *pkgread, const strpool_if *strpool, const rotcodec_if *rotcodec, const char *path,
                  const char *name, sparse_pkg_item *item, sparse_source *src) {
    return item_open(pkgread, strpool, rotcodec, path, name, item, src, 0);
}

void sparse_pkg_item_close(sparse_pkg_item *item) {
    if (item == NULL || item->handle == NULL) return;
    if (pkg_file_close(item->pkgread, item->handle) != 0) LogPrint("err: %s %d", __func__, __LINE__);
    item->handle = NULL;
    item->item = NULL;
}
