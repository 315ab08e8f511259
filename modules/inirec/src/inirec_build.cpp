/* Building the record list from an INI file through the INI configuration interface. */
#include "inirec_internal.h"

#include <stdlib.h>

inirec_list *Init(const char *path) {
    inirec_list *list;
    DWORD length;

    if (path == NULL || path[0] == '\0') {
        LogPrint("Err: %s %d ", "Init", __LINE__);
        return NULL;
    }
    if (IsFileExist(path) != 0) {
        LogPrint("Err: %s %d File not exist %s", "Init", __LINE__, path);
        return NULL;
    }
    length = GetFileLength(path);
    /* An empty file has nothing to list; a huge one would overflow the doubled size. */
    if (length == 0 || length > 0x3FFFFFF0u) {
        LogPrint("Err:%s %d", "__GetFileLength", __LINE__);
        return NULL;
    }
    list = (inirec_list *)__MemAlloc(sizeof(*list), "Init", __LINE__);
    if (list == NULL) {
        LogPrint("Err: %s %d ", "Init", __LINE__);
        return NULL;
    }
    if (CopyText(list->path, sizeof(list->path), path, "Init") != 0) {
        __MemFree(list, "Init", __LINE__);
        return NULL;
    }
    list->buf_len = (2 * length + 15) & ~15u;
    /* calloc, not __MemAlloc: the buffer may grow with realloc. */
    list->buf = (unsigned char *)calloc(list->buf_len, 1);
    if (list->buf == NULL) {
        LogPrint("Err: %s %d ", "Init", __LINE__);
        __MemFree(list, "Init", __LINE__);
        return NULL;
    }
    list->len = 0;
    return list;
}

int Exit(inirec_list *list) {
    if (list == NULL) {
        LogPrint("Err: %s %d ", "Exit", __LINE__);
        return __LINE__;
    }
    free(list->buf);
    __MemFree(list, "Exit", __LINE__);
    return 0;
}

/* Appends the keys and values of one section. */
static int TransSection(inirec_list *list, cfgini_config *config, const char *section) {
    const cfgini_if *ini = list->ini;
    cfgini_list *keys;
    int count = 0;
    int ret;

    ret = ini->GetSectionKeyCount(config, section, &count);
    if (ret != 0) {
        LogPrint("Err: %s %d GetSectionKeyCount ret=%d failed !", "FormatTrans", __LINE__, ret);
        return __LINE__;
    }
    if (count == 0) return 0;
    keys = ini->GetSectionFirstKey(config, section);
    if (keys == NULL) {
        LogPrint("Err: %s %d ", "FormatTrans", __LINE__);
        return __LINE__;
    }
    /* The count includes lines without '=', which the key list leaves out: the list may end
       first, and a NULL from the walk means it has freed itself. */
    for (int j = 0; j < count && keys != NULL; j++) {
        char key[CFGINI_TEXT_MAX] = {0};
        char value[CFGINI_TEXT_MAX] = {0};

        keys = ini->GetSectionNextKey(config, section, keys, key);
        if (keys == NULL) break;
        ret = ini->GetKeyString(config, section, key, value);
        if (ret != 0) {
            ini->FreeList(keys);
            return ret;
        }
        if (__ItemRecord(list, INIREC_KEY, key) != 0 || __ItemRecord(list, INIREC_VALUE, value) != 0) {
            ini->FreeList(keys);
            return __LINE__;
        }
    }
    if (keys != NULL) ini->FreeList(keys);
    return 0;
}

int FormatTrans(inirec_list *list, const cfgini_if *ini) {
    cfgini_config *config = NULL;
    cfgini_list *sections = NULL;
    int count = 0;
    int ret = 0;
    DWORD at;

    if (list == NULL || ini == NULL || list->buf == NULL) {
        LogPrint("Err: %s %d ", "FormatTrans", __LINE__);
        return __LINE__;
    }
    list->ini = ini;
    config = ini->OpenConfig(list->path);
    if (config == NULL) {
        LogPrint("Err: %s %d ", "FormatTrans", __LINE__);
        return __LINE__;
    }
    ret = ini->GetSectionCount(config, &count);
    if (ret != 0) {
        LogPrint("Err: %s %d GetSectionCount failed ! %d", "FormatTrans", __LINE__, ret);
        ret = __LINE__;
        goto end;
    }
    sections = ini->GetFirstSection(config);
    if (sections == NULL) {
        LogPrint("Err: %s %d GetFirstSection failed !", "FormatTrans", __LINE__);
        ret = __LINE__;
        goto end;
    }
    for (int i = 0; i < count && sections != NULL; i++) {
        char name[CFGINI_TEXT_MAX] = {0};

        sections = ini->GetNextSection(config, sections, name);
        if (sections == NULL) break;
        if (__ItemRecord(list, INIREC_SECTION, name) != 0) {
            ret = __LINE__;
            goto end;
        }
        ret = TransSection(list, config, name);
        if (ret != 0) goto end;
    }
end:
    if (sections != NULL) ini->FreeList(sections);
    ini->CloseConfig(config);
    if (ret != 0) return ret;
    /* A damaged buffer shows as a record of unknown type. */
    for (at = 0; at < list->len;) {
        inirec_item item;
        if (__ReadItem(list, at, &item) != 0) break;
        at = item.next;
    }
    return 0;
}
