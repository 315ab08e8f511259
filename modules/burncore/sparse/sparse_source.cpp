// Item sources of the sparse writer: bounds-checked reads and the package-backed source.
#include "sparse_source.h"

#include <module_common.h>

#include <string.h>

// Gives the chunk walk its bytes through a small read callback, so that the walk does not depend
// on where the item is stored. sparse_pkg_item_open finds a package item and sparse_source_of_item
// wraps it, with item_read as the callback. sparse_read_chunk then picks a window with
// sparse_window_at and fetches it through sparse_source_read, where the range is checked before
// the callback runs. The source only points at the item, so the item must outlive it.
int sparse_source_read(const sparse_source *src, uint64_t offset, void *buf, uint32_t len) {
    if (src == NULL || src->read == NULL || buf == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // Written as a subtraction so that a large offset plus len cannot wrap past the test.
    if (offset > src->length || len > src->length - offset) {
        LogPrint("err: %s %d read 0x%x at 0x%llx past the item end 0x%llx\n", __func__, __LINE__, (unsigned)len,
                 (unsigned long long)offset, (unsigned long long)src->length);
        return __LINE__;
    }
    // An empty read succeeds without calling the source, but only after its offset has passed the
    // range check.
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
    // All 1024 bytes are cleared whatever the window's length, because the value copied below may
    // lie past the bytes read. With an item of 540 bytes and pos 528, the window holds 28 bytes:
    // the header at 16 fits exactly, and the value at 28 stays zero.
    memset(buf, 0, SPARSE_WINDOW_MAX);
    // Only the header has to be present. Requiring the value as well would refuse a don't-care
    // chunk that ends the item.
    if (win->len < win->place + SPARSE_CHUNK_HEADER_LEN) {
        LogPrint("err: %s %d chunk header at 0x%llx past the item end 0x%llx\n", __func__, __LINE__,
                 (unsigned long long)pos, (unsigned long long)src->length);
        return __LINE__;
    }
    // The window starts at a multiple of 512, which also meets the callback's demand for offsets
    // that are multiples of 16.
    int ret = sparse_source_read(src, win->start, buf, win->len);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    memcpy(chunk, buf + win->place, sizeof *chunk);
    memcpy(value, buf + win->place + SPARSE_CHUNK_HEADER_LEN, SPARSE_CHUNK_VALUE_LEN);
    return 0;
}

// The decoded reads of the item behind a package-backed source.
static int item_read(void *ctx, uint64_t offset, void *buf, uint32_t len) {
    return pkg_item_read((pkg_open_item *)ctx, offset, buf, len);
}

int sparse_source_of_item(pkg_open_item *item, sparse_source *src) {
    if (item == NULL || item->handle == NULL || src == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    src->read = item_read;
    src->ctx = item;
    // The image ends at the file's length; the stored length adds codec padding only.
    src->length = item->file_len <= item->stored_len ? item->file_len : item->stored_len;
    return 0;
}

int sparse_pkg_item_open(const pkgread_if *pkgread, const strpool_if *strpool, const rotcodec_if *rotcodec,
                         const char *path, const char *name, pkg_open_item *item, sparse_source *src) {
    if (src == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    int line = pkg_item_find(pkgread, strpool, rotcodec, path, name, item);
    // A failed find returns without closing the item here; the failures after it go through the
    // close below.
    if (line != 0) return line;
    // A gzip-coded item would need inflating from its start for every window: refused.
    if ((item->codec & 0x10) != 0) {
        LogPrint("err: %s %d item %s codec 0x%x: a gzip-coded sparse image is not supported\n", __func__, __LINE__,
                 name, item->codec);
        // Recorded instead of returned, so that the shared exit below closes the item.
        line = __LINE__;
    }
    if (line == 0) line = sparse_source_of_item(item, src);
    if (line != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, line);
        pkg_item_close(item);
    }
    return line;
}
