// Raw sectors, parameters into device memory, the parameter file of SPI-NOR chips and the
// network flag.
#include "pkg_download.h"

#include "burn_cmd.h"
#include "burn_modules.h"
#include "burn_record.h"
#include "pkg_access.h"
#include "storage_types.h"

#include <module_common.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>

int down_data_to_dev(dorvat_thread_para *para, const plug_para_t *plug, burn_dev *dev, void *buf, uint64_t start,
                     uint64_t count, uint32_t storage_type) {
    if (para == NULL || plug == NULL || buf == NULL || count == 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    uint16_t mode = burn_record_unformatted(burn_record_of(para)) ? BURN_POM_MODE_UNFORMATTED : 0;
    if (storage_type == STORAGE_SPI_NAND) mode |= DOWN_MODE_SPI_NAND;
    const uint64_t address = start * 512, length = count * 512;
    int ret = pom_cmd_xfer(dev, buf, (uint32_t)address, (uint32_t)(address >> 32), (uint32_t)length,
                           (uint32_t)(length >> 32), (uint8_t)storage_type, 0, mode, plug->pom_xfer_len);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}

void down_param_to_dram(burn_dev *dev, void *buf, uint64_t address, uint32_t length, uint32_t piece) {
    if (dev == NULL || buf == NULL || length == 0) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return;
    }
    int ret = pom_cmd_xfer(dev, buf, (uint32_t)address, (uint32_t)(address >> 32), length, 0, DOWN_TARGET_MEMORY, 0,
                           DOWN_MODE_MEMORY, piece);
    if (ret != 0) LogPrint("Err: %s %d ret %d\n", __func__, __LINE__, ret);
}

void down_nor_param_bin(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev) {
    if (para == NULL || center == NULL || plug == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return;
    }
    const strpool_if *strpool = (const strpool_if *)find_interface(center, STRPOOL_GUID);
    const pkgread_if *pkgread = (const pkgread_if *)find_interface(center, PKGREAD_GUID);
    const rotcodec_if *rotcodec = (const rotcodec_if *)find_interface(center, ROTCODEC_GUID);
    pkg_handle *handle = NULL;
    if (strpool == NULL || pkgread == NULL || rotcodec == NULL ||
        pkg_file_open(pkgread, strpool, para->PKGPath, &handle) != 0 || handle == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return;
    }
    char path[MAX_PATH];
    FILE *file = NULL;
    uint8_t *buf = NULL;
    int ret = 0;
    bool extracted = false;
    do {
        if (pkg_item_path(para->WorkDir, NOR_PARAM_ITEM, path) != 0) {
            ret = __LINE__;
            break;
        }
        int saved = save_pkg_item_to_file(pkgread, rotcodec, handle, PKG_ITEM_SELECTOR, NOR_PARAM_ITEM, path);
        if (saved != 0) {
            LogPrint("err: %s %d, %s not exist = %d\n", __func__, __LINE__, NOR_PARAM_ITEM, saved);
            break;
        }
        extracted = true;
        uint64_t length = get_file_length(path);
        if (length == 0 || length > 0xFFFFFFFFu) {
            LogPrint("err: %s %d GetFileLength %s failed", __FILE__, __LINE__, path);
            ret = __LINE__;
            break;
        }
        buf = (uint8_t *)__MemAlloc((size_t)length);
        if (buf == NULL) {
            LogPrint("err: %s %d malloc buf failed", __func__, __LINE__);
            ret = __LINE__;
            break;
        }
        file = fopen(path, "rb");
        if (file == NULL) {
            LogPrint("err: %s %d fopen %s failed", __func__, __LINE__, path);
            ret = __LINE__;
            break;
        }
        size_t got = fread(buf, 1, (size_t)length, file);
        if (got != length) {
            LogPrint("failed to fread: %s\n", strerror(errno));
            LogPrint("read_len = %d, buf_len = %d\n", (int)got, (int)length);
            ret = __LINE__;
            break;
        }
        if (pom_cmd_xfer(dev, buf, plug->nor_param_offset, 0, (uint32_t)length, 0, DOWN_TARGET_MEMORY, 0,
                         DOWN_MODE_MEMORY, plug->pom_xfer_len) != 0) {
            LogPrint("err: %s %d\n", __func__, __LINE__);
            ret = __LINE__;
        }
    } while (0);
    if (file != NULL && fclose(file) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        ret = __LINE__;
    }
    if (extracted) remove(path);
    __MemFree(buf);
    if (pkg_file_close(pkgread, handle) != 0) {
        LogPrint("err: %s %d can not close pkg.\n", __func__, __LINE__);
        ret = __LINE__;
    }
    if (ret != 0) LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
}

namespace {

// One 4-byte register access on device memory; a failure is logged with the register address.
int pmc_access(burn_dev *dev, uint32_t address, uint32_t *value, uint8_t flags) {
    int ret = cmd_pom_xfer(dev, value, address, sizeof *value, DOWN_TARGET_MEMORY, flags, DOWN_MODE_REGISTER);
    if (ret != 0) {
        LogPrint("err: %s %d register 0x%08x ret %d\n", __func__, __LINE__, address, ret);
        return __LINE__;
    }
    return 0;
}

}  // namespace

int down_net_flag(dorvat_thread_para *para, const plug_para_t *plug, burn_dev *dev) {
    if (para == NULL || plug == NULL || dev == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    const uint32_t stat_addr = plug->pmc_sys_stat_addr, lock_addr = plug->pmc_lock_ctl_addr;
    if (stat_addr == 0 || lock_addr == 0) {
        LogPrint("err: %s %d power-management registers not configured\n", __func__, __LINE__);
        return __LINE__;
    }
    const uint32_t key = (plug->pmc_lock_key & PMC_KEY_MASK) << PMC_KEY_SHIFT;
    uint32_t status = 0, lock = 0;
    if (pmc_access(dev, stat_addr, &status, BURN_CBW_DIR_IN) != 0) return __LINE__;
    status |= PMC_NET_FLAG;
    if (pmc_access(dev, lock_addr, &lock, BURN_CBW_DIR_IN) != 0) return __LINE__;
    uint32_t open = (lock & PMC_LOCK_KEEP) | key | PMC_LOCK_OPEN;
    if (pmc_access(dev, lock_addr, &open, 0) != 0) return __LINE__;
    if (pmc_access(dev, stat_addr, &status, 0) != 0) return __LINE__;
    uint32_t closed = (lock & PMC_LOCK_KEEP & ~PMC_LOCK_OPEN) | key;
    if (pmc_access(dev, lock_addr, &closed, 0) != 0) return __LINE__;
    uint32_t result = 0;
    if (pmc_access(dev, stat_addr, &result, BURN_CBW_DIR_IN) != 0) return __LINE__;
    LogPrint("%s %d result %d\n", __func__, __LINE__, result);
    // A key the chip does not accept leaves the status register as it was.
    if ((result & PMC_NET_FLAG) == 0) {
        LogPrint("err: %s %d network flag not taken (write key refused)\n", __func__, __LINE__);
        return __LINE__;
    }
    return 0;
}
