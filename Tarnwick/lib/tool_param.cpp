/* The tool's name and version from "tools_cfg.json" (section "TOOLS"). Values are copied into the
   caller's fixed buffers with their bound. */
#include "tool_support.h"

#include <module_common.h>

#include <stdio.h>
#include <string.h>

// Reads texts and numbers from a JSON configuration through the function table the caller passes
// in. Each public function checks its pointers, opens the file, reads by section and key, and
// closes the handle whenever the open succeeded. A failure comes back as the source line of the
// check that noticed it, so callers can rely only on zero against non-zero.
#define TOOL_SECTION "TOOLS"

/* One string key, read into a buffer of the module's size and copied with the caller's bound. */
static int read_key(const cfgjson_if *cfg, cfgjson_config *handle, const char *section, const char *key,
                    char out[TOOL_TEXT_LEN]) {
    // The module gets a buffer of its own maximum value size plus one, not the caller's smaller or
    // larger one; the bound of out is applied only at the copy.
    char value[CFGJSON_VALUE_MAX + 1];
    int ret;

    memset(value, 0, sizeof value);
    ret = cfg->GetKeyString(handle, section, key, 0, value);
    if (ret != 0) return ret;
    // Forces an end on the text even if the module filled the whole buffer, because CopyText is
    // given it as a string.
    value[CFGJSON_VALUE_MAX] = '\0';
    if (CopyText(out, TOOL_TEXT_LEN, value, "read_key") != 0) return __LINE__;
    return 0;
}

int GetToolInfo(const cfgjson_if *cfg, const char *path, const char *section, const char *key,
                char out[TOOL_TEXT_LEN]) {
    cfgjson_config *handle = NULL;
    int ret = 0;

    if (cfg == NULL || path == NULL || section == NULL || key == NULL || out == NULL) {
        LogPrint("Err %s %d ret %d\n", "GetToolInfo", __LINE__, __LINE__);
        return __LINE__;
    }
    // Cleared only after the pointer checks, so a file that cannot be opened leaves an empty text,
    // while a rejected argument leaves out as it was.
    memset(out, 0, TOOL_TEXT_LEN);
    handle = cfg->OpenConfig(path);
    if (handle == NULL) {
        ret = __LINE__;
    } else if (read_key(cfg, handle, section, key, out) != 0) {
        ret = __LINE__;
    }
    if (ret != 0) LogPrint("Err %s %d ret %d\n", "GetToolInfo", __LINE__, ret);
    // The close is reached from the failed read as well. A failing close is logged but does not
    // change the result, since the value has already been copied.
    if (handle != NULL && cfg->CloseConfig(handle) != 0)
        LogPrint("err: %s %d cfgj_if->CloseConfig fail", "GetToolInfo", __LINE__);
    return ret;
}

int GetToolParam(const cfgjson_if *cfg, const char *path, char name[TOOL_TEXT_LEN], char ver[TOOL_TEXT_LEN]) {
    cfgjson_config *handle = NULL;
    int ret = 0;

    if (cfg == NULL || path == NULL || name == NULL || ver == NULL) {
        LogPrint("Err %s %d ret %d\n", "GetToolParam", __LINE__, __LINE__);
        return __LINE__;
    }
    memset(name, 0, TOOL_TEXT_LEN);
    memset(ver, 0, TOOL_TEXT_LEN);
    handle = cfg->OpenConfig(path);
    if (handle == NULL) {
        // The chain stops at the first failure: when "ver" cannot be read, name already holds its
        // text although the result is non-zero.
        ret = __LINE__;
    } else if (read_key(cfg, handle, TOOL_SECTION, "name", name) != 0) {
        ret = __LINE__;
    } else if (read_key(cfg, handle, TOOL_SECTION, "ver", ver) != 0) {
        ret = __LINE__;
    }
    if (ret != 0) LogPrint("Err %s %d ret %d\n", "GetToolParam", __LINE__, ret);
    if (handle != NULL && cfg->CloseConfig(handle) != 0)
        LogPrint("err: %s %d cfgj_if->CloseConfig fail", "GetToolParam", __LINE__);
    return ret;
}

int GetToolNumber(const cfgjson_if *cfg, const char *path, const char *key, UINT32 *value) {
    cfgjson_config *handle;
    UINT32 number = 0;
    int ret;

    if (cfg == NULL || path == NULL || key == NULL || value == NULL) {
        LogPrint("Err %s %d\n", "GetToolNumber", __LINE__);
        return __LINE__;
    }
    handle = cfg->OpenConfig(path);
    if (handle == NULL) return __LINE__;
    ret = cfg->GetKeyNumber(handle, TOOL_SECTION, key, 0, &number);
    // Written only on success, so a caller can store a default in *value beforehand and ignore a
    // missing key.
    if (ret == 0) *value = number;
    if (cfg->CloseConfig(handle) != 0) LogPrint("err: %s %d cfgj_if->CloseConfig fail", "GetToolNumber", __LINE__);
    return ret == 0 ? 0 : __LINE__;
}
