// The engine's partition table "IMBR": reading a table file with its copies, and walks over the
// entries in use.
#include "imbr_record.h"

#include <module_common.h>

#include <stdio.h>

/* A table file holds at most four 512-byte or two 1024-byte copies. */
#define IMBR_FILE_MAX 2048

// Turns the bytes of a partition table file into one checked record and answers questions about
// its entries. pom_get_imbr_para reads the file into a buffer for imbr_parse, which tries one copy
// after another until imbr_check_copy accepts one. The walks get_imbr_part_count and
// get_nftl_start reach entries through imbr_partition and stop at the first one whose in_use is 0.
// They check neither magic nor CRC, so the record must come from a successful parse.
int imbr_entry_count(const burn_imbr_record *record) {
    return record != NULL && record->ext_flag == 1 ? IMBR_ENTRIES_EXTENDED : IMBR_ENTRIES;
}

// Index 14 is the last of part and index 15 is ext_part[0]; the 20 reserved bytes between the
// arrays keep one pointer from running through both.
const burn_imbr_partition *imbr_partition(const burn_imbr_record *record, int index) {
    if (record == NULL || index < 0 || index >= imbr_entry_count(record)) return NULL;
    return index < IMBR_ENTRIES ? &record->part[index] : &record->ext_part[index - IMBR_ENTRIES];
}

// A name may fill all 11 bytes, so the cleared twelfth byte of out is what ends the text. A NULL
// part gives an empty text.
void imbr_partition_name(const burn_imbr_partition *part, char out[12]) {
    memset(out, 0, 12);
    if (part != NULL) memcpy(out, part->name, sizeof part->name);
}

static int imbr_crc(const crcsum_if *crcsum, const uint8_t *data, uint32_t length, uint32_t *crc) {
    crc32_handle *handle = crcsum->CRC32_init();
    if (handle == NULL) return __LINE__;
    int ret = crcsum->CRC32_cal(handle, data, length);
    if (ret == 0) ret = crcsum->CRC32_get(handle, crc);
    // The handle is released after a failed calculation as well; *crc counts only when the result
    // is 0.
    crcsum->CRC32_uninit(handle);
    return ret == 0 ? 0 : __LINE__;
}

// Magic, extension flag and CRC of one copy of copy_len bytes in out.
static int imbr_check_copy(const crcsum_if *crcsum, const burn_imbr_record *out, uint8_t ext_flag, uint32_t copy_len) {
    if (memcmp(out->magic, IMBR_MAGIC, 4) != 0) {
        char magic[5] = {0};
        memcpy(magic, out->magic, 4);
        LogPrint("err: %s %d err magic %s\n", __func__, __LINE__, magic);
        return __LINE__;
    }
    // Copy length and copy count were chosen from the first copy's flag, so a later copy with
    // another flag cannot be measured by them.
    if (out->ext_flag != ext_flag) {
        LogPrint("err: %s %d ext_iMBR_flag = %d\n", __func__, __LINE__, out->ext_flag);
        return __LINE__;
    }
    uint32_t crc = 0;
    // The sum starts behind the CRC field itself: 508 bytes for a 512-byte copy, 1020 for a
    // 1024-byte one.
    if (imbr_crc(crcsum, (const uint8_t *)out + 4, copy_len - 4, &crc) != 0) return __LINE__;
    if (crc != out->crc) return __LINE__;
    return 0;
}

