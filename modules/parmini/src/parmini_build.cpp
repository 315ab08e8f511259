/* Building parameter records from an INI file through cfgini.dll. */
#include "module_common.h"
#include "plugin.h"
#include "cfgini_if.h"
#include "param_records.h"
#include "parmini_internal.h"

#include <stdio.h>

/* Appends the record of section "section<index>": its "name", "cnt" and "p0" .. "p<cnt-1>". */
static int BuildSection(const cfgini_if *ini, cfgini_config *config, int index, unsigned char *buffer, int buffer_len,
                        int *offset) {
    UINT32 values[PARAM_MAX_VALUES];
    char section[32];
    char name[CFGINI_TEXT_MAX] = {0};
    int count = 0;
    int ret;

    snprintf(section, sizeof(section), "%s%d", "section", index);
    ret = ini->GetKeyString(config, section, "name", name);
    if (ret != 0) return ret;
    ret = ini->GetKeyNumber(config, section, "cnt", &count);
    if (ret != 0) return ret;
    if (count < 0 || count > PARAM_MAX_VALUES) {
        LogPrint("Err: %s %d cnt %d\n", "BuildSection", __LINE__, count);
        return __LINE__;
    }
    for (int j = 0; j < count; j++) {
        char key[16];
        char text[CFGINI_TEXT_MAX];
        int value = 0;

        snprintf(key, sizeof(key), "%s%d", "p", j);
        /* Each value must read both as a number and as text. */
        ret = ini->GetKeyNumber(config, section, key, &value);
        if (ret != 0) return ret;
        ret = ini->GetKeyString(config, section, key, text);
        if (ret != 0) return ret;
        values[j] = (UINT32)value;
    }
    return param_append(buffer, buffer_len, offset, name, values, count);
}

int ParamParserToBuffer(const char *input, void *buffer, int buffer_len, int *data_len) {
    CPlugIn plugin;
    const cfgini_if *ini;
    cfgini_config *config;
    char path[MAX_PATH];
    int total = 0;
    int sections = 0;
    int offset = 0;
    int ret = 0;

    if (input == NULL || buffer == NULL || data_len == NULL || buffer_len < 0) {
        LogPrint("Err: %s %d\n", "ParamParserToBuffer", __LINE__);
        return __LINE__;
    }
    ini = (const cfgini_if *)GetIF(&plugin, CFGINI_DLL, CFGINI_GUID);
    if (ini == NULL) {
        LogPrint("Err: %s %d\n", "ParamParserToBuffer", __LINE__);
        return __LINE__;
    }
    memset(buffer, 0, (size_t)buffer_len);
    *data_len = 0;
    if (ProgramFilePath(input, path) != 0) {
        LogPrint("Err: %s %d\n", "ParamParserToBuffer", __LINE__);
        return __LINE__;
    }
    config = ini->OpenConfig(path);
    if (config == NULL) {
        LogPrint("Err: %s %d\n", "ParamParserToBuffer", __LINE__);
        return __LINE__;
    }
    ret = ini->GetSectionCount(config, &total);
    if (ret == 0) ret = ini->GetKeyNumber(config, "head", "section_cnt", &sections);
    /* "head" and one section per record, nothing else. */
    if (ret == 0 && sections + 1 != total) {
        LogPrint("Err: %s %d section_cnt %d, sections %d\n", "ParamParserToBuffer", __LINE__, sections, total);
        ret = __LINE__;
    }
    for (int i = 0; ret == 0 && i < sections; i++)
        ret = BuildSection(ini, config, i, (unsigned char *)buffer, buffer_len, &offset);
    if (ret == 0) *data_len = offset;
    ini->CloseConfig(config);
    if (ret != 0) LogPrint("Err: ret = %d\n", ret);
    return ret;
}
