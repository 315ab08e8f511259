// Parameter records of the package's "param_cfg", converted by parmjson and fetched by section.
#include "param_cfg.h"

#include "burn_modules.h"
#include "pkg_access.h"

#include <param_if.h>
#include <module_common.h>

#include <stdio.h>

// Fetches parameter records by section from a converted configuration file, and fills the same
// kind of record from JSON keys. For a package, the item is first written to a file, then
// converted into a local buffer, searched for the wanted section and finally deleted from disk.
// Modules are looked up in the center on each call, and their own error codes go to the log while
// callers get a line number.
int GetParamByName(dorvat_thread_para *, interface_center *center, const char *section, void *out, int out_capacity,
                   int *out_len, const char *path) {
    if (center == NULL || section == NULL || out == NULL || out_len == NULL || path == NULL || out_capacity <= 0) {
        LogPrint("err: %s %d RET %d\n", __func__, __LINE__, __LINE__);
        return __LINE__;
    }
    const param_if *param = (const param_if *)find_interface(center, PARMJSON_GUID);
    if (param == NULL) {
        LogPrint("err: %s %d RET %d\n", __func__, __LINE__, __LINE__);
        return __LINE__;
    }
    unsigned char records[PARAM_CFG_BUFFER];
    int length = 0;
    int ret = param->ParamParserToBuffer(path, records, sizeof records, &length);
    // The reported length is checked against the buffer before the search relies on it as the
    // extent of the records.
    if (ret != 0 || length < 0 || length > (int)sizeof records) {
        LogPrint("err: %s %d RET %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    ret = param->GetParamByName(section, records, length, out, out_capacity, out_len);
    if (ret != 0) {
        LogPrint("err: %s %d RET %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}

int fill_cfg_para(const cfgjson_if *json, cfgjson_config *handle, cfg_para_t *cfg) {
    return get_opera_para(json, handle, cfg);
}

// Both keys are read into locals first, so a failure leaves cfg unchanged. With the area's 8
// leading bytes and the 16-byte record header, p[0] lands at byte 24 and p[1] at 28; the header
// and the other values are not written.
int get_opera_para(const cfgjson_if *json, cfgjson_config *handle, cfg_para_t *cfg) {
    if (json == NULL || handle == NULL || cfg == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    UINT32 format_flag = 0;
    UINT32 next_step = 0;
    int ret = json->GetKeyNumber(handle, "OPT", "format_flag", 0, &format_flag);
    // Skipped when the first key failed, so ret keeps that first error for the log.
    if (ret == 0) ret = json->GetKeyNumber(handle, "OPT", "next_step", 0, &next_step);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    cfg->opera_para.p[0] = format_flag;
    cfg->opera_para.p[1] = next_step;
    LogPrint("opera_para.format_flag 0x%08x\n", format_flag);
    LogPrint("opera_para.next_step 0x%08x\n", next_step);
    LogPrint("sizeof(cfg_para_t)\t0x%08x\n", (unsigned)sizeof(cfg_para_t));
    return 0;
}

int pol_get_cfg_para(const cfgjson_if *json, cfgjson_config *handle, cfg_para_t *cfg) {
    return fill_cfg_para(json, handle, cfg);
}

int pom_get_cfg_para(const cfgjson_if *json, cfgjson_config *handle, cfg_para_t *cfg) {
    return fill_cfg_para(json, handle, cfg);
}

// The length from GetParamByName is not passed on, so a caller cannot tell an absent "OPT" section
// from one whose record is all zero.
int get_pkg_opera_para(dorvat_thread_para *para, interface_center *center, pkg_handle *handle, const char *path,
                       opera_para_t *out) {
    if (center == NULL || handle == NULL || path == NULL || out == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    memset(out, 0, sizeof *out);
    const pkgread_if *pkgread = (const pkgread_if *)find_interface(center, PKGREAD_GUID);
    const rotcodec_if *rotcodec = (const rotcodec_if *)find_interface(center, ROTCODEC_GUID);
    int ret = save_pkg_item_to_file(pkgread, rotcodec, handle, PKG_ITEM_SELECTOR, PARAM_CFG_ITEM, path);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    int length = 0;
    ret = GetParamByName(para, center, "OPT", out, sizeof *out, &length, path);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        ret = __LINE__;
    }
    // Runs even when reading the record failed, so the extracted file does not stay behind. A
    // failed removal becomes the result only if nothing failed before it, which keeps the earlier
    // error.
    if (remove(path) != 0) {
        LogPrint("err: %s %d remove %s\n", __func__, __LINE__, path);
        if (ret == 0) ret = __LINE__;
    }
    return ret;
}
