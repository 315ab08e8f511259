// The two readers of the package's "OPT" parameters that steer the main-stage dispatch: the
// dump selector and the product kind.
#include "storage_prep.h"

#include "burn_modules.h"
#include "burn_msg.h"
#include "data_items.h"
#include "param_cfg.h"
#include "pkg_access.h"

#include <module_common.h>

#include <stdio.h>

namespace {

// The package at para->PKGPath, opened through the center's modules.
int open_stage_package(dorvat_thread_para *para, interface_center *center, const pkgread_if **pkgread,
                       pkg_handle **handle) {
    // All three modules must be present before the package is touched. On success the caller owns
    // the handle and closes it through the pkgread returned with it.
    const strpool_if *strpool = (const strpool_if *)find_interface(center, STRPOOL_GUID);
    *pkgread = (const pkgread_if *)find_interface(center, PKGREAD_GUID);
    const rotcodec_if *rotcodec = (const rotcodec_if *)find_interface(center, ROTCODEC_GUID);
    if (strpool == NULL || *pkgread == NULL || rotcodec == NULL) return __LINE__;
    *handle = NULL;
    if (pkg_file_open(*pkgread, strpool, para->PKGPath, handle) != 0 || *handle == NULL) {
        LogPrint("err: %s %d open %s\n", __func__, __LINE__, para->PKGPath);
        return __LINE__;
    }
    return 0;
}

}  // namespace

// Opens the package, reads its option record by way of a work-folder path, and copies one word of
// it to flag. The flag is written only when that read succeeds.
int check_dump_flag(dorvat_thread_para *para, interface_center *center, int *flag) {
    if (para == NULL || center == NULL || flag == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // Sent before the package is opened, so the message goes out even when the read then fails;
    // only bad arguments prevent it.
    send_run_msg(para, BURN_RUN_BURNING);
    const pkgread_if *pkgread = NULL;
    pkg_handle *handle = NULL;
    int ret = open_stage_package(para, center, &pkgread, &handle);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    char path[MAX_PATH];
    opera_para_t opt;
    ret = pkg_item_path(para->WorkDir, PARAM_CFG_ITEM, path);
    if (ret == 0) ret = get_pkg_opera_para(para, center, handle, path, &opt);
    if (ret == 0) {
        *flag = (int)opt.p[OPT_DUMP_SELECTOR];
    } else {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        ret = __LINE__;
    }
    // The package is closed whether or not the read worked. A close failure becomes the result
    // only if nothing failed earlier, and by then flag already holds its value.
    if (pkg_file_close(pkgread, handle) != 0 && ret == 0) ret = __LINE__;
    return ret;
}

int check_burn_file(dorvat_thread_para *para, interface_center *center, int *kind) {
    if (para == NULL || center == NULL || kind == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    data_item_list *list = data_item_init();
    if (list == NULL) return __LINE__;
    // Until the attach succeeds the list belongs to this function and is freed here. Afterwards
    // every path runs down to the single detach and free near the end, so no early return may be
    // added in between.
    if (data_item_attach(para, list) != 0) {
        data_item_uninit(list);
        return __LINE__;
    }
    int ret = 0;
    // The configuration lives inside the list and goes away with it, so kind has to be worked out
    // before the list is freed.
    cfg_para_t *cfg = (cfg_para_t *)data_item_add(list, DATA_ITEM_CFG, sizeof(cfg_para_t));
    const pkgread_if *pkgread = NULL;
    pkg_handle *handle = NULL;
    if (cfg == NULL) ret = __LINE__;
    if (ret == 0 && open_stage_package(para, center, &pkgread, &handle) != 0) ret = __LINE__;
    // Entered only with an open package, which is why the close sits inside this block.
    if (ret == 0) {
        // This one path joins the work folder with a backslash.
        char path[MAX_PATH];
        int n = snprintf(path, sizeof path, "%s\\%s", para->WorkDir, PARAM_CFG_ITEM);
        memset(cfg, 0, sizeof *cfg);
        // A result of snprintf as large as the buffer means that the path was cut off; it is
        // refused rather than used.
        if (n < 0 || n >= (int)sizeof path || get_pkg_opera_para(para, center, handle, path, &cfg->opera_para) != 0)
            ret = __LINE__;
        // Bits 2 to 4 are taken as a number from 0 to 7. An option word of 12 gives 3 and so the
        // raw kind; 8 gives 2 and so the partition kind.
        if (ret == 0)
            *kind = ((cfg->opera_para.p[OPT_PRODUCT_KIND] >> 2) & 7u) > 2 ? PRODUCT_KIND_RAW : PRODUCT_KIND_PART;
        if (pkg_file_close(pkgread, handle) != 0 && ret == 0) ret = __LINE__;
    }
    // Runs after failures too, so the block does not keep a pointer to this function's list. An
    // earlier error is kept over one from the release.
    if (data_item_uninit(data_item_detach(para)) != 0 && ret == 0) ret = __LINE__;
    if (ret != 0) LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
    return ret;
}
