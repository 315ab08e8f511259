// Package access: open and close through pkgread, and items taken out into plain files.
#include "pkg_access.h"

#include "burn_modules.h"
#include "check_sum.h"

#include <module_common.h>

#include <stdio.h>
#include <string.h>

// Opens packages through the pkgread interface and copies single items, decoded and checked
// against their recorded hash, into plain files. pkg_item_to_work_file runs the whole path: it
// forms the target path, finds the modules, opens the package, saves the item and closes the
// package again. The saving is done by save_pkg_item_in_pieces, which passes one buffer to
// copy_piece for each piece and carries the running sum along. Callers that open a package
// themselves must test the handle for NULL as well as the result, and close it with
// pkg_file_close.
int pkg_file_open(const pkgread_if *pkgread, const strpool_if *strpool, const char *path, pkg_handle **out) {
    if (pkgread == NULL || strpool == NULL || path == NULL || out == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    *out = pkgread->unpack_init(path, strpool);
    return 0;
}

int pkg_file_close(const pkgread_if *pkgread, pkg_handle *handle) {
    if (pkgread == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    int ret = pkgread->unpack_uninit(handle);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}

// Follows the module's convention: 0 means valid, so the result must not be used as a truth value.
int pkg_file_isvalid(const pkgread_if *pkgread, pkg_handle *handle) {
    if (pkgread == NULL || pkgread->unpack_isvalid(handle) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    return 0;
}

int get_pkg_ver(const pkgread_if *pkgread, pkg_handle *handle, uint32_t *ver) {
    if (pkgread == NULL || ver == NULL || pkgread->unpack_isvalid(handle) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    if (pkgread->unpack_get_ver(handle, ver) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    return 0;
}

// Reads the header values the way a package is checked before an item is taken out.
static int read_package_header(const pkgread_if *pkgread, pkg_handle *handle) {
    // The values are dropped on return; only the success of each read counts, and the returned
    // line tells which one failed.
    uint32_t ver = 0, align = 0, count = 0;
    char hdr[PKG_HDR_STRING_FIELD];
    char name[PKG_NAME_TEXT_MAX];
    if (pkgread->unpack_isvalid(handle) != 0) return __LINE__;
    if (pkgread->unpack_get_ver(handle, &ver) != 0) return __LINE__;
    if (pkgread->unpack_get_align(handle, &align) != 0) return __LINE__;
    if (pkgread->unpack_get_hdr_string(handle, hdr) != 0) return __LINE__;
    if (pkgread->unpack_get_pkg_name(handle, name) != 0) return __LINE__;
    if (pkgread->unpack_get_item_cnt(handle, &count) != 0) return __LINE__;
    return 0;
}

// Reads length stored bytes at offset into the cleared buffer of size bytes, adds their word sum
// to *sum, decodes them and writes the first keep bytes.
static int copy_piece(const pkgread_if *pkgread, const rotcodec_if *rotcodec, pkg_handle *handle, pkg_section *item,
                      uint8_t *buffer, uint32_t size, uint32_t length, uint64_t offset, uint32_t codec, uint32_t keep,
                      FILE *out, uint32_t *sum) {
    // Decoding covers the whole buffer, so after a short last piece the tail must be zeros and not
    // bytes left from the piece before.
    memset(buffer, 0, size);
    if (pkgread->unpack_get_section_data(handle, item, buffer, length, (uint32_t)offset, (uint32_t)(offset >> 32)) != 0)
        return __LINE__;
    *sum += check_sum_at(offset, buffer, length);
    // Decoding changes the buffer in place, so the sum over the stored bytes has to be taken
    // before this step.
    if (rotcodec->decode_buffer(buffer, size, codec) != 0) return __LINE__;
    // A keep of 0 is normal once the real length has been written: the remaining stored bytes are
    // still read for the sum.
    if (keep != 0 && fwrite(buffer, 1, keep, out) != keep) return __LINE__;
    return 0;
}

int save_pkg_item_to_file(const pkgread_if *pkgread, const rotcodec_if *rotcodec, pkg_handle *handle, int selector,
                          const char *name, const char *out_path) {
    return save_pkg_item_in_pieces(pkgread, rotcodec, handle, selector, name, out_path, PKG_ITEM_PIECE);
}

int save_pkg_item_in_pieces(const pkgread_if *pkgread, const rotcodec_if *rotcodec, pkg_handle *handle, int selector,
                            const char *name, const char *out_path, uint32_t piece) {
    // The lower bound also shuts out a piece of 0, with which the copy loop would never advance.
    // Multiples of 16 keep every piece's offset on a 16-byte boundary.
    if (pkgread == NULL || rotcodec == NULL || handle == NULL || name == NULL || out_path == NULL || piece < 16 ||
        piece > PKG_ITEM_PIECE_MAX || piece % 16 != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    int ret = read_package_header(pkgread, handle);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    pkg_section *item = pkgread->unpack_get_item_byname(handle, selector, name);
    if (item == NULL) {
        LogPrint("err: not found %s\n", name);
        return __LINE__;
    }
    uint32_t hash = 0, codec = 0, file_lo = 0, file_hi = 0, stored_lo = 0, stored_hi = 0;
    char item_name[PKG_NAME_TEXT_MAX];
    if (pkgread->unpack_get_item_hash(handle, item, &hash) != 0 ||
        pkgread->unpack_get_item_codec(handle, item, &codec) != 0 ||
        pkgread->unpack_get_item_filelen(handle, item, &file_lo, &file_hi) != 0 ||
        pkgread->unpack_get_item_len(handle, item, &stored_lo, &stored_hi) != 0 ||
        pkgread->unpack_get_item_name(handle, item, item_name) != 0) {
        LogPrint("err: %s %d item %s\n", __func__, __LINE__, name);
        return __LINE__;
    }
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    uint64_t file_len = (uint64_t)file_hi << 32 | file_lo;
    uint64_t stored_len = (uint64_t)stored_hi << 32 | stored_lo;
    // The last write relies on this. With 16384 stored bytes and a real length of 20000, keep
    // would become 20000 and fwrite would read past a 16384-byte buffer.
    if (file_len > stored_len) {
        LogPrint("err: %s %d item %s file len %llu > stored len %llu\n", __func__, __LINE__, name,
                 (unsigned long long)file_len, (unsigned long long)stored_len);
        return __LINE__;
    }
    uint8_t *buffer = (uint8_t *)__MemAlloc(piece);
    if (buffer == NULL) return __LINE__;
    // Opening with "wb" empties an existing file, so it waits until the item is found and the
    // buffer allocated.
    FILE *out = fopen(out_path, "wb");
    if (out == NULL) {
        LogPrint("err: %s %d fopen %s failed\n", __func__, __LINE__, out_path);
        __MemFree(buffer);
        return __LINE__;
    }
    // Whole pieces while one more still follows, then the last 1 to piece stored bytes; the
    // file gets exactly the real length. Each piece is decoded with the whole codec word (the
    // rotation takes its low byte), and the stored bytes are summed as read: the package's hash
    // of an item is the word sum of its stored bytes, whatever other codings the word names.
    uint64_t offset = 0;
    uint64_t written = 0;
    uint32_t sum = 0;
    // With 32768 stored bytes, a real length of 32760 and pieces of 16384, the loop runs once and
    // leaves the second full piece to the step below, which keeps 16376 bytes. An item without
    // stored bytes skips both steps and gives an empty file, accepted only if its hash is 0.
    while (ret == 0 && offset + piece < stored_len) {
        uint64_t left = file_len - written;
        // Stored bytes may go on past the real length: with 40000 stored, 10000 real and pieces of
        // 16384, keep is 10000, then 0, then 0 for the last piece.
        uint32_t keep = left < piece ? (uint32_t)left : piece;
        ret = copy_piece(pkgread, rotcodec, handle, item, buffer, piece, piece, offset, codec, keep, out, &sum);
        offset += piece;
        written += keep;
    }
    if (ret == 0 && offset < stored_len) {
        // Fits the buffer: at most piece stored bytes are left here, and the real length does not
        // exceed the stored length.
        uint32_t keep = (uint32_t)(file_len - written);
        ret = copy_piece(pkgread, rotcodec, handle, item, buffer, piece, (uint32_t)(stored_len - offset), offset, codec,
                         keep, out, &sum);
    }
    if (ret != 0) {
        LogPrint("err: %s %d item %s ret %d\n", __func__, __LINE__, name, ret);
        ret = __LINE__;
    } else if (sum != hash) {
        LogPrint("Err: %s %d the package item %s sums to 0x%x, the package records 0x%x: the package is damaged\n",
                 __func__, __LINE__, name, sum, hash);
        ret = __LINE__;
    }
    __MemFree(buffer);
    // Buffered bytes may reach the disk only now, so a failed close counts as a failed write. It
    // also has to precede the remove, because Windows does not delete a file that fopen still
    // holds open.
    if (fclose(out) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        if (ret == 0) ret = __LINE__;
    }
    // What failed, a damaged item above all, leaves no file that a later step could take.
    if (ret != 0) remove(out_path);
    return ret;
}

uint64_t get_file_length(const char *path) {
    return GetFileLength(path);
}

// A refused name or a path that is too long empties out, while a missing argument leaves it
// untouched. The test for ".." matches anywhere, so "a..b" is refused too.
int pkg_item_path(const char *dir, const char *name, char out[MAX_PATH]) {
    if (dir == NULL || name == NULL || out == NULL) return __LINE__;
    // An item name comes from the package: it names a file inside dir, never a path.
    if (name[0] == '\0' || strpbrk(name, "/\\:") != NULL || strstr(name, "..") != NULL) {
        LogPrint("err: %s %d item name %s is not a plain file name\n", __func__, __LINE__, name);
        out[0] = '\0';
        return __LINE__;
    }
    int n = snprintf(out, MAX_PATH, "%s/%s", dir, name);
    // snprintf returns the length the full text needs without its terminator, so n equal to
    // MAX_PATH already means a cut path.
    if (n < 0 || n >= MAX_PATH) {
        LogPrint("err: %s %d path too long\n", __func__, __LINE__);
        out[0] = '\0';
        return __LINE__;
    }
    return 0;
}

int pkg_item_to_work_file(interface_center *center, const char *pkg_path, const char *work_dir, const char *name,
                          char path[MAX_PATH]) {
    if (path == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    path[0] = '\0';  // callers may remove the path whatever happened
    if (center == NULL || pkg_path == NULL || pkg_item_path(work_dir, name, path) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    const strpool_if *strpool = (const strpool_if *)find_interface(center, STRPOOL_GUID);
    const pkgread_if *pkgread = (const pkgread_if *)find_interface(center, PKGREAD_GUID);
    const rotcodec_if *rotcodec = (const rotcodec_if *)find_interface(center, ROTCODEC_GUID);
    pkg_handle *handle = NULL;
    // The modules are tested before pkg_file_open uses them. The handle needs its own test because
    // pkg_file_open returns 0 even when unpack_init gave NULL.
    if (strpool == NULL || pkgread == NULL || rotcodec == NULL ||
        pkg_file_open(pkgread, strpool, pkg_path, &handle) != 0 || handle == NULL) {
        LogPrint("err: %s %d open %s\n", __func__, __LINE__, pkg_path);
        return __LINE__;
    }
    int ret = save_pkg_item_to_file(pkgread, rotcodec, handle, PKG_ITEM_SELECTOR, name, path);
    // A failed close is only logged: the item has already been written and checked, so the result
    // stays that of the save.
    if (pkg_file_close(pkgread, handle) != 0) LogPrint("err: %s %d close\n", __func__, __LINE__);
    if (ret != 0) {
        // The save can fail before it opens its output, for example when the item is not found;
        // this then removes a file left at path by an earlier run.
        remove(path);
        LogPrint("err: %s %d %s ret %d\n", __func__, __LINE__, name, ret);
        return __LINE__;
    }
    return 0;
}
