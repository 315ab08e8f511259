/* The record buffer: appending and reading typed text records. */
#include "inirec_internal.h"

#include <stdlib.h>

static int IsKnownType(DWORD type) {
    return type == INIREC_SECTION || type == INIREC_KEY || type == INIREC_VALUE;
}

/* Grows the buffer to hold at least need bytes; the new part is zero-filled. */
static int GrowBuffer(inirec_list *list, DWORD need) {
    DWORD size = list->buf_len;
    unsigned char *grown;

    while (size < need) {
        if (size > 0x7FFFFFFFu) {
            LogPrint("Err:%s %d", "GrowBuffer", __LINE__);
            return __LINE__;
        }
        size = size != 0 ? size * 2 : 256;
    }
    grown = (unsigned char *)realloc(list->buf, size);
    if (grown == NULL) {
        LogPrint("Err:%s %d", "GrowBuffer", __LINE__);
        return __LINE__;
    }
    memset(grown + list->buf_len, 0, size - list->buf_len);
    list->buf = grown;
    list->buf_len = size;
    return 0;
}

int __ItemRecord(inirec_list *list, DWORD type, const char *text) {
    IniItem_t header;
    size_t length;
    size_t need;

    if (list == NULL || text == NULL || list->buf == NULL) {
        LogPrint("Err: %s %d ", "__ItemRecord", __LINE__);
        return __LINE__;
    }
    if (!IsKnownType(type)) {
        LogPrint("Err:%s %d invalid type %d", "__ItemRecord", __LINE__, (int)type);
        return __LINE__;
    }
    length = strlen(text);
    need = (size_t)list->len + sizeof(header) + length + 1;
    if (need > 0xFFFFFFFFu) {
        LogPrint("Err:%s %d", "__ItemRecord", __LINE__);
        return __LINE__;
    }
    /* Many short lines can need more than twice the file's size. */
    if (need > list->buf_len && GrowBuffer(list, (DWORD)need) != 0) return __LINE__;
    header.type = type;
    header.length = (UINT32)length;
    memcpy(list->buf + list->len, &header, sizeof(header));
    memcpy(list->buf + list->len + sizeof(header), text, length + 1);
    list->len = (DWORD)need;
    return 0;
}

int __ReadItem(const inirec_list *list, DWORD offset, inirec_item *item) {
    IniItem_t header;

    if ((size_t)offset + sizeof(header) > list->len) {
        LogPrint("Err:%s %d invalid type %d", "__ReadItem", __LINE__, -1);
        return __LINE__;
    }
    memcpy(&header, list->buf + offset, sizeof(header));
    if (!IsKnownType(header.type)) {
        LogPrint("Err:%s %d invalid type %d", "__ReadItem", __LINE__, (int)header.type);
        return __LINE__;
    }
    /* The text and its NUL must lie inside the records. */
    if ((size_t)offset + sizeof(header) + header.length + 1 > list->len ||
        list->buf[offset + sizeof(header) + header.length] != '\0') {
        LogPrint("Err:%s %d invalid type %d", "__ReadItem", __LINE__, (int)header.type);
        return __LINE__;
    }
    item->type = header.type;
    item->length = header.length;
    item->text = (const char *)list->buf + offset + sizeof(header);
    item->next = offset + (DWORD)sizeof(header) + header.length + 1;
    return 0;
}

int __LocateSection(const inirec_list *list, const char *name, DWORD *offset) {
    DWORD at = 0;
    inirec_item item;

    while (at < list->len) {
        if (__ReadItem(list, at, &item) != 0) return __LINE__;
        if (item.type == INIREC_SECTION && strcmp(item.text, name) == 0) {
            *offset = item.next;
            return 0;
        }
        at = item.next;
    }
    return __LINE__;
}

int __CopyOut(const char *text, char *out, int size, const char *caller) {
    size_t length = strlen(text);

    if (size <= 0 || length >= (size_t)size) {
        LogPrint("Err: %s %d text of %u bytes, room for %d ", caller, __LINE__, (unsigned)length, size);
        return __LINE__;
    }
    memcpy(out, text, length + 1);
    return 0;
}
