/* Taking the engine out of the package and binding it. The extractor writes only the fixed file
   "dorvat.dll" beside the tool. */
#include "tarnwick_dlg.h"

#include <engload_if.h>
#include <module_common.h>

#include <stdio.h>
#include <string.h>

/* The one path the engine may be written to: the tool's folder, a backslash and "dorvat.dll". */
static int is_fixed_engine_path(const char *dorvat_path) {
    char folder[MAX_PATH];
    char expected[MAX_PATH];
    // If the folder cannot be found or the path does not fit, the answer is 0, so the caller
    // refuses the path.
    if (GetModuleDir(folder) != 0) return 0;
    if (snprintf(expected, sizeof expected, "%s\\%s", folder, DORVAT_DLL) >= (int)sizeof expected) return 0;
    // Compared without regard to case, as Windows does with file names: "C:\Tool\DORVAT.DLL" and
    // "c:\tool\dorvat.dll" are the same file.
    return _stricmp(expected, dorvat_path) == 0;
}

// Returns 0 once the engine file is written, otherwise the line number of the step that failed. An
// old engine file is removed before the extractor runs, so a file found afterwards cannot be a
// leftover from another package.
int get_dorvat_from_pkg(const char *pkg_path, const char *dorvat_path) {
    interface_entry entry;
    const engload_if *extractor = NULL;
    int ret = 0;

    // Zeroed before the first check, because every path reaches the unload below, which tests
    // entry.plug.
    memset(&entry, 0, sizeof entry);
    if (pkg_path == NULL || dorvat_path == NULL) {
        ret = __LINE__;
    } else if (!is_fixed_engine_path(dorvat_path)) {
        LogPrint("Err: %s %d engine path %s is not the tool's own\n", __func__, __LINE__, dorvat_path);
        ret = __LINE__;
    } else if (IsFileExist(pkg_path) != 0) {
        LogPrint("Err: %s %d file not exist %s\n", __func__, __LINE__, pkg_path);
        ret = __LINE__;
    } else if (IsFileExist(dorvat_path) == 0 && remove(dorvat_path) != 0) {
        LogPrint("Err: %s %d 文件 %s 删除失败\n", __func__, __LINE__, dorvat_path);
        ret = __LINE__;
    } else {
        if (IsFileExist(dorvat_path) != 0) LogPrint("发现并成功删除: %s\n", dorvat_path);
        extractor = (const engload_if *)load_plugin(&entry, "engload.dll", ENGLOAD_GUID);
        if (extractor == NULL || extractor->dorvat_load == NULL) {
            LogPrint("Err: %s %d engload_if=%p\n", __func__, __LINE__, (const void *)extractor);
            ret = __LINE__;
        } else {
            /* A damaged package is told as such; an engine taken out of one is never loaded. */
            const int extracted = extractor->dorvat_load(pkg_path, dorvat_path) == 0;
            char why[160];
            // The check returns 1 for damage, 0 for none found and -1 when it could not be made;
            // only 1 counts here. It also runs after a failed extraction, so that the log can give
            // the reason.
            const int damaged = package_damage_check(pkg_path, why, sizeof why) == 1;
            if (!extracted || damaged) {
                LogPrint("Err: %s %d", __FILE__, __LINE__);
                LogPrint("%s not find dorvat !", pkg_path);
                if (damaged) LogPrint("Err: the package %s is damaged: %s; get a good copy of it\n", pkg_path, why);
                // Without this the engine from a damaged package would stay beside the tool, where
                // a later load by name could pick it up.
                if (extracted) remove(dorvat_path);
                ret = __LINE__;
            }
        }
    }
    if (ret != 0) LogPrint("Err: %s ret = %d", __func__, ret);
    if (entry.plug != NULL) {
        int uret = unload_plugin(&entry);
        if (uret != 0) {
            LogPrint("Err: %s %d\n", __func__, __LINE__);
            LogPrint("Err: del_Interface ret=%d", uret);
            // A failed unload turns success into an error, which sends BindEngine into its second
            // try. An earlier error is kept.
            if (ret == 0) ret = __LINE__;
        }
    }
    return ret;
}

// Replaces the current engine with the one from m_pkg_path; both paths must be set before the
// call. The old module is unloaded first, since Windows would not let its file be removed while it
// is loaded. If extraction fails it is tried once more. After any error m_engine is NULL.
int CTarnwickDlg::BindEngine() {
    int ret;

    if (m_engine_entry.plug != NULL) {
        ret = unload_plugin(&m_engine_entry);
        if (ret != 0) LogPrint("Err: del_Interface ret=%d", ret);
    }
    m_engine = NULL;
    ret = get_dorvat_from_pkg(m_pkg_path, m_dorvat_path);
    if (ret != 0) {
        CheckIgnoreFreeLibrary();
        ret = get_dorvat_from_pkg(m_pkg_path, m_dorvat_path);
        if (ret != 0) {
            LogPrint("Err: get_dorvat_from_pkg ret=%d", ret);
            LogPrint("please manually restart the tool\n");
            return ret;
        }
    }
    m_engine = (burncore_if *)load_plugin(&m_engine_entry, DORVAT_DLL, BURNCORE_GUID);
    if (m_engine == NULL) {
        LogPrint("Err: get_Interface burncore_if failed");
        return __LINE__;
    }
    return 0;
}
