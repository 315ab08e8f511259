// Diagnostics of the engine's configuration: dumps, the data_cfg file and path helpers.
#include "cfg_dump.h"

#include "imbr_record.h"
#include "param_cfg.h"
#include "pkg_access.h"

#include <module_common.h>

#include <stdio.h>

// Shows, stores and compares the engine's configuration. dump_para_cfg extracts the parameter file
// from the package and logs two of its groups. The data_cfg functions keep one fixed-size record
// in a file in the module's directory: load and write share data_cfg_path, print logs a record,
// and compare checks it against the partition tables at hand. The two path helpers split a path at
// its last separator of either kind.
int dump_para_cfg(dorvat_thread_para *para, interface_center *center) {
    if (para == NULL || center == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    char path[MAX_PATH];
    int ret = pkg_item_to_work_file(center, para->PKGPath, para->WorkDir, PARAM_CFG_ITEM, path);
    cfg_para_t cfg;
    memset(&cfg, 0, sizeof cfg);
    int opt_len = 0;
    int dram_len = 0;
    if (ret == 0) ret = GetParamByName(para, center, "OPT", &cfg.opera_para, sizeof cfg.opera_para, &opt_len, path);
    if (ret == 0) ret = GetParamByName(para, center, "DRAM", &cfg.dram_para, sizeof cfg.dram_para, &dram_len, path);
    if (ret == 0) {
        LogPrint("INFO: %s %d %d %d %d\n", __func__, __LINE__, (int)cfg.opera_para.p[0], (int)cfg.opera_para.p[1],
                 opt_len);
        const uint8_t *dram = (const uint8_t *)&cfg.dram_para;
        // Room for 16 bytes of three characters each and the terminator. A last row may be
        // shorter: 20 bytes print as 16 and 4.
        char line[16 * 3 + 1];
        for (int i = 0; i < dram_len; i += 16) {
            int n = 0;
            for (int j = i; j < i + 16 && j < dram_len; ++j)
                n += snprintf(line + n, sizeof line - (size_t)n, "%02X ", dram[j]);
            LogPrint("%s\n", line);
        }
        LogPrint("INFO: %s %d dram_buf_len %d \n", __func__, __LINE__, dram_len);
    } else {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        ret = __LINE__;
    }
    remove(path);
    return ret;
}

// Saves the parameter item to out_path, moving it in steps of piece bytes; the caller supplies an
// open package handle and keeps it.
int save_cfg_item_to_file(const pkgread_if *pkgread, const rotcodec_if *rotcodec, pkg_handle *handle, uint32_t piece,
                          const char *out_path) {
    return save_pkg_item_in_pieces(pkgread, rotcodec, handle, PKG_ITEM_SELECTOR, PARAM_CFG_ITEM, out_path, piece);
}

static int data_cfg_path(char path[MAX_PATH]) {
    char dir[MAX_PATH];
    if (GetModuleDir(dir) != 0) return __LINE__;
    int n = snprintf(path, MAX_PATH, "%s\\%s", dir, DATA_CFG_FILE);
    // snprintf returns the length it wanted, so a value of MAX_PATH or more means a cut path,
    // which counts as failure instead of naming another file.
    return n < 0 || n >= MAX_PATH ? __LINE__ : 0;
}

// Reads into a local record and copies it out only when complete, so the caller's cfg is unchanged
// on failure. Bytes in the file beyond the record are ignored.
int load_data_cfg(data_cfg_t *cfg) {
    char path[MAX_PATH];
    if (cfg == NULL || data_cfg_path(path) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    FILE *file = fopen(path, "rb");
    if (file == NULL) {
        LogPrint("err: %s %d fopen %s failed\n", __func__, __LINE__, path);
        return __LINE__;
    }
    data_cfg_t read;
    int ret = fread(&read, 1, sizeof read, file) == sizeof read ? 0 : __LINE__;
    fclose(file);
    if (ret != 0) {
        LogPrint("err: %s %d short %s\n", __func__, __LINE__, path);
        return ret;
    }
    memcpy(cfg, &read, sizeof read);
    return 0;
}

int write_data_cfg(const data_cfg_t *cfg) {
    char path[MAX_PATH];
    if (cfg == NULL || data_cfg_path(path) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    uint8_t *buffer = (uint8_t *)__MemAlloc(DATA_CFG_FILE_SIZE);
    if (buffer == NULL) return __LINE__;
    // The record occupies the front of a buffer of the full file size, so the file has the same
    // length on each write.
    memcpy(buffer, cfg, sizeof *cfg);
    FILE *file = fopen(path, "wb");
    int ret = file != NULL && fwrite(buffer, 1, DATA_CFG_FILE_SIZE, file) == DATA_CFG_FILE_SIZE ? 0 : __LINE__;
    // Buffered data may reach the disk only on closing, so a failed close makes the whole write a
    // failure.
    if (file != NULL && fclose(file) != 0) ret = __LINE__;
    __MemFree(buffer);
    if (ret != 0) {
        LogPrint("err: %s %d write %s failed\n", __func__, __LINE__, path);
        return ret;
    }
    LogPrint("Save %s success!\n", path);
    return 0;
}

void print_data_cfg(const data_cfg_t *cfg) {
    if (cfg == NULL) return;
    LogPrint("------ print data_cfg.bin------\n");
    LogPrint("data_cfg->cur_imbr_index = %d\n", (int)cfg->cur_imbr_index);
    for (int i = 0; i < DATA_CFG_STORAGES; ++i) {
        const data_cfg_storage *storage = &cfg->storage[i];
        LogPrint("index = %d is_erase = %d\n", i, (int)storage->is_erase);
        LogPrint("index = %d part count = %d\n", i, (int)storage->part_count);
        LogPrint("index = %d has_userdata = %d\n", i, (int)storage->has_userdata);
        // part_count comes from the record and may be larger than the array, so the second
        // condition bounds the loop.
        for (uint32_t j = 0; j < storage->part_count && j < DATA_CFG_PARTITIONS; ++j) {
            // The stored name may fill its field without a terminator; the extra zero byte ends it
            // for printing.
            char name[sizeof storage->part[j].name + 1] = {0};
            memcpy(name, storage->part[j].name, sizeof storage->part[j].name);
            LogPrint("name = %s flag = %d\n", name, storage->part[j].flag);
        }
    }
}

// Returns 0 when counts and names agree, otherwise a line number, so nonzero means different as
// well as a null argument.
int compare_data_cfg(const data_cfg_t *cfg, const imbr_info info[3]) {
    if (cfg == NULL || info == NULL) return __LINE__;
    for (int i = 0; i < DATA_CFG_STORAGES; ++i) {
        // Counts are compared for all storages before any name, so the loop below can use one
        // index for both lists.
        if ((int32_t)cfg->storage[i].part_count != info[i].part_count) {
            LogPrint("INFO: part count is not equal\n");
            return __LINE__;
        }
    }
    for (int i = 0; i < DATA_CFG_STORAGES; ++i) {
        const burn_imbr_record *record = (const burn_imbr_record *)info[i].record;
        // Names are compared in order, so the same partitions in another sequence count as
        // different. Entries past DATA_CFG_PARTITIONS have no stored name and are not compared.
        for (int j = 0; j < info[i].part_count && j < DATA_CFG_PARTITIONS; ++j) {
            const burn_imbr_partition *part = imbr_partition(record, j);
            if (part == NULL || part->in_use == 0) break;  // the user-data area has no entry
            char imbr_name[12];
            char data_name[sizeof cfg->storage[i].part[j].name + 1] = {0};
            imbr_partition_name(part, imbr_name);
            memcpy(data_name, cfg->storage[i].part[j].name, sizeof cfg->storage[i].part[j].name);
            if (strcmp(imbr_name, data_name) != 0) {
                LogPrint("INFO: part name is not equal\n");
                return __LINE__;
            }
        }
    }
    return 0;
}

// Picks whichever separator stands later, so in "C:/a\b.bin" it finds the backslash. The result is
// NULL when the path has neither.
static const char *last_separator(const char *path) {
    const char *slash = strrchr(path, '/');
    const char *backslash = strrchr(path, '\\');
    return slash == NULL || (backslash != NULL && backslash > slash) ? backslash : slash;
}

// Copies what stands before the last separator, without it: "C:\work\a.bin" gives "C:\work". A
// path with no separator is an error, not an empty directory. The caller's out needs room for
// MAX_PATH characters.
int GetFileDirFromPath(const char *path, char *out) {
    const char *pch = path != NULL ? last_separator(path) : NULL;
    if (pch == NULL || out == NULL || pch - path >= MAX_PATH) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    memcpy(out, path, (size_t)(pch - path));
    out[pch - path] = '\0';
    LogPrint("INFO:%s %d pch %s", __func__, __LINE__, pch);
    return 0;
}

// Copies what follows the last separator. A bare "a.bin" fails for want of one, while a path
// ending in a separator succeeds with an empty name.
int GetFileNameFromPath(const char *path, char *out) {
    const char *pch = path != NULL ? last_separator(path) : NULL;
    if (pch == NULL || out == NULL || strlen(pch + 1) >= MAX_PATH) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    strcpy(out, pch + 1);
    return 0;
}
