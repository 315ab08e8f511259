// Storage types: their package items and their built-in partition defaults.
#include "storage_types.h"

#include "burn_modules.h"
#include "pkg_access.h"

#include <module_common.h>

namespace {

// The names are zero-filled up to 32 bytes by the initializer, so copying a whole array always
// brings the terminator along. A name may have 31 characters at most.
struct storage_items_row {
    int type;
    char imbr_item[STORAGE_ITEM_NAME_LEN];
    char fmt_item[STORAGE_ITEM_NAME_LEN];
    char drv_item[STORAGE_ITEM_NAME_LEN];
};

// Types may share a row's names: 3 and 4 agree in all three, and 8 differs from them only in its
// drv_item. A new storage type needs a row here before any of the three name functions accepts it.
const storage_items_row storage_items[] = {
    {STORAGE_DRAM, "imbr_spi_nand", "spi_fmt_item", "pod_spi_item"},
    {STORAGE_NAND, "imbr_mmc", "nand_fmt_item", "pod_nand_item"},
    {STORAGE_SPI_NOR, "imbr_spi_nor", "spi_fmt_item", "pod_spi_item"},
    {STORAGE_SPI_NAND, "imbr_spi_nand", "spi_fmt_item", "pod_spi_item"},
    {STORAGE_MMC, "imbr_mmc", "mmc_fmt_item", "pod_mmc_item"},
    {STORAGE_MMC2, "imbr_mmc", "mmc_fmt_item", "pod_mmc_item"},
    {STORAGE_MMC_EFUSE, "imbr_mmc", "mmc_fmt_item", "pod_efuse_item"},
};

// Word 0 is the search key, so the order of the rows does not matter. Type 8 has no row: its item
// names can be looked up, but get_mbr_item fails for it.
const mbr_para_t mbr_defaults[] = {
    {{1, 0, 1, 1638400, 1, 1, 32, 0, 0, 0}},      {{2, 0, 0, 32, 8192, 4, 32, 32768, 8192, 2}},
    {{7, 0, 32, 0, 2048, 4, 32, 0, 2048, 2}},     {{6, 0, 1, 32, 128, 2, 32, 512, 512, 2}},
    {{3, 0, 1, 32, 8192, 2, 32, 32768, 8192, 2}}, {{4, 0, 1, 32, 8192, 2, 32, 32768, 8192, 2}},
};

// Gives a pointer into the static table, or NULL for a type without a row, such as 5.
const storage_items_row *items_row(uint32_t type) {
    for (const storage_items_row &row : storage_items)
        if ((uint32_t)row.type == type) return &row;
    return NULL;
}

}  // namespace

// Copies the full 32 bytes whatever the length of the name, so a smaller out would be overrun. On
// failure out is left as it was.
int get_imbr_item_name(uint32_t storage_type, char *out) {
    const storage_items_row *row = items_row(storage_type);
    if (row == NULL || out == NULL) {
        LogPrint("err: %s %d storage_type %u\n", __func__, __LINE__, storage_type);
        return __LINE__;
    }
    memcpy(out, row->imbr_item, STORAGE_ITEM_NAME_LEN);
    return 0;
}

int get_fmt_item_name(uint32_t storage_type, char *out) {
    const storage_items_row *row = items_row(storage_type);
    if (row == NULL || out == NULL) {
        LogPrint("err: %s %d storage_type %u\n", __func__, __LINE__, storage_type);
        return __LINE__;
    }
    memcpy(out, row->fmt_item, STORAGE_ITEM_NAME_LEN);
    return 0;
}

int get_drv_item_name(uint32_t storage_type, char *out) {
    const storage_items_row *row = items_row(storage_type);
    if (row == NULL || out == NULL) {
        LogPrint("err: %s %d storage_type %u", __func__, __LINE__, storage_type);
        return __LINE__;
    }
    memcpy(out, row->drv_item, STORAGE_ITEM_NAME_LEN);
    return 0;
}

// Hands out a pointer into the constant table: the caller must neither free nor change it. *out is
// not written when no row matches.
int get_mbr_item(uint32_t storage_type, const mbr_para_t **out) {
    if (out == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    for (const mbr_para_t &row : mbr_defaults) {
        if (row.word[0] == storage_type) {
            *out = &row;
            return 0;
        }
    }
    LogPrint("err: %s %d storage_type %u\n", __func__, __LINE__, storage_type);
    return __LINE__;
}

int save_imbr_by_storage_type(dorvat_thread_para *para, interface_center *center, const char *pkg_path,
                              const char *out_path, uint32_t storage_type) {
    if (para == NULL || center == NULL || pkg_path == NULL || out_path == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // This comes before the name lookup because type 1 does have a row; without the early return
    // its item would be extracted. A caller must not expect out_path to have been created for this
    // type.
    if (storage_type == STORAGE_DRAM) {
        LogPrint("INFO: %s %d storage_type is dram! %d", __func__, __LINE__, (int)storage_type);
        return 0;
    }
    char item_name[STORAGE_ITEM_NAME_LEN];
    if (get_imbr_item_name(storage_type, item_name) != 0) return __LINE__;
    LogPrint("INFO: %s %d item_name %s\n", __func__, __LINE__, item_name);
    const strpool_if *strpool = (const strpool_if *)find_interface(center, STRPOOL_GUID);
    const pkgread_if *pkgread = (const pkgread_if *)find_interface(center, PKGREAD_GUID);
    const rotcodec_if *rotcodec = (const rotcodec_if *)find_interface(center, ROTCODEC_GUID);
    if (strpool == NULL || pkgread == NULL || rotcodec == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    pkg_handle *handle = NULL;
    if (pkg_file_open(pkgread, strpool, pkg_path, &handle) != 0 || handle == NULL) {
        LogPrint("err: %s %d open %s\n", __func__, __LINE__, pkg_path);
        return __LINE__;
    }
    // The item is looked for in the package at pkg_path, which need not be the one named in para;
    // the product flow passes a package that it has extracted from the main one.
    int ret = save_pkg_item_to_file(pkgread, rotcodec, handle, PKG_ITEM_SELECTOR, item_name, out_path);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        ret = __LINE__;
    }
    // The package is closed after a failed extraction too. If only the close fails, the call fails
    // although the item has already been saved, and an earlier error is never replaced.
    if (pkg_file_close(pkgread, handle) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        if (ret == 0) ret = __LINE__;
    }
    return ret;
}
