/* GPT header builders and the CRC and backup steps of the assembly. */
#include "gpt.h"

#include "crc_engine.h"

#include <module_common.h>

#include <string.h>

namespace {

/* C12A7328-F81F-11D2-BA4B-00A0C93EC93B: the EFI system partition type, written as every
   header's disk GUID. */
const uint8_t kDiskGuidTail[8] = {0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};

void fill_header(gpt_header *h, uint64_t backup_lba) {
    memset(h, 0, sizeof(*h));
    memcpy(h->signature, GPT_SIGNATURE, sizeof(h->signature));
    h->revision = GPT_REVISION;
    h->header_size = GPT_HEADER_SIZE;
    h->current_lba = 1;
    h->backup_lba = backup_lba;
    gpt_guid_init(&h->disk_guid, 0xC12A7328u, 0xF81F, 0x11D2, kDiskGuidTail);
    h->entry_lba = GPT_ENTRY_LBA;
    h->entry_count = GPT_ENTRY_COUNT;
    h->entry_size = GPT_ENTRY_SIZE;
}

/* Both CRCs of a header held in h, the entries at entries. */
int seal(gpt_header *h, const void *entries) {
    uint64_t entries_len = static_cast<uint64_t>(h->entry_count) * h->entry_size;
    if (h->header_size != GPT_HEADER_SIZE || entries_len > GPT_SPND_IMAGE_SIZE) return __LINE__;
    h->entries_crc32 = crc32_buf(entries, static_cast<uint32_t>(entries_len));
    h->header_crc32 = 0;
    h->header_crc32 = crc32_buf(h, GPT_HEADER_SIZE);
    return 0;
}

}  // namespace

int gpt_header_init(void *header, uint32_t total_sectors, uint32_t clear_len) {
    int ret = 0;
    if (header == NULL) {
        ret = __LINE__;
    } else if (total_sectors == 0) {
        /* The backup LBA is the last sector; a storage without sectors has none. */
        ret = __LINE__;
    }
    if (ret != 0) {
        LogPrint("err: %s %d ret %d", __func__, __LINE__, ret);
        return ret;
    }
    memset(header, 0, clear_len);
    gpt_header h;
    fill_header(&h, static_cast<uint64_t>(total_sectors) - 1);
    memcpy(header, &h, sizeof(h));
    return 0;
}

int gpt_header_init_for_spnd(void *header, uint32_t sector_size) {
    int ret = 0;
    if (header == NULL) {
        ret = __LINE__;
    } else if (sector_size < GPT_HEADER_SIZE || sector_size > GPT_SPND_IMAGE_SIZE) {
        /* The backup LBA divides by the sector size, and the header must fit one sector. */
        ret = __LINE__;
    }
    if (ret != 0) {
        LogPrint("err: %s %d ret %d", __func__, __LINE__, ret);
        return ret;
    }
    memset(header, 0, sector_size);
    /* With 4096-byte sectors the 16 KB image has no room for a backup; the field keeps 2. */
    uint64_t backup = sector_size == 4096 ? 2 : GPT_SPND_IMAGE_SIZE / sector_size - 1;
    gpt_header h;
    fill_header(&h, backup);
    memcpy(header, &h, sizeof(h));
    return 0;
}

int gpt_header_set_crc(void *header, const void *entries) {
    int ret = 0;
    gpt_header h;
    if (header == NULL || entries == NULL) {
        ret = __LINE__;
    } else {
        memcpy(&h, header, sizeof(h));
        ret = seal(&h, entries);
        if (ret == 0) memcpy(header, &h, sizeof(h));
    }
    if (ret != 0) LogPrint("err: %s %d ret %d", __func__, __LINE__, ret);
    return ret;
}

int gpt_header_make_backup(const void *primary, void *backup, uint64_t entry_lba, const void *entries) {
    int ret = 0;
    gpt_header h;
    if (primary == NULL || backup == NULL || entries == NULL) {
        ret = __LINE__;
    } else {
        memcpy(&h, primary, sizeof(h));
        uint64_t current = h.current_lba;
        h.current_lba = h.backup_lba;
        h.backup_lba = current;
        h.entry_lba = entry_lba;
        ret = seal(&h, entries);
        if (ret == 0) memcpy(backup, &h, sizeof(h));
    }
    if (ret != 0) LogPrint("err: %s %d ret %d", __func__, __LINE__, ret);
    return ret;
}
