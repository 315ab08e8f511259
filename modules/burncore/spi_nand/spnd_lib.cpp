// The SPI-NAND chip library: records of 1024 bytes, one per chip, chosen by the ids the device
// reports after its storage scan.
#include "spi_nand/spnd_chip.h"

#include "cmd/burn_cmd.h"
#include "core/burncore_if.h"
#include "pkg/pkg_access.h"

#include <module_common.h>

#include <errno.h>
#include <string.h>

static int failed(const char *func, int line, int ret) {
    LogPrint("err: %s %d ret %d\n", func, line, ret);
    return line;
}

uint32_t spnd_lib_word(const spnd_lib_record *record, int index) {
    const uint8_t *p = (const uint8_t *)record->word + 4 * index;
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

int spnd_lib_record_matches(const spnd_lib_record *record, uint32_t id0, uint32_t id1, const char *model) {
    if (record == NULL) return 0;
    if (model != NULL) {
        // The field may lack its terminator; it then names no model.
        if (memchr(record->name, 0, SPND_NAME_FIELD) == NULL || strcmp(record->name, model) != 0) return 0;
    }
    uint32_t id = spnd_lib_word(record, SPND_WORD_ID);
    uint32_t ext = spnd_lib_word(record, SPND_WORD_EXT_ID);
    if (ext == 0) return id == id0 || id == (id0 & 0xFFFFFFu) || id == (id0 & 0xFFFFu);
    return id == id0 && (ext == id1 || ext == (id1 & 0xFFFFFFu) || ext == (id1 & 0xFFFFu) || ext == (id1 & 0xFFu));
}

int spnd_lib_find(FILE *file, uint32_t id0, uint32_t id1, const char *model, spnd_lib_record *out) {
    if (file == NULL || out == NULL) return failed(__func__, __LINE__, __LINE__);
    for (;;) {
        errno = 0;
        size_t got = fread(out, 1, sizeof *out, file);
        if (got == 0) break;
        if (got < sizeof *out) {
            LogPrint("failed to fread: %s\n", strerror(errno));
            LogPrint("read_len = %d, buf_len = %d\n", (int)got, (int)sizeof *out);
            return failed(__func__, __LINE__, __LINE__);
        }
        if (spnd_lib_record_matches(out, id0, id1, model)) return 0;
    }
    LogPrint("err: can not find spi nand id 0x%x 0x%x in spi nand lib!\n", id0, id1);
    return failed(__func__, __LINE__, __LINE__);
}

int spnd_lib_search(dorvat_thread_para *para, interface_center *center, uint32_t id0, uint32_t id1,
                    const char *model, spnd_lib_record *out) {
    if (para == NULL || center == NULL || out == NULL) return failed(__func__, __LINE__, __LINE__);
    const strpool_if *strpool = (const strpool_if *)find_interface(center, STRPOOL_GUID);
    const pkgread_if *pkgread = (const pkgread_if *)find_interface(center, PKGREAD_GUID);
    const rotcodec_if *rotcodec = (const rotcodec_if *)find_interface(center, ROTCODEC_GUID);
    if (strpool == NULL || pkgread == NULL || rotcodec == NULL) return failed(__func__, __LINE__, __LINE__);
    char path[MAX_PATH];
    if (pkg_item_path(para->WorkDir, SPND_LIB_ITEM, path) != 0) return failed(__func__, __LINE__, __LINE__);

    pkg_handle *handle = NULL;
    if (pkg_file_open(pkgread, strpool, para->PKGPath, &handle) != 0 || handle == NULL)
        return failed(__func__, __LINE__, __LINE__);
    int ret = save_pkg_item_to_file(pkgread, rotcodec, handle, PKG_ITEM_SELECTOR, SPND_LIB_ITEM, path);
    if (ret != 0) {
        LogPrint("err: %s %d, ret = %d\n", __func__, __LINE__, ret);
        ret = __LINE__;
    } else {
        FILE *file = fopen(path, "rb");
        if (file == NULL) {
            LogPrint("err: %s %d fopen %s failed\n", __FILE__, __LINE__, path);
            ret = __LINE__;
        } else {
            if (spnd_lib_find(file, id0, id1, model, out) != 0) ret = __LINE__;
            if (fclose(file) != 0 && ret == 0) ret = failed(__func__, __LINE__, __LINE__);
        }
    }
    remove(path);
    if (pkg_file_close(pkgread, handle) != 0) LogPrint("err: %s %d can not close pkg.\n", __func__, __LINE__);
    if (ret != 0) return failed(__func__, ret, ret);
    LogPrint("INFO: spi nand name = %s\n", out->name);
    return 0;
}

int fill_spnd_chip_info(const spnd_lib_record *record, spnd_chip_info *chip) {
    if (record == NULL || chip == NULL) return failed(__func__, __LINE__, __LINE__);
    int w = 0;
    for (int i = 0; i < 12; ++i) chip->w32a[i] = spnd_lib_word(record, w++);
    for (int i = 0; i < 10; ++i) chip->w16[i] = (uint16_t)spnd_lib_word(record, w++);
    for (int i = 0; i < 4; ++i) chip->w8a[i] = (uint8_t)spnd_lib_word(record, w++);
    for (int i = 0; i < 4; ++i) chip->w32b[i] = spnd_lib_word(record, w++);
    for (int i = 0; i < 95; ++i) chip->w8b[i] = (uint8_t)spnd_lib_word(record, w++);
    memset(chip->zero, 0, sizeof chip->zero);
    for (int i = 0; i < 7; ++i) chip->w8c[i] = (uint8_t)spnd_lib_word(record, w++);
    return 0;
}

int get_spnd_lib_param(dorvat_thread_para *para, interface_center *center, spnd_chip_info *chip, uint32_t id0,
                       uint32_t id1, const char *model) {
    if (chip == NULL) return failed(__func__, __LINE__, __LINE__);
    spnd_lib_record record;
    int ret = spnd_lib_search(para, center, id0, id1, model, &record);
    if (ret != 0) return failed(__func__, __LINE__, ret);
    ret = fill_spnd_chip_info(&record, chip);
    if (ret != 0) return failed(__func__, __LINE__, ret);
    ret = calc_spnd_ecc_layout(chip);
    if (ret != 0) return failed(__func__, __LINE__, ret);
    return 0;
}

int down_spnd_lib(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                  uint32_t id0, uint32_t id1) {
    if (plug == NULL || dev == NULL) return failed(__func__, __LINE__, __LINE__);
    spnd_lib_record record;
    int ret = spnd_lib_search(para, center, id0, id1, NULL, &record);
    if (ret != 0) return failed(__func__, __LINE__, ret);
    ret = pom_cmd_xfer(dev, record.word, plug->spnd_lib_addr, 0, SPND_CHIP_WORDS_SIZE, 0, SPND_TARGET_MEMORY,
                       SPND_DIR_OUT, SPND_MODE_MEMORY, plug->pom_xfer_len);
    if (ret != 0) return failed(__func__, __LINE__, ret);
    return 0;
}
