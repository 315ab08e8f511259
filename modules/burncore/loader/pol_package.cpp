/* Package access and file paths of the loader stage's steps. */
#include "pol_package.h"

#include "burn_modules.h"
#include "pkg_access.h"
#include "pol_stage.h"

#include <module_common.h>

#include <stdio.h>

// Gives the loader steps their package and their file paths. Opening looks up the reader modules
// first, since the file is opened through them, and the codec last, so a failed call can leave an
// open handle that the caller still has to close. Extraction needs that handle and writes one item
// to a path, which the path helpers build from the program folder or the work folder.
int pol_package_open(dorvat_thread_para *para, interface_center *center, pol_package *pkg) {
    if (para == NULL || pkg == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // Zeroed first, so that closing after a failed lookup finds a NULL handle and does nothing.
    memset(pkg, 0, sizeof *pkg);
    pkg->strpool = (const strpool_if *)find_interface(center, STRPOOL_GUID);
    pkg->pkgread = (const pkgread_if *)find_interface(center, PKGREAD_GUID);
    if (pkg->strpool == NULL || pkg->pkgread == NULL) {
        LogPrint("err: %s %d no package modules\n", __func__, __LINE__);
        return __LINE__;
    }
    int ret = pkg_file_open(pkg->pkgread, pkg->strpool, para->PKGPath, &pkg->handle);
    if (ret != 0 || pkg->handle == NULL) {
        LogPrint("err: %s %d open %s ret %d\n", __func__, __LINE__, para->PKGPath, ret);
        return __LINE__;
    }
    pkg->rotcodec = (const rotcodec_if *)find_interface(center, ROTCODEC_GUID);
    if (pkg->rotcodec == NULL) {
        LogPrint("err: %s %d no rotcodec\n", __func__, __LINE__);
        return __LINE__;
    }
    return 0;
}

int pol_package_close(pol_package *pkg) {
    if (pkg == NULL || pkg->handle == NULL) return 0;
    int ret = pkg_file_close(pkg->pkgread, pkg->handle);
    // Cleared even when the close failed, so a second call returns 0 without touching the handle
    // again.
    pkg->handle = NULL;
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}

int pol_package_extract(pol_package *pkg, const char *item, const char *path) {
    if (pkg == NULL || pkg->handle == NULL || item == NULL || path == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    int ret = save_pkg_item_to_file(pkg->pkgread, pkg->rotcodec, pkg->handle, PKG_ITEM_SELECTOR, item, path);
    if (ret != 0) {
        LogPrint("err: %s %d item %s ret %d\n", __func__, __LINE__, item, ret);
        return __LINE__;
    }
    return 0;
}

// A NULL para counts as not in product mode.
int pol_product_mode(const dorvat_thread_para *para) {
    return para != NULL && para->mode == POL_PRODUCT_MODE;
}

int pol_platform_path(const char *name, char out[MAX_PATH]) {
    char dir[MAX_PATH];
    if (name == NULL || GetModuleDir(dir) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    int n = snprintf(out, MAX_PATH, "%s/platform/%s", dir, name);
    // snprintf returns the length it needed, without the terminator, so a value equal to MAX_PATH
    // already means a cut path.
    if (n < 0 || n >= MAX_PATH) {
        LogPrint("err: %s %d path too long\n", __func__, __LINE__);
        return __LINE__;
    }
    return 0;
}

int pol_work_path(const dorvat_thread_para *para, const char *name, char out[MAX_PATH]) {
    if (para == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // One byte longer than the field, so the copy is terminated even if WorkDir fills all its
    // bytes.
    char dir[DORVAT_PATH_LEN + 1];
    memcpy(dir, para->WorkDir, DORVAT_PATH_LEN);
    dir[DORVAT_PATH_LEN] = '\0';
    return pkg_item_path(dir, name, out);
}
