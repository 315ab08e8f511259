// Device programs of the main stage: load, start and wait for them; the small device commands
// around them.
#include "dev_programs.h"

#include "burn_cmd.h"
#include "burn_msg.h"
#include "item_source.h"
#include "pkg_access.h"
#include "program_load.h"
#include "storage_types.h"

#include <module_common.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Slept before the first check and again before each further one.
#define RUN_FIRST_WAIT_MS 2000
#define RUN_CHECKS 3
#define PRODUCT_MODE 5
// The storage type in a finished scan's result that pom_run_finish_check refuses with its own
// message.
#define STORAGE_NOT_SCANNED 15u

int check_elf_magic(const char *path) {
    if (path == NULL) {
        LogPrint("Err: %d %s\n", __LINE__, __FILE__);
        return __LINE__;
    }
    FILE *fp = fopen(path, "rb");
    if (fp == NULL) {
        LogPrint("Err: %d %s\n", __LINE__, __FILE__);
        return __LINE__;
    }
    unsigned char magic[4] = {0};
    size_t got = fread(magic, 1, sizeof magic, fp);
    fclose(fp);
    // A file shorter than four bytes is logged as an error, while a wrong magic gives a nonzero
    // result without a log line.
    if (got != sizeof magic) {
        LogPrint("Err: %d %s\n", __LINE__, __FILE__);
        return __LINE__;
    }
    return magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F' ? 0 : __LINE__;
}

int pom_run_app(burn_dev *dev, uint8_t run_type, uint32_t run_address, uint8_t run_arg) {
    if (dev == NULL) {
        LogPrint("err: %s %d ret %d", __func__, __LINE__, -1);
        return __LINE__;
    }
    // The order changes here: cmd_pom_run takes the address before the run type.
    int ret = cmd_pom_run(dev, run_address, run_type, run_arg);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}

