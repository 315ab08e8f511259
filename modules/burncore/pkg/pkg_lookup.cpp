// A package item found for reading in place, and its decoded reads.
#include "pkg_lookup.h"

#include "pkg_access.h"

#include <module_common.h>

#include <string.h>

// Keeps a package open on one item so that callers can read its decoded bytes at chosen offsets
// without a file on disk. pkg_item_find fills the pkg_open_item that the other functions share,
// pkg_item_read decodes into the caller's buffer and feeds the running sum, and
// pkg_item_sum_finish reads what is left to complete that sum. pkg_item_close must end each
// successful find.
int pkg_item_find(const pkgread_if *pkgread, const strpool_if *strpool, const rotcodec_if *rotcodec, const char *path,
                  const char *name, pkg_open_item *item) {
    if (pkgread == NULL || strpool == NULL || rotcodec == NULL || path == NULL || name == NULL || item == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // Clears the handle, so the close on the failure path does nothing if no package was opened.
    // An item still open must be closed first, or its handle is lost.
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
        // Joined before the next call reuses low and high for the stored length.
        item->file_len = (uint64_t)high << 32 | low;
        if (pkgread->unpack_get_item_len(item->handle, item->item, &low, &high) != 0) line = __LINE__;
        item->stored_len = (uint64_t)high << 32 | low;
    }
    if (line != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, line);
        pkg_item_close(item);
        return line;
    }
    return 0;
}

// The arguments are not checked: item must come from a successful pkg_item_find and still be open.
int pkg_item_read(pkg_open_item *item, uint64_t offset, void *buf, uint32_t len) {
    int ret = item->pkgread->unpack_get_section_data(item->handle, item->item, buf, len, (uint32_t)offset,
                                                     (uint32_t)(offset >> 32));
    if (ret != 0) {
        LogPrint("err: buflen 0x %x  chunk_sector %d\n", (unsigned)len, (int)offset);
        return __LINE__;
    }
    // Must precede the decoding, which overwrites the stored bytes in buf.
    sum_cursor_add(&item->stored, offset, buf, len);
    ret = item->rotcodec->decode_buffer(buf, len, item->codec & 0xF);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}

// buf is only scratch space, and comparing *sum with the item's hash is left to the caller. With a
// summed end of 1000, reading resumes at 992; a len that is a multiple of 16 keeps later reads on
// such boundaries.
int pkg_item_sum_finish(pkg_open_item *item, void *buf, uint32_t len, uint32_t *sum) {
    if (item == NULL || item->handle == NULL || buf == NULL || len == 0 || len % 16 != 0 || sum == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // Reads start at the 16-byte boundary at or before the summed end: the cursor takes only what is new.
    for (uint64_t at = item->stored.end / 16 * 16; at < item->stored_len; at += len) {
        const uint32_t n = item->stored_len - at < len ? (uint32_t)(item->stored_len - at) : len;
        if (pkg_item_read(item, at, buf, n) != 0) return __LINE__;
    }
    *sum = item->stored.sum;
    return 0;
}

void pkg_item_close(pkg_open_item *item) {
    if (item == NULL || item->handle == NULL) return;
    if (pkg_file_close(item->pkgread, item->handle) != 0) LogPrint("err: %s %d", __func__, __LINE__);
    // Cleared even after a failed close, so a second call does nothing.
    item->handle = NULL;
    item->item = NULL;
}
