/* Telling a damaged package from one that carries no engine: the package reader's own checks of
   the header, the tables and the items' places in the file, and the word sum of the engine
   item's stored bytes against the hash the package records for it. */
#include "tool_support.h"

#include <engload_if.h>
#include <if_center.h>
#include <module_common.h>
#include <pkgread_if.h>
#include <strpool_if.h>

#include <stdio.h>
#include <string.h>

#define CHECK_PIECE 4096u

/* The sum of the whole little-endian words of n bytes, added to sum. */
static uint32_t add_words(uint32_t sum, const uint8_t *bytes, uint32_t n) {
    for (uint32_t i = 0; i + 4 <= n; i += 4)
        sum += (uint32_t)bytes[i] | (uint32_t)bytes[i + 1] << 8 | (uint32_t)bytes[i + 2] << 16 |
               (uint32_t)bytes[i + 3] << 24;
    return sum;
}

/* 1 when the engine item is there but its stored bytes cannot be read or do not add up to its
   hash; 0 when they do or the package holds no engine. */
static int engine_item_damage(const pkgread_if *pkgread, pkg_handle *package, char *why, size_t why_len) {
    pkg_section *item = pkgread->unpack_get_item_byname(package, 1, ENGLOAD_ITEM_NAME);
    if (item == NULL) return 0;
    uint32_t hash = 0, low = 0, high = 0;
    if (pkgread->unpack_get_item_hash(package, item, &hash) != 0 ||
        pkgread->unpack_get_item_len(package, item, &low, &high) != 0) {
        snprintf(why, why_len, "its engine item's record cannot be read");
        return 1;
    }
    const uint64_t length = (uint64_t)high << 32 | low;
    uint8_t piece[CHECK_PIECE];
    uint32_t sum = 0;
    for (uint64_t at = 0; at < length; at += CHECK_PIECE) {
        const uint32_t n = length - at < CHECK_PIECE ? (uint32_t)(length - at) : CHECK_PIECE;
        memset(piece, 0, sizeof piece);
        if (pkgread->unpack_get_section_data(package, item, piece, n, (uint32_t)at, (uint32_t)(at >> 32)) != 0) {
            snprintf(why, why_len, "its engine item cannot be read at 0x%llx", (unsigned long long)at);
            return 1;
        }
        sum = add_words(sum, piece, n);
    }
    if (sum != hash) {
        snprintf(why, why_len, "its engine item sums to 0x%08x, the package records 0x%08x", sum, hash);
        return 1;
    }
    return 0;
}

int package_damage_check(const char *pkg_path, char *why, size_t why_len) {
    interface_entry pool_entry, reader_entry;
    memset(&pool_entry, 0, sizeof pool_entry);
    memset(&reader_entry, 0, sizeof reader_entry);
    if (pkg_path == NULL || why == NULL || why_len == 0) return -1;
    why[0] = '\0';
    const strpool_if *strpool = (const strpool_if *)load_plugin(&pool_entry, "strpool.dll", STRPOOL_GUID);
    const pkgread_if *pkgread = (const pkgread_if *)load_plugin(&reader_entry, "pkgread.dll", PKGREAD_GUID);
    int ret = -1;
    if (strpool == NULL || pkgread == NULL) {
        LogPrint("Err: %s %d package reader not loaded\n", __func__, __LINE__);
    } else {
        pkg_handle *package = pkgread->unpack_init(pkg_path, strpool);
        if (package == NULL) {
            snprintf(why, why_len, "its header or tables are cut short or lie outside the file");
            ret = 1;
        } else {
            if (pkgread->unpack_isvalid(package) != 0) {
                snprintf(why, why_len, "its items or names lie outside the file");
                ret = 1;
            } else {
                ret = engine_item_damage(pkgread, package, why, why_len);
            }
            pkgread->unpack_uninit(package);
        }
    }
    if (reader_entry.plug != NULL) unload_plugin(&reader_entry);
    if (pool_entry.plug != NULL) unload_plugin(&pool_entry);
    return ret;
}