int imbr_parse(const crcsum_if *crcsum, const uint8_t *data, size_t length, burn_imbr_record *out) {
    if (crcsum == NULL || data == NULL || out == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    memset(out, 0, sizeof *out);
    if (length < IMBR_RECORD_SIZE) {
        LogPrint("err: %s %d short table %u\n", __func__, __LINE__, (unsigned)length);
        return __LINE__;
    }
    memcpy(out, data, IMBR_RECORD_SIZE);
    // The flag that decides the layout is read from this first copy, so a wrong magic here ends
    // the parse before a later copy is tried.
    if (memcmp(out->magic, IMBR_MAGIC, 4) != 0) {
        char magic[5] = {0};
        memcpy(magic, out->magic, 4);
        LogPrint("err: %s %d err magic %s\n", __func__, __LINE__, magic);
        return __LINE__;
    }
    uint32_t copy_len;
    int copies;
    if (out->ext_flag == 0) {
        copy_len = 512;
        copies = 4;
    } else if (out->ext_flag == 1) {
        copy_len = 1024;
        copies = 2;
    } else {
        LogPrint("ERR: ext_iMBR_flag = %d\n", out->ext_flag);
        return __LINE__;
    }
    LogPrint("INFO: ext_iMBR_flag = %d\n", out->ext_flag);
    const uint8_t ext_flag = out->ext_flag;
    int first = imbr_check_copy(crcsum, out, ext_flag, copy_len);
    // With 512-byte copies, out then still holds the second copy in its upper half;
    // imbr_entry_count keeps walks out of it.
    if (first == 0) return 0;
    LogPrint("err: first imbr err try next ret %d\n", first);
    // Every further copy, each read into a cleared record and bounded by the table's bytes.
    for (int i = 1; i < copies; ++i) {
        size_t at = (size_t)i * copy_len;
        // With 1024 bytes of 512-byte copies, i = 2 gives at = 1024 and available = 0: nothing is
        // copied and the cleared record fails the magic check.
        size_t available = at < length ? length - at : 0;
        size_t take = available < copy_len ? available : copy_len;
        memset(out, 0, sizeof *out);
        memcpy(out, data + at, take);
        if (take != copy_len) LogPrint("err: read_len != bufflen i =%d \n", i);
        if (imbr_check_copy(crcsum, out, ext_flag, copy_len) == 0) return 0;
    }
    return first;
}

int pom_get_imbr_para(const crcsum_if *crcsum, const char *path, burn_imbr_record *out) {
    if (crcsum == NULL || path == NULL || out == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    FILE *file = fopen(path, "rb");
    if (file == NULL) {
        LogPrint("err: %s %d open %s\n", __func__, __LINE__, path);
        return __LINE__;
    }
    uint8_t *data = (uint8_t *)__MemAlloc(IMBR_FILE_MAX);
    // Stands as the result when the buffer cannot be allocated.
    int ret = __LINE__;
    if (data != NULL) {
        size_t length = fread(data, 1, IMBR_FILE_MAX, file);
        ret = imbr_parse(crcsum, data, length, out);
        __MemFree(data);
    }
    if (fclose(file) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        if (ret == 0) ret = __LINE__;
    }
    return ret;
}

int get_imbr_part_count(const burn_imbr_record *record, uint32_t *count) {
    if (record == NULL || count == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    for (int i = 0; i < imbr_entry_count(record); ++i) {
        if (imbr_partition(record, i)->in_use == 0) break;
        ++*count;
    }
    return 0;
}

int get_nftl_start(const burn_imbr_record *record, uint32_t *start) {
    if (record == NULL || start == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    bool has_nftl = false;
    bool has_raw = false;
    uint32_t raw_end = 0;
    for (int i = 0; i < imbr_entry_count(record); ++i) {
        const burn_imbr_partition *part = imbr_partition(record, i);
        if (part->in_use == 0) break;
        // Flags 0x0A, for example, give (0x0A >> 2) & 7 = 2, a translation-layer partition.
        uint32_t kind = IMBR_KIND(part->flags);
        if (kind == IMBR_KIND_NFTL) {
            has_nftl = true;
        } else if (kind == 1 || kind == 3 || kind == 4) {
            has_raw = true;
            // Each raw entry overwrites the one before, so table order decides, not the highest
            // end. Start 2048 with length 4096 gives 6144.
            raw_end = part->start + part->length;
        }
    }
    // With a translation-layer partition but no raw one, *start keeps the caller's value, so it
    // must be set beforehand.
    if (!has_nftl)
        *start = 0;
    else if (has_raw)
        *start = raw_end;
    return 0;
}
