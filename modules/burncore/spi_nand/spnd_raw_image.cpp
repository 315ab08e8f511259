// Raw SPI-NAND images of page data and spare bytes: written unit by unit and read back with a
// bit-flip check.
#include "spnd_burn.h"

#include "burn_cmd.h"
#include "burn_msg.h"
#include "pkg_access.h"

#include <module_common.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Moves an image through a buffer of one unit, a page plus its spare bytes, at a device address
// equal to the offset in the file. The write pass sends the units and reports progress; the check
// pass reads the same addresses back, compares them with the file and saves what it read as
// test.bin in the work folder. Both passes must use the same chip geometry, or their units no
// longer line up.
#define BIT_FLIP_THRESHOLD 2

static int failed(const char *func, int line, int ret) {
    LogPrint("err: %s %d ret %d\n", func, line, ret);
    return line;
}

// Returns 0 for a geometry that cannot be used, which both callers treat as an error. A 2048-byte
// page with 64 spare bytes gives 2112.
static uint32_t unit_len(const spnd_chip_info *chip) {
    const uint32_t page = SPND_CHIP_PAGE_SIZE(chip), oob = SPND_CHIP_OOB_SIZE(chip);
    if (page == 0 || page > SPND_PAGE_MAX || page % SPND_SECTOR != 0 || oob == 0 || oob > page) return 0;
    return page + oob;
}

int pom_down_bin_for_spnd(dorvat_thread_para *para, const spnd_chip_info *chip, burn_dev *dev, const char *path) {
    if (para == NULL || chip == NULL || dev == NULL || path == NULL) return failed(__func__, __LINE__, -1);
    const uint32_t unit = unit_len(chip);
    const uint64_t size = get_file_length(path);
    if (unit == 0 || size == 0) return failed(__func__, __LINE__, -1);
    // Leaves room to pad a short unit to whole sectors: with 512-byte sectors, 2112 becomes 2560.
    const uint32_t buf_len = (unit + SPND_SECTOR - 1) / SPND_SECTOR * SPND_SECTOR;
    uint8_t *buf = (uint8_t *)calloc(1, buf_len);
    FILE *fp = buf != NULL ? fopen(path, "rb") : NULL;
    if (fp == NULL) {
        free(buf);
        return failed(__func__, __LINE__, -1);
    }
    uint64_t offset = 0;
    unsigned last = 5;
    int line = 0;
    size_t got = 0;
    while (line == 0 && (got = fread(buf, 1, unit, fp)) > 0) {
        uint32_t len = unit;
        if (got < unit) {
            len = (uint32_t)(got + SPND_SECTOR - 1) / SPND_SECTOR * SPND_SECTOR;
            // Clears what the previous unit left behind the short read, since the padded length is
            // sent.
            memset(buf + got, 0, buf_len - got);
        }
        if (pom_cmd_xfer(dev, buf, (uint32_t)offset, (uint32_t)(offset >> 32), len, 0, SPND_TARGET_NAND, 0,
                         SPND_MODE_RAW_UNIT, len) != 0) {
            line = __LINE__;
            break;
        }
        // Steps by a whole unit even after a short read, so an image must be a multiple of the
        // unit. With 2112, a 5000-byte file ends at 6336 and fails the size test after the loop.
        offset += unit;
        // The step is at least 1, so a file under 98 bytes cannot cause a division by zero.
        // Progress stops at 98, and values up to 5 are not sent.
        const uint64_t step = size / 98 ? size / 98 : 1;
        unsigned value = (unsigned)(offset / step > 98 ? 98 : offset / step);
        if (value > last) {
            last = value;
            send_progress_msg(para, value);
        }
    }
    fclose(fp);
    free(buf);
    if (line == 0 && offset != size) {
        LogPrint("err:offset (%d) != pkg_size(%d) buflen %d", (int)offset, (int)size, (int)unit);
        line = __LINE__;
    }
    if (line != 0) return failed(__func__, __LINE__, line);
    return 0;
}

int pom_check_bin_for_spnd(dorvat_thread_para *para, const spnd_chip_info *chip, burn_dev *dev, const char *path) {
    if (para == NULL || chip == NULL || dev == NULL || path == NULL) return failed(__func__, __LINE__, -1);
    const uint32_t unit = unit_len(chip);
    const uint64_t size = get_file_length(path);
    if (unit == 0 || size == 0) return failed(__func__, __LINE__, -1);
    char out_path[MAX_PATH];
    if (pkg_item_path(para->WorkDir, "test.bin", out_path) != 0) return failed(__func__, __LINE__, -1);
    const uint32_t buf_len = (unit + SPND_SECTOR - 1) / SPND_SECTOR * SPND_SECTOR;
    uint8_t *ref = (uint8_t *)calloc(1, buf_len), *back = (uint8_t *)calloc(1, buf_len);
    FILE *in = fopen(path, "rb");
    FILE *out = fopen(out_path, "wb");
    if (out == NULL) LogPrint("err: %s %d fopen  failed", __func__, __LINE__);
    // Failed allocations and opens are gathered here, so the one cleanup below can release
    // whatever was obtained.
    int line = ref == NULL || back == NULL || in == NULL || out == NULL ? __LINE__ : 0;
    uint64_t offset = 0;
    size_t got = 0;
    while (line == 0 && (got = fread(ref, 1, unit, in)) > 0) {
        uint32_t len = unit;
        if (got < unit) {
            len = (uint32_t)(got + SPND_SECTOR - 1) / SPND_SECTOR * SPND_SECTOR;
            memset(ref + got, 0, buf_len - got);
        }
        // Without this, data of the previous unit could pass for a read that filled nothing.
        memset(back, 0, buf_len);
        int ret = pom_cmd_xfer(dev, back, (uint32_t)offset, (uint32_t)(offset >> 32), len, 0, SPND_TARGET_NAND,
                               SPND_DIR_IN, SPND_MODE_RAW_UNIT, len);
        if (ret != 0 || count_page_bit_flips(chip, back, ref, BIT_FLIP_THRESHOLD) != 0) {
            LogPrint("err: %s %d dest_addr = %0x ret %d", __func__, __LINE__, (unsigned)offset, ret);
            line = __LINE__;
            break;
        }
        // Only units that passed the comparison reach test.bin, so after a mismatch it ends just
        // before the bad unit.
        if (fwrite(back, 1, len, out) != len) line = __LINE__;
        offset += unit;
    }
    if (in != NULL) fclose(in);
    if (out != NULL) fclose(out);
    free(ref);
    free(back);
    if (line == 0 && offset != size) line = __LINE__;
    if (line != 0) return failed(__func__, __LINE__, line);
    return 0;
}
