/* The iMBR image builder: reads the partition list of an INI file through the INI record list
   module and writes four copies of the partition sector, each with its own copy index and CRC. */
#include "imbrgen_if.h"

#include <cfgini_if.h>
#include <inirec_if.h>

#include <module_common.h>

#include <stdio.h>

#define TEXT_FIELD 260

/* Members in this order. */
struct imbr_handle {
    const struct cfgini_if *cfgini;
    const inirec_if *inirec;
    const crcsum_if *crcsum;
    char ini_path[TEXT_FIELD];
    char mbr_path[TEXT_FIELD];
    uint32_t count;
    imbr_partition partition[IMBR_MAX_PARTITIONS];
};

#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(struct imbr_handle) == 1016 && offsetof(struct imbr_handle, ini_path) == 12 &&
                  offsetof(struct imbr_handle, mbr_path) == 272 && offsetof(struct imbr_handle, count) == 532 &&
                  offsetof(struct imbr_handle, partition) == 536,
              "iMBR handle: three tables, two paths, count, 15 records");
#endif

static imbr_handle *mbr_init(const struct cfgini_if *cfgini, const struct inirec_if *inirec, const crcsum_if *crcsum) {
    imbr_handle *handle;

    if (cfgini == NULL || inirec == NULL || crcsum == NULL) {
        LogPrint("Err: %s %d", "mbr_init", __LINE__);
        return NULL;
    }
    handle = (imbr_handle *)__MemAlloc(sizeof(*handle), "mbr_init", __LINE__);
    if (handle == NULL) {
        LogPrint("Err: %s %d", "mbr_init", __LINE__);
        return NULL;
    }
    handle->cfgini = cfgini;
    handle->inirec = inirec;
    handle->crcsum = crcsum;
    return handle;
}

static int copy_path(char *field, const char *path) {
    size_t length = strlen(path);

    if (length >= TEXT_FIELD) return -1;
    memcpy(field, path, length + 1);
    return 0;
}

/* Reads the six keys of one partition section. */
static int read_partition(const inirec_if *inirec, inirec_list *list, const char *section, imbr_partition *out) {
    static const char *const number_keys[5] = {"addr_hi", "addr_lo", "len_hi", "len_lo", "attr"};
    uint32_t *numbers[5];
    char value[TEXT_FIELD];
    int i;

    numbers[0] = &out->addr_hi;
    numbers[1] = &out->addr_lo;
    numbers[2] = &out->len_hi;
    numbers[3] = &out->len_lo;
    numbers[4] = &out->attr;
    for (i = 0; i < 5; i++) {
        memset(value, 0, sizeof(value));
        if (inirec->GetKeyStr(list, section, number_keys[i], value, TEXT_FIELD) != 0) {
            LogPrint("Err: %s %d %s missing in %s", "mbr_parse", __LINE__, number_keys[i], section);
            return __LINE__;
        }
        value[TEXT_FIELD - 1] = '\0';
        /* Hexadecimal with or without "0x"; the conversion stops at the first other character,
           and a value past 32 bits saturates at 0xFFFFFFFF as the platform's conversion does. */
        *numbers[i] = HexStrToUL(value);
    }
    memset(value, 0, sizeof(value));
    if (inirec->GetKeyStr(list, section, "name", value, TEXT_FIELD) != 0) {
        LogPrint("Err: %s %d name missing in %s", "mbr_parse", __LINE__, section);
        return __LINE__;
    }
    value[TEXT_FIELD - 1] = '\0';
    if (strlen(value) >= IMBR_NAME_FIELD) {
        LogPrint("Err: %s %d name %s longer than %d", "mbr_parse", __LINE__, value, IMBR_NAME_FIELD - 1);
        return __LINE__;
    }
    memset(out->name, 0, sizeof(out->name));
    memcpy(out->name, value, strlen(value));
    return 0;
}

