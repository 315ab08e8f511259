// The partition-table query: the tables that the package's boot stage "tailgon_item" carries for
// each storage kind, with their part counts and user-data flags.
#include "storage_prep.h"

#include "burn_modules.h"
#include "param_cfg.h"
#include "pkg_access.h"

#include <module_common.h>

#include <stdio.h>

namespace {

const char tailgon_item[] = "tailgon_item";
// The order is part of the interface: the index here is the index in the caller's out array, so
// out[0] is SPI-NAND, out[1] SPI-NOR and out[2] MMC.
const char *const imbr_items[3] = {"imbr_spi_nand", "imbr_spi_nor", "imbr_mmc"};

// The pointers are borrowed from the interface center and are good only while its modules stay
// loaded.
struct imbr_info_modules {
    const strpool_if *strpool;
    const pkgread_if *pkgread;
    const crcsum_if *crcsum;
    const rotcodec_if *rotcodec;
};

// Extracts name from the package into dir and reads it as a partition table.
int read_table(const imbr_info_modules &m, pkg_handle *inner, const char *dir, const char *name,
               burn_imbr_record *record) {
    char path[MAX_PATH];
    if (pkg_item_path(dir, name, path) != 0) return __LINE__;
    // The table is read from a file, so the item is first saved into the work folder. That file
    // stays there until remove_files runs at the end of the query.
    int ret = save_pkg_item_to_file(m.pkgread, m.rotcodec, inner, PKG_ITEM_SELECTOR, name, path);
    if (ret == 0) ret = pom_get_imbr_para(m.crcsum, path, record);
    if (ret != 0) {
        LogPrint("Err: %s %d %s ret %d\n", __func__, __LINE__, name, ret);
        return __LINE__;
    }
    return 0;
}

// Turns a table into the count reported to the caller, in which the user-data area counts as one
// more part. Four partitions give 5 with user data and 4 without.
void count_parts(imbr_info *info, int index, const opera_para_t *opt) {
    const burn_imbr_record *record = (const burn_imbr_record *)info->record;
    uint32_t count = 0;
    get_imbr_part_count(record, &count);
    const burn_imbr_partition *last = count > 0 ? imbr_partition(record, (int)count - 1) : NULL;
    // Either source can rule out user data: the flag on the last partition, for this table alone,
    // or bit 1 of the package option, for all three. An empty table has no last entry, so only the
    // option decides.
    bool no_userdata =
        (last != NULL && (last->flags & IMBR_FLAG_NO_USERDATA) != 0) || (opt->p[OPT_NO_USERDATA] & (1u << 1)) != 0;
    if (no_userdata) {
        info->has_userdata = 0;
        LogPrint("INFO: %s imbr index %d has not userdata\n", __func__, index);
    } else {
        info->has_userdata = 1;
        ++count;
        LogPrint("INFO: %s imbr index %d has userdata\n", __func__, index);
    }
    info->part_count = (int32_t)count;
    LogPrint("INFO: %s imbr index %d part count = %d\n", __func__, index, info->part_count);
}

// Tries all the names whatever was really extracted. Results are ignored, since a file that was
// never written is no error here.
void remove_files(const char *dir) {
    const char *names[] = {tailgon_item, imbr_items[0], imbr_items[1], imbr_items[2], PARAM_CFG_ITEM};
    for (const char *name : names) {
        char path[MAX_PATH];
        if (pkg_item_path(dir, name, path) == 0) remove(path);
    }
}

}  // namespace

// Works through two nested packages: the outer one gives the boot-stage item, which is saved to a
// file and opened as the inner one holding the three tables. The options come from the outer
// package and are needed before any parts can be counted.
int burn_read_imbr_info(dorvat_thread_para *para, interface_center *center, imbr_info out[3]) {
    if (para == NULL || center == NULL || out == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    imbr_info_modules m = {(const strpool_if *)find_interface(center, STRPOOL_GUID),
                           (const pkgread_if *)find_interface(center, PKGREAD_GUID),
                           (const crcsum_if *)find_interface(center, CRCSUM_GUID),
                           (const rotcodec_if *)find_interface(center, ROTCODEC_GUID)};
    if (m.strpool == NULL || m.pkgread == NULL || m.crcsum == NULL || m.rotcodec == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // Cleared before the first package access, so a later failure leaves part counts of 0 instead
    // of old values, though tables read before the failure remain filled in.
    for (int i = 0; i < 3; ++i) {
        memset(out[i].record, 0, sizeof out[i].record);
        out[i].part_count = 0;
        out[i].has_userdata = 0;
    }
    pkg_handle *outer = NULL;
    pkg_handle *inner = NULL;
    char path[MAX_PATH];
    int ret = 0;
    if (pkg_file_open(m.pkgread, m.strpool, para->PKGPath, &outer) != 0 || outer == NULL) ret = __LINE__;
    if (ret == 0 && (pkg_item_path(para->WorkDir, tailgon_item, path) != 0 ||
                     save_pkg_item_to_file(m.pkgread, m.rotcodec, outer, PKG_ITEM_SELECTOR, tailgon_item, path) != 0))
        ret = __LINE__;
    // path still names the boot-stage file just saved; it is reused for the options further down,
    // so this open must come first.
    if (ret == 0 && (pkg_file_open(m.pkgread, m.strpool, path, &inner) != 0 || inner == NULL)) ret = __LINE__;
    for (int i = 0; i < 3 && ret == 0; ++i) {
        if (read_table(m, inner, para->WorkDir, imbr_items[i], (burn_imbr_record *)out[i].record) != 0) ret = __LINE__;
    }
    opera_para_t opt;
    if (ret == 0 && (pkg_item_path(para->WorkDir, PARAM_CFG_ITEM, path) != 0 ||
                     get_pkg_opera_para(para, center, outer, path, &opt) != 0))
        ret = __LINE__;
    // Counting waits until all three tables and the options have been read, so the counts are set
    // for all storage kinds or for none.
    if (ret == 0) {
        for (int i = 0; i < 3; ++i) count_parts(&out[i], i, &opt);
    }
    // Both closes are tried after any failure, and the first error is the one returned. They come
    // before remove_files because Windows normally refuses to delete a file that is still open.
    if (inner != NULL && pkg_file_close(m.pkgread, inner) != 0 && ret == 0) ret = __LINE__;
    if (outer != NULL && pkg_file_close(m.pkgread, outer) != 0 && ret == 0) ret = __LINE__;
    remove_files(para->WorkDir);
    if (ret != 0) LogPrint("Err: %s %d ret %d\n", __func__, __LINE__, ret);
    return ret;
}

// Wraps burn_read_imbr_info for callers without loaded modules; the center exists only for the
// length of this call.
int burn_get_imbr_info(dorvat_thread_para *para, imbr_info out[3]) {
    if (para == NULL || out == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    interface_center *center = (interface_center *)__MemAlloc(sizeof(interface_center));
    if (center == NULL) return __LINE__;
    int ret = burn_modules_load(center);
    if (ret != 0) {
        LogPrint("Err: %s %d ret %d\n", __func__, __LINE__, ret);
        // Unload is called even though the load failed, so that modules loaded before the failure
        // are not left behind.
        burn_modules_unload(center);
        __MemFree(center);
        return __LINE__;
    }
    ret = burn_read_imbr_info(para, center, out);
    // The modules are unloaded only after the query has closed its packages through them. A failed
    // unload turns a good result into an error, although out is already filled in.
    if (burn_modules_unload(center) != 0) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        if (ret == 0) ret = __LINE__;
    }
    __MemFree(center);
    return ret;
}
