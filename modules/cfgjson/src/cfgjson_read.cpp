/* Reading sections and values of an open JSON configuration. */
#include "cfgjson_internal.h"

// Answers queries from the tree that OpenConfig parsed, without going back to the file. Counts and
// names come from the members of the root object. Both value readers go through LookUp, which
// resolves section, array element and key to one JSON string, and then convert or copy that text.
// A failed call returns its non-zero source line.
int GetSectionCount(cfgjson_config *config, int *count) {
    if (config == NULL || count == NULL) {
        LogPrint("Err %s %d ret %d\n", "GetSectionCount", __LINE__, __LINE__);
        return __LINE__;
    }
    *count = cJSON_GetArraySize(config->root);
    return 0;
}

int GetSectionKeyCount(cfgjson_config *config, const char *section, int *count) {
    cJSON *item;

    if (config == NULL || section == NULL || count == NULL) {
        LogPrint("Err %s %d \n", "GetSectionKeyCount", __LINE__);
        return __LINE__;
    }
    // cJSON_GetObjectItem ignores letter case, so "Net" also finds "net", and the first match in
    // file order wins.
    item = cJSON_GetObjectItem(config->root, section);
    if (item == NULL) {
        LogPrint("Err %s %d \n", "GetSectionKeyCount", __LINE__);
        return __LINE__;
    }
    /* The keys of an object section, the elements of an array section. */
    *count = cJSON_GetArraySize(item);
    return 0;
}

// A count below the number of sections fills in just the first names; a larger one is refused, so
// no entry of names is left unset after success. The strings belong to the tree and must not be
// freed or changed.
int GetSectionName(cfgjson_config *config, char **names, int count) {
    cJSON *item;
    int i = 0;

    if (config == NULL || names == NULL || count < 0 || count > cJSON_GetArraySize(config->root)) {
        LogPrint("Err %s %d ret %d\n", "GetSectionName", __LINE__, __LINE__);
        return __LINE__;
    }
    for (item = config->root->child; item != NULL && i < count; item = item->next) names[i++] = item->string;
    return 0;
}

/* The string value of key in section (in the element index of an array section), or NULL. */
static const char *LookUp(cfgjson_config *config, const char *section, const char *key, int index,
                          const char *operation) {
    cJSON *item;
    cJSON *value;

    item = cJSON_GetObjectItem(config->root, section);
    if (item == NULL) return NULL;
    if (cJSON_IsArray(item)) {
        // index matters only for array sections and is ignored for an object. An index outside the
        // array gives NULL.
        item = cJSON_GetArrayItem(item, index);
        if (item == NULL) return NULL;
        if (cJSON_IsArray(item)) {
            LogPrint("Err  array only support one %s %d \n", operation, __LINE__);
            return NULL;
        }
    }
    if (!cJSON_IsObject(item)) return NULL;
    // A missing key gives NULL here, which cJSON_IsString answers with false.
    value = cJSON_GetObjectItem(item, key);
    /* Values are JSON strings; anything else has no text to read. */
    if (!cJSON_IsString(value) || value->valuestring == NULL) return NULL;
    return value->valuestring;
}

int GetKeyNumber(cfgjson_config *config, const char *section, const char *key, int index, UINT32 *value) {
    const char *text;
    int ret = 0;

    if (config == NULL || section == NULL || key == NULL || value == NULL) {
        ret = __LINE__;
        goto end;
    }
    text = LookUp(config, section, key, index, "GetKeyNumber");
    if (text == NULL) {
        ret = __LINE__;
        goto end;
    }
    // "0x1F" passes "1F" on to the hexadecimal conversion, "31" goes whole to the decimal one. An
    // empty string fails the first comparison, so text[1] is not read.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        *value = HexStrToInt(text + 2);
    else
        *value = DecStrToUL(text);
end:
    if (ret != 0) LogPrint("Err %s %d ret %d\n", "GetKeyNumber", __LINE__, ret);
    return ret;
}

int GetKeyString(cfgjson_config *config, const char *section, const char *key, int index, char *value) {
    const char *text;
    size_t length;
    int ret = 0;

    if (config == NULL || section == NULL || key == NULL || value == NULL) {
        ret = __LINE__;
        goto end;
    }
    text = LookUp(config, section, key, index, "GetKeyString");
    if (text == NULL) {
        ret = __LINE__;
        goto end;
    }
    /* Callers hand in buffers of CFGJSON_VALUE_MAX bytes; a longer value fails untouched. */
    length = strlen(text);
    // 259 characters plus the NUL just fill the 260 bytes; 260 characters fail.
    if (length >= CFGJSON_VALUE_MAX) {
        LogPrint("Err: %s %d value of %s longer than %d\n", "GetKeyString", __LINE__, key, CFGJSON_VALUE_MAX - 1);
        ret = __LINE__;
        goto end;
    }
    memcpy(value, text, length + 1);
end:
    if (ret != 0) LogPrint("Err %s %d ret %d\n", "GetKeyString", __LINE__, ret);
    return ret;
}
