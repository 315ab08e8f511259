// Items written into device memory: the partition table, the identity data, the SPI-NAND driver.
#include "boot_items.h"

#include "burn_cmd.h"
#include "item_source.h"
#include "pkg_access.h"

#include <module_common.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Places three kinds of data in the device's memory rather than on its storage, all through
// pom_cmd_xfer with the same target and mode. The partition table goes out as it is, the identity
// data is decoded first, and the SPI-NAND driver is sent as the raw file. Table and identity data
// use the same address, so the order in which a caller sends them matters.
#define MEMORY_TARGET 1
#define MEMORY_MODE 7
#define ID_DATA_LEN 512u
#define ID_DATA_PARAM 15
#define SPNDDRV_MAX (16u << 20)

int pom_down_imbr(const plug_para_t *plug, burn_dev *dev, const burn_imbr_record *table) {
    if (plug == NULL || dev == NULL || table == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // The transfer gets a private copy, so it cannot alter the caller's const table.
    burn_imbr_record copy = *table;
    int ret = pom_cmd_xfer(dev, &copy, plug->imbr_dwn_addr, 0, IMBR_RECORD_SIZE, 0, MEMORY_TARGET, 0, MEMORY_MODE,
                           plug->pom_xfer_len);
    if (ret != 0) {
        LogPrint("err: %s %d ret = %d \n", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}

// The package is opened because its decoder is needed for the file. After that, each failure is
// kept in line instead of returned, so that file and package are closed on every path.
int pom_down_id_data(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                     const char *path) {
    if (dev == NULL || para == NULL || plug == NULL || path == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    item_source pkg;
    if (item_pkg_open(center, para->PKGPath, &pkg) != 0) return __LINE__;
    uint32_t ver = 0;
    if (get_pkg_ver(pkg.pkgread, pkg.handle, &ver) != 0) LogPrint("err: %s %d\n", __func__, __LINE__);
    int line = 0;
    uint8_t data[ID_DATA_LEN] = {0};
    FILE *fp = fopen(path, "rb");
    if (fp == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        line = __LINE__;
    } else {
        size_t got = fread(data, 1, sizeof data, fp);
        // Decoding works on whole 16-byte blocks: 20 bytes read become 32, and 500 become 512. The
        // buffer is itself a multiple of 16 and zero-filled, so rounding up stays inside it.
        if (got > 0) pkg.rotcodec->decode_buffer(data, (uint32_t)((got + 15) / 16 * 16), ID_DATA_PARAM);
        // Decoding a padded last block changes the padding too; this restores zeros behind the
        // bytes really read.
        memset(data + got, 0, sizeof data - got);
        // Bytes 8 to 11, highest first. The value decides only which message is logged; the data
        // is sent in both cases.
        const uint32_t id = (uint32_t)data[8] << 24 | (uint32_t)data[9] << 16 | (uint32_t)data[10] << 8 | data[11];
        LogPrint(id == 0xFFFFFFFFu ? "INFO: ready id_data no!\n" : "INFO: ready id_data yes!\n");
        if (pom_cmd_xfer(dev, data, plug->imbr_dwn_addr, 0, ID_DATA_LEN, 0, MEMORY_TARGET, 0, MEMORY_MODE,
                         plug->pom_xfer_len) != 0) {
            LogPrint("err: %s %d\n", __func__, __LINE__);
            line = __LINE__;
        }
        if (fclose(fp) != 0 && line == 0) {
            LogPrint("err: %s %d\n", __func__, __LINE__);
            line = __LINE__;
        }
    }
    if (pkg_file_close(pkg.pkgread, pkg.handle) != 0 && line == 0) line = __LINE__;
    // Already closed above, so the handle is cleared before item_source_close is given the rest.
    pkg.handle = NULL;
    item_source_close(&pkg);
    return line;
}

int pom_down_spnddrv(const plug_para_t *plug, burn_dev *dev, const char *path) {
    if (plug == NULL || dev == NULL || path == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    const uint64_t len = get_file_length(path);
    if (len == 0) {
        LogPrint("err: spnd extern driver file len 0!\n");
        return __LINE__;
    }
    if (plug->spnddrv_dwn_addr == 0) {
        LogPrint("err: spnddrv_dwn_addr 0!\n");
        return __LINE__;
    }
    // Checked before the length is narrowed to size_t and uint32_t below, so neither cast can cut
    // it.
    if (len > SPNDDRV_MAX) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    uint8_t *buf = (uint8_t *)calloc(1, (size_t)len);
    // A failed allocation leaves fp NULL, so the next test catches it together with a failed open.
    // A file that became shorter since its length was taken fails there as well.
    FILE *fp = buf != NULL ? fopen(path, "rb") : NULL;
    int line = 0;
    if (fp == NULL || fread(buf, 1, (size_t)len, fp) != len) line = __LINE__;
    if (fp != NULL) fclose(fp);
    if (line == 0 && pom_cmd_xfer(dev, buf, plug->spnddrv_dwn_addr, 0, (uint32_t)len, 0, MEMORY_TARGET, 0, MEMORY_MODE,
                                  plug->pom_xfer_len) != 0)
        line = __LINE__;
    free(buf);
    if (line != 0) LogPrint("err: %s %d\n", __func__, __LINE__);
    return line;
}
