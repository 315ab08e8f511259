/* GPT partition entries: GUID filler, name copy and the entry builder. */
#include "gpt.h"

#include <module_common.h>

#include <string.h>

namespace {

/* EBD0A0A2-B9E5-4433-87C0-68B6B72699C7: basic data, the type of every entry. */
const uint8_t kBasicDataTail[8] = {0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};

/* Attribute bits the builder clears: bit 0 (required partition) and the type-specific 48-63. */
const uint64_t kClearedAttributes = 0xFFFF000000000001ull;

}  // namespace

GUID *gpt_guid_init(GUID *out, uint32_t first, uint16_t second, uint16_t third, const uint8_t bytes[8]) {
    if (out == NULL || bytes == NULL) return out;
    /* Field by field, each little-endian in memory, as the GPT stores GUIDs. */
    out->Data1 = first;
    out->Data2 = second;
    out->Data3 = third;
    memcpy(out->Data4, bytes, sizeof(out->Data4));
    return out;
}

void gpt_name_to_utf16(void *dst, const char *name) {
    uint8_t *out = static_cast<uint8_t *>(dst);
    if (out == NULL || name == NULL) return;
    size_t i = 0;
    for (; name[i] != '\0' && i < GPT_NAME_CHARS - 1; i++) {
        out[2 * i] = static_cast<uint8_t>(name[i]);
        out[2 * i + 1] = 0;
    }
    out[2 * i] = 0;
    out[2 * i + 1] = 0;
}

int gpt_entry_set(void *entry, uint32_t index, uint64_t start, uint64_t count, const char *name) {
    int ret = 0;
    if (entry == NULL) {
        LogPrint("gpt_entry_buf %x", 0u);
        ret = __LINE__;
    } else if (name == NULL || strlen(name) > GPT_NAME_CHARS - 1) {
        ret = __LINE__;
    }
    if (ret != 0) {
        LogPrint("err: %s %d ret %d", __func__, __LINE__, ret);
        return ret;
    }
    /* The caller zeroed the entry; fields the builder does not own keep what is there. */
    gpt_entry e;
    memcpy(&e, entry, sizeof(e));
    gpt_guid_init(&e.type_guid, 0xEBD0A0A2u, 0xB9E5, 0x4433, kBasicDataTail);
    uint8_t unique[sizeof(GUID)];
    memcpy(unique, &e.unique_guid, sizeof(unique));
    unique[index % 16] = static_cast<uint8_t>(index + 1);
    memcpy(&e.unique_guid, unique, sizeof(unique));
    e.first_lba = start;
    e.last_lba = start + count - 1;
    e.attributes &= ~kClearedAttributes;
    gpt_name_to_utf16(e.name, name);
    memcpy(entry, &e, sizeof(e));
    return 0;
}
