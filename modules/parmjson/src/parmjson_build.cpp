/* Building parameter records from a JSON file through cfgjson.dll. */
#include "module_common.h"
#include "if_center.h"
#include "cfgjson_if.h"
#include "param_records.h"
#include "parmjson_internal.h"

#include <stdio.h>

/* Sections of one JSON parameter file. */
#define PARMJSON_MAX_SECTIONS 10

/* Appends the record of one section: keys "p0" .. "p<count-1>" read as numbers. */
static int BuildSection(const cfgjson_if *json, cfgjson_config *config, const char *section, unsigned char *buffer,
                        int buffer_len, int *offset) {
    UINT32 values[PARAM_MAX_VALUES];
    int count = 0;
    int ret;

    ret = json->GetSectionKeyCount(config, section, &count);
    if (ret != 0) {
        LogPrint("Err: %s %d ret %d\n", __FILE__, __LINE__, ret);
        return __LINE__;
    }
    if (count < 0 || count > PARAM_MAX_VALUES) {
        LogPrint("Err: %s %d ret %d\n", __FILE__, __LINE__, count);
        return __LINE__;
    }
    for (int j = 0; j < count; j++) {
        char key[16];
        snprintf(key, sizeof(key), "%s%d", "p", j);
        ret = json->GetKeyNumber(config, section, key, 0, &values[j]);
        if (ret != 0) {
            LogPrint("Err: %s %d ret %d\n", __FILE__, __LINE__, ret);
            return __LINE__;
        }
    }
    ret = param_append(buffer, buffer_len, offset, section, values, count);
    if (ret != 0) {
        LogPrint("Err: %s %d ret %d\n", __FILE__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}

int ParamParserToBuffer(const char *input, void *buffer, int buffer_len, int *data_len) {
    interface_entry entry;
    const cfgjson_if *json = NULL;
    cfgjson_config *config = NULL;
    char *names[PARMJSON_MAX_SECTIONS];
    int sections = 0;
    int offset = 0;
    int ret = 0;
    int step;

    memset(&entry, 0, sizeof(entry));
    if (input == NULL || buffer == NULL || data_len == NULL || buffer_len < 0) {
        LogPrint("Err: %s %d ret %d\n", __FILE__, __LINE__, __LINE__);
        return __LINE__;
    }
    json = (const cfgjson_if *)load_plugin(&entry, CFGJSON_DLL, CFGJSON_GUID);
    if (json == NULL) {
        LogPrint("Err: %s %d ret %d\n", __FILE__, __LINE__, __LINE__);
        ret = __LINE__;
        goto end;
    }
    memset(buffer, 0, (size_t)buffer_len);
    *data_len = 0;
    /* The input name is used as given: a relative name is relative to the current folder. */
    config = json->OpenConfig(input);
    if (config == NULL) {
        ret = __LINE__;
        LogPrint("Err: %s %d ret %d\n", __FILE__, __LINE__, ret);
        goto end;
    }
    step = json->GetSectionCount(config, &sections);
    if (step != 0 || sections < 0 || sections > PARMJSON_MAX_SECTIONS) {
        ret = __LINE__;
        LogPrint("Err: %s %d ret %d\n", __FILE__, __LINE__, step != 0 ? step : sections);
        goto end;
    }
    step = json->GetSectionName(config, names, sections);
    if (step != 0) {
        ret = __LINE__;
        LogPrint("Err: %s %d ret %d\n", __FILE__, __LINE__, step);
        goto end;
    }
    for (int i = 0; i < sections; i++) {
        ret = BuildSection(json, config, names[i], (unsigned char *)buffer, buffer_len, &offset);
        if (ret != 0) goto end;
    }
    *data_len = offset;
end:
    if (ret != 0) LogPrint("Err: %s %d ret = %d\n", __FILE__, __LINE__, ret);
    if (config != NULL) {
        step = json->CloseConfig(config);
        if (step != 0) {
            LogPrint("Err: %s %d ret %d\n", __FILE__, __LINE__, step);
            if (ret == 0) ret = __LINE__;
        }
    }
    /* The entry holds the module also when it did not answer the identifier. */
    if (entry.plug != NULL) {
        step = unload_plugin(&entry);
        if (step != 0) {
            LogPrint("Err: %s %d ret %d\n", __FILE__, __LINE__, step);
            if (ret == 0) ret = __LINE__;
        }
    }
    return ret;
}
