/* Protective MBR in front of the GPT. */
#include "gpt.h"

#include <module_common.h>

#include <string.h>

namespace {

const size_t kPartitionTable = 446;
const uint8_t kProtectiveType = 0xEE;

}  // namespace

int legacy_mbr_init(void *buffer) {
    if (buffer == NULL) {
        LogPrint("err: %s %d ret %d", __func__, __LINE__, __LINE__);
        return __LINE__;
    }
    uint8_t *mbr = static_cast<uint8_t *>(buffer);
    memset(mbr, 0, MBR_SIZE);
    /* One record over the whole storage from LBA 1; 0xFFFFFFFF whatever the size, the status
     byte and both CHS fields 0. */
    mbr_partition_record rec;
    memset(&rec, 0, sizeof(rec));
    rec.type = kProtectiveType;
    rec.first_lba = 1;
    rec.sector_count = 0xFFFFFFFFu;
    memcpy(mbr + kPartitionTable, &rec, sizeof(rec));
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    return 0;
}