int pom_down_run_app(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                     const char *item_name, uint32_t load_offset, uint8_t run_type, int check, uint8_t run_arg,
                     pom_run_flag *run) {
    char dir[MAX_PATH] = {0};
    if (GetModuleDir(dir) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    if (para == NULL || item_name == NULL || plug == NULL || dev == NULL || (check != 0 && run == NULL)) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    const int product = para->mode == PRODUCT_MODE;
    char folder[MAX_PATH], path[MAX_PATH];
    int n = product ? snprintf(folder, sizeof folder, "%s/platform", dir)
                    : snprintf(folder, sizeof folder, "%s", para->WorkDir);
    // snprintf returns the length it needed, so a value of at least the buffer size means the
    // folder was cut off. Such a path is refused instead of being used.
    if (n < 0 || n >= (int)sizeof folder || pkg_item_path(folder, item_name, path) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    item_source pkg;
    // The package is opened in product mode too, although the program file then comes from the
    // platform folder, so a failure here ends the call in both modes.
    if (item_pkg_open(center, para->PKGPath, &pkg) != 0) return __LINE__;
    int line = 0;
    if (!product &&
        save_pkg_item_to_file(pkg.pkgread, pkg.rotcodec, pkg.handle, PKG_ITEM_SELECTOR, item_name, path) != 0)
        line = __LINE__;
    // Remembers that the file was written by this call. Only such a file may be deleted; the one
    // in the platform folder has to stay for later burns.
    const int extracted = !product && line == 0;
    uint32_t address = 0;
    if (line == 0 && (run_type == 3 ? pom_down_pod_data(plug, dev, load_offset, &address, path)
                                    : pom_down_app_data(plug, dev, load_offset, &address, path)) != 0)
        line = __LINE__;
    // The work file is removed even when loading failed, and that first error is kept. If only the
    // removal fails, the program is not started.
    if (extracted && remove(path) != 0 && line == 0) line = __LINE__;
    // The flag must be cleared before the start, or one left set by an earlier run could pass for
    // the end of this one. A check value other than 0 and 1 waits without clearing.
    if (line == 0 && check == 1 && pom_clear_run_flag(plug, dev, run) != 0) line = __LINE__;
    if (line == 0 && pom_run_app(dev, run_type, address, run_arg) != 0) line = __LINE__;
    if (line == 0 && check != 0) {
        // Only a flag that was read and is not set yet is checked again: a read that failed ends
        // the wait at once.
        Sleep(RUN_FIRST_WAIT_MS);
        int ok = 0;
        // The flag is read about 2, 4 and 6 seconds after the start, and the loop ends early once
        // it is set.
        for (int i = 0; i < RUN_CHECKS && !ok && line == 0; ++i) {
            if (i > 0) Sleep(RUN_FIRST_WAIT_MS);
            if (pom_read_run_flag(plug, dev, run, &ok) != 0)
                line = __LINE__;
            else if (!ok)
                LogPrint("WARN: %s %d run try %d\n", __func__, __LINE__, i + 2);
        }
        // Covers the case where each read worked but the flag was still not set at the last one.
        if (!ok && line == 0) line = __LINE__;
    }
    item_source_close(&pkg);
    if (line != 0) LogPrint("err: %s %d %s ret %d\n", __func__, __LINE__, item_name, line);
    return line;
}

int pom_down_burn_pod(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                      uint32_t storage_type, int product_kind, int phy_selector) {
    if (para == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    if (storage_type == STORAGE_DRAM) {
        LogPrint("INFO: %s %d storage_type is dram! %d", __func__, __LINE__, (int)storage_type);
        return 0;
    }
    char name[STORAGE_ITEM_NAME_LEN] = {0};
    if (get_drv_item_name(storage_type, name) != 0) return __LINE__;
    // Product mode takes files from the platform folder, so item names are turned into file names.
    // A name that matches none of these is kept as it is.
    if (para->mode == PRODUCT_MODE) {
        if (strcmp(name, "pod_efuse_item") == 0)
            strcpy(name, "pod_efuse.bin");
        else if (strcmp(name, "pod_mmc_item") == 0)
            strcpy(name, "pod_mmc.bin");
        else if (strcmp(name, "pod_spi_item") == 0) {
            // The SPI program depends on the product kind, and phy_selector counts only for kind
            // 2. Any other kind fails, as there is no file to choose.
            if (product_kind == 2)
                strcpy(name, phy_selector == 1 ? "nandphy1_pod_spi.bin" : "pod_spi.bin");
            else if (product_kind == 1)
                strcpy(name, "pod_spi_raw.bin");
            else
                return __LINE__;
        }
    }
    LogPrint("INFO: %s %d storage_type %d item_name %s", __func__, __LINE__, (int)storage_type, name);
    // Run type 3 selects loading by pom_down_pod_data. With check 0 the call returns once the
    // program is started, which is why run may be NULL.
    return pom_down_run_app(para, center, plug, dev, name, 0, 3, 0, 0, NULL) != 0 ? __LINE__ : 0;
}

int pom_run_finish_check(dorvat_thread_para *para, const pom_run_flag *run, int check) {
    // With any other check value run is not looked at, so it may be NULL.
    if (check != 1) return 0;
    if (run == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        send_err_msg(para, BURN_ERR_SCAN_STORAGE);
        return __LINE__;
    }
    uint32_t type = 0;
    // The first four result bytes are copied out, which works whatever the alignment of the result
    // buffer.
    memcpy(&type, run->result, sizeof type);
    // The scan reports its end in the u16 at byte 4.
    if (run->pot_type != 1) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        send_err_msg(para, BURN_ERR_SCAN_STORAGE);
        return __LINE__;
    }
    // Tested after the end of the scan, so an unfinished scan is reported as such even when its
    // type reads 15.
    if (type == STORAGE_NOT_SCANNED) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        send_err_msg(para, BURN_ERR_STORAGE_NOT_SCANNED);
        return __LINE__;
    }
    return 0;
}

int storage_close(burn_dev *dev, uint32_t storage_type) {
    if (dev == NULL) {
        LogPrint("err: %s %d ret %d", __func__, __LINE__, -1);
        return __LINE__;
    }
    int ret = cmd_pom_close(dev, (uint8_t)storage_type);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}
