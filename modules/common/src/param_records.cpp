/* Parameter records: the 16-byte header {name[12], padded_len, count} and count u32 values,
   back to back. */
#include "common_internal.h"
#include "param_records.h"

int param_append(unsigned char *buffer, int buffer_len, int *offset, const char *name, const UINT32 *values,
                 int count) {
    param_record header;

    if (buffer == NULL || offset == NULL || name == NULL || (values == NULL && count != 0)) {
        LogPrint("Err %s %d\n", "param_append", __LINE__);
        return __LINE__;
    }
    if (count < 0 || count > PARAM_MAX_VALUES) {
        LogPrint("Err %s %d count %d\n", "param_append", __LINE__, count);
        return __LINE__;
    }
    if (*offset < 0 || buffer_len - *offset < (int)sizeof(header) + PARAM_PADDED_LEN(count)) {
        LogPrint("Err %s %d no room for %s\n", "param_append", __LINE__, name);
        return __LINE__;
    }
    memset(&header, 0, sizeof(header));
    /* The stored name keeps its first 11 characters and a NUL. */
    strncpy(header.name, name, sizeof(header.name) - 1);
    header.padded_len = PARAM_PADDED_LEN(count);
    header.count = (UINT16)count;
    memcpy(buffer + *offset, &header, sizeof(header));
    if (count != 0) memcpy(buffer + *offset + sizeof(header), values, (size_t)count * 4);
    *offset += (int)sizeof(header) + header.padded_len;
    return 0;
}

int param_get_by_name(const char *name, const void *records, int records_len, void *out, int out_capacity,
                      int *record_len, int with_padding) {
    const unsigned char *set = (const unsigned char *)records;
    size_t name_len;
    int offset = 0;

    if (name == NULL || records == NULL || out == NULL || record_len == NULL || records_len < 0) return __LINE__;
    name_len = strlen(name);
    if (name_len >= PARAM_NAME_FIELD) return __LINE__;
    while (offset < records_len) {
        param_record header;
        int size;

        if (records_len - offset < (int)sizeof(header)) {
            LogPrint("Err %s %d damaged record at %d\n", "param_get_by_name", __LINE__, offset);
            return __LINE__;
        }
        memcpy(&header, set + offset, sizeof(header));
        if (records_len - offset < (int)sizeof(header) + header.padded_len ||
            (int)header.count * 4 > header.padded_len) {
            LogPrint("Err %s %d damaged record at %d\n", "param_get_by_name", __LINE__, offset);
            return __LINE__;
        }
        if (strnlen(header.name, sizeof(header.name)) == name_len && memcmp(header.name, name, name_len) == 0) {
            size = (int)sizeof(header) + (with_padding ? header.padded_len : header.count * 4);
            if (size > out_capacity) {
                LogPrint("Err %s %d record %s of %d bytes, room for %d\n", "param_get_by_name", __LINE__, name, size,
                         out_capacity);
                return __LINE__;
            }
            memcpy(out, set + offset, (size_t)size);
            *record_len = size;
            return 0;
        }
        offset += (int)sizeof(header) + header.padded_len;
    }
    return 0;
}
