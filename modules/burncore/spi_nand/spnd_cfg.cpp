// The chip's configuration file "spnd_cfg.json": the model name the library record must carry
// and the bad-block ratio.
#include "spnd_chip.h"

#include "burn_modules.h"

#include <module_common.h>

#include <string.h>

// Fetches the chip settings through the center's cfgjson interface. get_spnd_cfg finds the
// interface, opens the file, lends the handle to get_spnd_para and closes it afterwards.
// get_spnd_para collects the values in locals and copies them to the caller's record only after
// the last check, so a failed read leaves that record unchanged.
int get_spnd_para(const cfgjson_if *json, cfgjson_config *handle, spnd_cfg_info *out) {
    int ret = 0;
    char model[CFGJSON_VALUE_MAX];
    UINT32 ratio = 0;
    if (json == NULL || handle == NULL || out == NULL) {
        ret = __LINE__;
    } else if (json->GetKeyString(handle, "cfg", "spnd_model", 0, model) != 0) {
        ret = __LINE__;
    } else if (strlen(model) > SPND_MODEL_LEN) {
        // The value would not fit the model field.
        LogPrint("err: %s %d spnd_model longer than %d\n", __func__, __LINE__, SPND_MODEL_LEN);
        ret = __LINE__;
    } else if (json->GetKeyNumber(handle, "cfg", "max_bad_blk", 0, &ratio) != 0) {
        ret = __LINE__;
    }
    if (ret != 0) {
        LogPrint("\n");
        LogPrint("err: failed to get spnd_cfg.\n");
        // ret already holds the line of the failed check, so it fills both the line and the result
        // field.
        LogPrint("err: %s %d ret %d\n", __func__, ret, ret);
        return ret;
    }
    // The length check let through at most 23 characters, which with the terminator just fit the
    // 24-byte model field.
    strcpy(out->model, model);
    out->max_bad_blk = ratio;
    LogPrint("============= spnd cfg =================\n");
    LogPrint("spnd model: %s\n", out->model);
    LogPrint("the ratio of max_bad_blk: %d%%\n", (int)out->max_bad_blk);
    LogPrint("========================================\n");
    return 0;
}

int get_spnd_cfg(interface_center *center, spnd_cfg_info *out) {
    if (center == NULL || out == NULL) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, __LINE__);
        return __LINE__;
    }
    const cfgjson_if *json = (const cfgjson_if *)find_interface(center, CFGJSON_GUID);
    if (json == NULL) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, __LINE__);
        return __LINE__;
    }
    cfgjson_config *handle = json->OpenConfig(SPND_CFG_FILE);
    if (handle == NULL) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, __LINE__);
        return __LINE__;
    }
    int ret = 0;
    // The failure is kept in ret instead of returned, because the open handle must still be
    // closed.
    if (get_spnd_para(json, handle, out) != 0) {
        ret = __LINE__;
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
    }
    // A failed close does not change the result, since out has its values by now.
    if (json->CloseConfig(handle) != 0) LogPrint("err: %s %d cfgjson_if->CloseConfig fail\n", __func__, __LINE__);
    return ret;
}
