/* Looking sections, keys and values up in the record list. */
#include "inirec_internal.h"

int GetSectionCnt(inirec_list *list) {
    inirec_item item;
    int count = 0;

    if (list == NULL) {
        LogPrint("Err: %s %d ", "GetSectionCnt", __LINE__);
        return 0;
    }
    for (DWORD at = 0; at < list->len; at = item.next) {
        if (__ReadItem(list, at, &item) != 0) break;
        if (item.type == INIREC_SECTION) count++;
    }
    return count;
}

int GetSectionByIndex(inirec_list *list, int index, char *name, int size) {
    inirec_item item;
    int seen = 0;

    if (list == NULL || name == NULL || size == 0 || index < 0) {
        LogPrint("Err: %s %d ", "GetSectionByIndex", __LINE__);
        return __LINE__;
    }
    for (DWORD at = 0; at < list->len; at = item.next) {
        if (__ReadItem(list, at, &item) != 0) return __LINE__;
        if (item.type != INIREC_SECTION) continue;
        if (seen++ == index) return __CopyOut(item.text, name, size, "GetSectionByIndex") == 0 ? 0 : __LINE__;
    }
    LogPrint("Err:%s %d index %d out of range", "GetSectionByIndex", __LINE__, index);
    return __LINE__;
}

int GetKeyCnt(inirec_list *list, const char *section) {
    inirec_item item;
    DWORD at;
    int count = 0;

    if (list == NULL || section == NULL) {
        LogPrint("Err: %s %d ", "GetKeyCnt", __LINE__);
        return 0;
    }
    if (__LocateSection(list, section, &at) != 0) {
        LogPrint("Err:%s %d __LocateSection %s", "GetKeyCnt", __LINE__, section);
        return 0;
    }
    for (; at < list->len; at = item.next) {
        if (__ReadItem(list, at, &item) != 0 || item.type == INIREC_SECTION) break;
        if (item.type == INIREC_KEY) count++;
    }
    return count;
}

int GetKeyByIndex(inirec_list *list, int index, const char *section, char *key, int size) {
    inirec_item item;
    DWORD at;
    int seen = 0;

    if (list == NULL || section == NULL || key == NULL || size == 0 || index < 0) {
        LogPrint("Err: %s %d ", "GetKeyByIndex", __LINE__);
        return __LINE__;
    }
    if (__LocateSection(list, section, &at) != 0) {
        LogPrint("Err:%s %d __LocateSection %s", "GetKeyByIndex", __LINE__, section);
        return __LINE__;
    }
    for (; at < list->len; at = item.next) {
        if (__ReadItem(list, at, &item) != 0) return __LINE__;
        if (item.type == INIREC_SECTION) {
            LogPrint("Err:%s %d out of section", "GetKeyByIndex", __LINE__);
            return __LINE__;
        }
        if (item.type == INIREC_KEY && seen++ == index)
            return __CopyOut(item.text, key, size, "GetKeyByIndex") == 0 ? 0 : __LINE__;
    }
    LogPrint("Err:%s %d index %d out of range", "GetKeyByIndex", __LINE__, index);
    return __LINE__;
}

int GetKeyStr(inirec_list *list, const char *section, const char *key, char *value, int size) {
    inirec_item item;
    DWORD at;

    if (list == NULL || section == NULL || key == NULL || value == NULL || size == 0) {
        LogPrint("Err: %s %d ", "GetKeyStr", __LINE__);
        return __LINE__;
    }
    if (__LocateSection(list, section, &at) != 0) {
        LogPrint("Err:%s %d __LocateSection %s", "GetKeyStr", __LINE__, section);
        return __LINE__;
    }
    for (; at < list->len; at = item.next) {
        if (__ReadItem(list, at, &item) != 0) return __LINE__;
        if (item.type == INIREC_SECTION) break;
        if (item.type == INIREC_KEY && strcmp(item.text, key) == 0) {
            inirec_item next;
            if (__ReadItem(list, item.next, &next) != 0 || next.type != INIREC_VALUE) {
                LogPrint("Err:%s %d no value for %s", "GetKeyStr", __LINE__, key);
                return __LINE__;
            }
            return __CopyOut(next.text, value, size, "GetKeyStr") == 0 ? 0 : __LINE__;
        }
    }
    LogPrint("Err:%s %d key %s not in section %s", "GetKeyStr", __LINE__, key, section);
    return __LINE__;
}

DWORD GetLength(inirec_list *list) {
    if (list == NULL) {
        LogPrint("Err: %s %d ", "GetLength", __LINE__);
        return 0;
    }
    return list->len;
}

int GetData(inirec_list *list, void *buffer, DWORD size) {
    if (list == NULL || buffer == NULL) {
        LogPrint("Err: %s %d ", "GetData", __LINE__);
        return __LINE__;
    }
    if (size < list->len) {
        LogPrint("Err: %s %d len(%d) too short !", "GetData", __LINE__, (int)size);
        return __LINE__;
    }
    memcpy(buffer, list->buf, list->len);
    return 0;
}