static int mbr_parse(imbr_handle *handle, const char *ini_path) {
    const inirec_if *inirec;
    imbr_partition parsed[IMBR_MAX_PARTITIONS];
    char name[TEXT_FIELD];
    inirec_list *list = NULL;
    FILE *probe;
    int sections;
    int counted = 0;
    ULONG count;
    int ret = 0;
    int i;

    if (handle == NULL || ini_path == NULL) {
        LogPrint("Err: %s %d", "mbr_parse", __LINE__);
        return __LINE__;
    }
    inirec = handle->inirec;
    LogPrint("ini_path=%s ", ini_path);
    probe = fopen(ini_path, "r");
    if (probe == NULL) {
        LogPrint("Err: %s %d file %s NOT exist", "mbr_parse", __LINE__, ini_path);
        return __LINE__;
    }
    fclose(probe);
    if (copy_path(handle->ini_path, ini_path) != 0) {
        LogPrint("Err: %s %d path too long", "mbr_parse", __LINE__);
        return __LINE__;
    }
    list = inirec->Init(ini_path);
    if (list == NULL) {
        LogPrint("Err: %s %d", "mbr_parse", __LINE__);
        return __LINE__;
    }
    if (inirec->FormatTrans(list, handle->cfgini) != 0) {
        LogPrint("Err: %s %d", "mbr_parse", __LINE__);
        ret = __LINE__;
        goto end;
    }
    sections = inirec->GetSectionCnt(list);
    for (i = 0; i < sections; i++) {
        memset(name, 0, sizeof(name));
        if (inirec->GetSectionByIndex(list, i, name, TEXT_FIELD) != 0) continue;
        name[TEXT_FIELD - 1] = '\0';
        if (strcmp(name, "iMBR") != 0 && strstr(name, "partition") != NULL) counted++;
    }
    memset(name, 0, sizeof(name));
    if (inirec->GetKeyStr(list, "iMBR", "count", name, TEXT_FIELD) != 0) {
        LogPrint("Err: %s %d iMBR count missing", "mbr_parse", __LINE__);
        ret = __LINE__;
        goto end;
    }
    name[TEXT_FIELD - 1] = '\0';
    count = DecStrToUL(name);
    if (count != (ULONG)counted) {
        LogPrint("Err: %s %d partition_cnt=%d != %d", "mbr_parse", __LINE__, counted, (int)count);
        ret = __LINE__;
        goto end;
    }
    /* A sector holds 15 records. */
    if (count > IMBR_MAX_PARTITIONS) {
        LogPrint("Err: %s %d partition_cnt=%d > %d", "mbr_parse", __LINE__, (int)count, IMBR_MAX_PARTITIONS);
        ret = __LINE__;
        goto end;
    }
    memset(parsed, 0, sizeof(parsed));
    for (i = 0; i < (int)count; i++) {
        char section[32];
        snprintf(section, sizeof(section), "partition%d", i);
        if (read_partition(inirec, list, section, &parsed[i]) != 0) {
            ret = __LINE__;
            goto end;
        }
    }
    handle->count = (uint32_t)count;
    memcpy(handle->partition, parsed, sizeof(parsed));

end:
    inirec->Exit(list);
    return ret;
}

static int mbr_write(imbr_handle *handle, const char *mbr_path) {
    imbr_sector sectors[IMBR_COPIES];
    FILE *file;
    int copy;

    if (handle == NULL || mbr_path == NULL) {
        LogPrint("Err: %s %d", "mbr_write", __LINE__);
        return __LINE__;
    }
    if (copy_path(handle->mbr_path, mbr_path) != 0) {
        LogPrint("Err: %s %d path too long", "mbr_write", __LINE__);
        return __LINE__;
    }
    LogPrint("mbr_path=%s ", mbr_path);
    memset(sectors, 0, sizeof(sectors));
    for (copy = 0; copy < IMBR_COPIES; copy++) {
        imbr_sector *sector = &sectors[copy];
        crc32_handle *crc;

        memcpy(sector->signature, "iMBR", 4);
        sector->copy_index = (uint8_t)copy;
        sector->count = (uint16_t)handle->count;
        memcpy(sector->partition, handle->partition, sizeof(imbr_partition) * handle->count);
        crc = handle->crcsum->CRC32_init();
        if (crc == NULL) {
            LogPrint("Err: %s %d", "mbr_write", __LINE__);
            return __LINE__;
        }
        if (handle->crcsum->CRC32_cal(crc, (const uint8_t *)sector + 4, IMBR_SECTOR_SIZE - 4) != 0 ||
            handle->crcsum->CRC32_get(crc, &sector->crc) != 0) {
            handle->crcsum->CRC32_uninit(crc);
            LogPrint("Err: %s %d", "mbr_write", __LINE__);
            return __LINE__;
        }
        handle->crcsum->CRC32_uninit(crc);
    }
    file = fopen(mbr_path, "wb");
    if (file == NULL) {
        LogPrint("Err: %s %d", "imbr.c", __LINE__);
        return __LINE__;
    }
    if (fwrite(sectors, 1, sizeof(sectors), file) != sizeof(sectors)) {
        fclose(file);
        LogPrint("Err: %s %d write failed", "imbr.c", __LINE__);
        return __LINE__;
    }
    if (fclose(file) != 0) {
        LogPrint("Err: %s %d close failed", "imbr.c", __LINE__);
        return __LINE__;
    }
    return 0;
}

static int mbr_uninit(imbr_handle *handle) {
    if (handle == NULL) {
        LogPrint("Err: %s %d", "mbr_uninit", __LINE__);
        return __LINE__;
    }
    __MemFree(handle, "mbr_uninit", __LINE__);
    return 0;
}

MODULE_INTERFACE_TABLE(IMBRGEN_GUID, imbrgen_if,
                       {.mbr_init = mbr_init, .mbr_parse = mbr_parse, .mbr_write = mbr_write, .mbr_uninit = mbr_uninit})

MODULE_GEN_A_EXPORTS("imbrgen", IMBRGEN_GUID)
