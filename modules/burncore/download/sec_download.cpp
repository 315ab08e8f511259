// Security records and reads of the chip's security store.
#include "sec_download.h"

#include "burn_cmd.h"
#include "pkg_access.h"

#include <module_common.h>

#include <stdio.h>
#include <string.h>

namespace {

#define FIRM_VER_RECORD_MAX 1024

// One transfer of the security store at address 0.
int sec_xfer(const plug_para_t *plug, burn_dev *dev, void *buf, uint32_t length, uint8_t target, uint8_t flags,
             uint16_t mode) {
    if (plug == NULL) return __LINE__;
    return pom_cmd_xfer(dev, buf, 0, 0, length, 0, target, flags, mode, plug->pom_xfer_len);
}

// A 512-byte read of the store with mode into a zeroed record.
int sec_read(const plug_para_t *plug, burn_dev *dev, uint16_t mode, sec_record *out) {
    memset(out, 0, sizeof *out);
    return sec_xfer(plug, dev, out, sizeof *out, SEC_TARGET, BURN_CBW_DIR_IN, mode);
}

void sec_record_init(sec_record *rec, uint16_t cmd, uint16_t length) {
    memset(rec, 0, sizeof *rec);
    memcpy(rec->magic, SEC_MAGIC, 4);
    rec->cmd = cmd;
    rec->length = length;
}

// Writes the version record (20 bytes, mode 7).
int send_version_record(const plug_para_t *plug, burn_dev *dev, uint8_t target, uint32_t version) {
    sec_record rec;
    sec_record_init(&rec, SEC_CMD_VERSION, sizeof version);
    memcpy(rec.payload, &version, sizeof version);
    return sec_xfer(plug, dev, &rec, SEC_HEADER_LEN + sizeof version, target, 0, SEC_MODE_VERSION);
}

// Takes item name out of the open package into the work folder. 1 when the package holds it and
// it was extracted, 0 when the package does not hold it, -1 on a failure.
int extract_item(dorvat_thread_para *para, const pkgread_if *pkgread, const rotcodec_if *rotcodec, pkg_handle *handle,
                 const char *name, char path[MAX_PATH]) {
    if (pkgread == NULL || rotcodec == NULL || handle == NULL || pkg_item_path(para->WorkDir, name, path) != 0)
        return -1;
    if (pkgread->unpack_get_item_byname(handle, PKG_ITEM_SELECTOR, name) == NULL) return 0;
    if (save_pkg_item_to_file(pkgread, rotcodec, handle, PKG_ITEM_SELECTOR, name, path) != 0) {
        remove(path);
        return -1;
    }
    return 1;
}

// The package's version from its extracted "firm_ver_item" (the file is removed), checked against
// the chip's: a package below the chip is refused. 0, or a line number.
int settle_version(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                   const char *path, firm_ver_record *firm_ver) {
    int ret = read_firm_ver(para, center, FIRM_VER_SECTION, &firm_ver->version, NULL);
    remove(path);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    uint32_t chip = 0;
    if (get_sec_ver(para, plug, dev, &chip) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    if (firm_ver->version < chip) {
        LogPrint("*************sec_ver_file p0:%d < IC p0:%d************\n", firm_ver->version, chip);
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    return 0;
}

// The extracted root hash into a root hash record: at least one byte and no more than a record
// holds. 0, or a line number.
int load_root_hash(const char *path, sec_record *rec) {
    const uint64_t length = get_file_length(path);
    if (length == 0 || length > SEC_PAYLOAD_MAX) {
        LogPrint("Err: %s %d root hash of %llu bytes\n", __func__, __LINE__, (unsigned long long)length);
        return __LINE__;
    }
    FILE *file = fopen(path, "rb");
    if (file == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    sec_record_init(rec, SEC_CMD_ROOT_HASH, (uint16_t)length);
    int line = fread(rec->payload, 1, (size_t)length, file) == length ? 0 : __LINE__;
    if (line != 0) LogPrint("Err: %s %d\n", __func__, __LINE__);
    if (fclose(file) != 0) {
        LogPrint("err: %s %d \n", __func__, __LINE__);
        line = __LINE__;
    }
    return line;
}

// On a secured chip, the package's root hash (in rec) must be the chip's; a chip that cannot
// report its hash passes. 0, or a line number.
int check_root_hash(dorvat_thread_para *para, const plug_para_t *plug, burn_dev *dev, const sec_record *rec) {
    uint8_t chip[SEC_PAYLOAD_MAX];
    int chip_len = 0;
    if (get_sec_hash(para, plug, dev, chip, &chip_len) != 0) {
        LogPrint("INFO: not support check root hash");
        return 0;
    }
    if (chip_len != (int)rec->length || memcmp(chip, rec->payload, (size_t)chip_len) != 0) {
        LogPrint("ERR: check root hash fail");
        return __LINE__;
    }
    LogPrint("INFO: check root hash success");
    return 0;
}

}  // namespace

int read_firm_ver(dorvat_thread_para *para, interface_center *center, const char *section, uint32_t *version,
                  int *length) {
    if (para == NULL || center == NULL || section == NULL || version == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    char path[MAX_PATH];
    if (pkg_item_path(para->WorkDir, FIRM_VER_ITEM, path) != 0) return __LINE__;
    uint8_t record[FIRM_VER_RECORD_MAX] = {0};
    int record_len = 0;
    int ret = GetParamByName(para, center, section, record, sizeof record, &record_len, path);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    *version = 0;
    if (record_len >= (int)(sizeof(param_record) + sizeof(uint32_t)))
        memcpy(version, record + sizeof(param_record), sizeof *version);
    if (length != NULL) *length = record_len;
    return 0;
}

int get_sec_ver(dorvat_thread_para *para, const plug_para_t *plug, burn_dev *dev, uint32_t *version) {
    if (para == NULL || version == NULL) return __LINE__;
    sec_record rec;
    int ret = sec_read(plug, dev, SEC_READ_VERSION, &rec);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d", __func__, __LINE__, ret);
        return __LINE__;
    }
    memcpy(version, rec.payload, sizeof *version);
    return 0;
}

int get_sec_flag(dorvat_thread_para *para, const plug_para_t *plug, burn_dev *dev, uint8_t *flag) {
    if (para == NULL || flag == NULL) return __LINE__;
    sec_record rec;
    int ret = sec_read(plug, dev, SEC_READ_FLAG, &rec);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d", __func__, __LINE__, ret);
        return __LINE__;
    }
    *flag = rec.payload[0];
    return 0;
}

int get_sec_hash(dorvat_thread_para *para, const plug_para_t *plug, burn_dev *dev, void *hash, int *length) {
    if (para == NULL || hash == NULL || length == NULL) return __LINE__;
    sec_record rec;
    int ret = sec_read(plug, dev, SEC_READ_HASH, &rec);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d", __func__, __LINE__, ret);
        return __LINE__;
    }
    if (memcmp(rec.magic, SEC_MAGIC, 4) != 0 || rec.length < SEC_HASH_MIN || rec.length > SEC_PAYLOAD_MAX) {
        LogPrint("err: %s %d ret %d", __func__, __LINE__, (int)rec.length);
        return __LINE__;
    }
    memcpy(hash, rec.payload, rec.length);
    *length = rec.length;
    return 0;
}

int down_nomal_pkg_data(dorvat_thread_para *para, interface_center *center, const pkgread_if *pkgread,
                        const rotcodec_if *rotcodec, pkg_handle *handle, const plug_para_t *plug, cfg_para_t *cfg,
                        firm_ver_record *firm_ver, burn_dev *dev, uint8_t target) {
    (void)cfg;
    if (para == NULL || center == NULL || plug == NULL || firm_ver == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    char path[MAX_PATH];
    int found = extract_item(para, pkgread, rotcodec, handle, FIRM_VER_ITEM, path);
    if (found < 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    if (found == 0) return 0;  // no version: nothing to check or record
    if (settle_version(para, center, plug, dev, path, firm_ver) != 0) return __LINE__;
    LogPrint("down normal_ver! %s %d\n", __func__, __LINE__);
    if (send_version_record(plug, dev, target, firm_ver->version) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    return 0;
}

int down_sec_pkg_data(const pkgread_if *pkgread, const rotcodec_if *rotcodec, pkg_handle *handle,
                      dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, cfg_para_t *cfg,
                      firm_ver_record *firm_ver, burn_dev *dev, uint8_t target, uint8_t sec_flag,
                      const uint32_t *pkg_ver) {
    (void)cfg;
    (void)pkg_ver;
    if (para == NULL || center == NULL || plug == NULL || firm_ver == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    sec_record *rec = (sec_record *)__MemAlloc(sizeof(sec_record));
    if (rec == NULL) return __LINE__;
    char path[MAX_PATH], hash_path[MAX_PATH] = "";
    bool hash_extracted = false;
    const int secured = sec_chip_secured(sec_flag);
    int ret = 0;
    // The fuses only move one way: every reason to refuse the package (its version, its root hash
    // missing or not fitting a record, a root hash other than the secured chip's) is settled
    // before the first record reaches the store, so a refused package leaves the chip as it was.
    do {
        int has_version = extract_item(para, pkgread, rotcodec, handle, FIRM_VER_ITEM, path);
        if (has_version < 0) {
            ret = __LINE__;
            break;
        }
        if (has_version == 1 && settle_version(para, center, plug, dev, path, firm_ver) != 0) {
            ret = __LINE__;
            break;
        }
        if (extract_item(para, pkgread, rotcodec, handle, ROOT_HASH_ITEM, hash_path) != 1) {
            LogPrint("err: %s %d\n", __func__, __LINE__);
            ret = __LINE__;
            break;
        }
        hash_extracted = true;
        if (load_root_hash(hash_path, rec) != 0) {
            ret = __LINE__;
            break;
        }
        if (secured && check_root_hash(para, plug, dev, rec) != 0) {
            ret = __LINE__;
            break;
        }
        if (has_version == 1) {
            LogPrint("down sec_ver! firm_ver:%d %s %d\n", firm_ver->version, __func__, __LINE__);
            if (send_version_record(plug, dev, target, firm_ver->version) != 0) {
                ret = __LINE__;
                break;
            }
        }
        if (secured) break;
        LogPrint("down sec_flag ! %s %d\n", __func__, __LINE__);
        sec_record flag;
        sec_record_init(&flag, SEC_CMD_FLAG, 1);
        flag.payload[0] = 1;
        if (sec_xfer(plug, dev, &flag, SEC_HEADER_LEN + 1, target, 0, SEC_MODE_RECORD) != 0) {
            ret = __LINE__;
            break;
        }
        LogPrint("down hash file! %s %d\n", __func__, __LINE__);
        if (sec_xfer(plug, dev, rec, (uint32_t)(SEC_HEADER_LEN + rec->length), target, 0, SEC_MODE_RECORD) != 0) {
            ret = __LINE__;
            break;
        }
    } while (0);
    if (hash_extracted) remove(hash_path);
    __MemFree(rec);
    if (ret != 0) LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
    return ret;
}
