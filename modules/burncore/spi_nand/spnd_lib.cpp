// The SPI-NAND chip library: records of 1024 bytes, one per chip, chosen by the ids the device
// reports after its storage scan.
#include "spnd_chip.h"

#include "burn_cmd.h"
#include "pkg_access.h"

#include <module_common.h>

#include <string.h>

// Finds a chip's record in the library item of the burn package and hands it on in one of two
// forms: unpacked into a working chip record, or as raw words sent to device memory. Both ways go
// through spnd_lib_search, which copies the item into the work folder, scans the copy and deletes
// it. An error travels up as a source line and is logged at each level, so the log shows the path
// it took.
static int failed(const char *func, int line, int ret) {
    LogPrint("err: %s %d ret %d\n", func, line, ret);
    return line;
}

int spnd_lib_search(dorvat_thread_para *para, interface_center *center, uint32_t id0, uint32_t id1, const char *model,
                    spnd_lib_record *out) {
    if (para == NULL || center == NULL || out == NULL) return failed(__func__, __LINE__, __LINE__);
    char path[MAX_PATH];
    int ret = pkg_item_to_work_file(center, para->PKGPath, para->WorkDir, SPND_LIB_ITEM, path);
    if (ret != 0) {
        LogPrint("err: %s %d, ret = %d\n", __func__, __LINE__, ret);
        ret = __LINE__;
    } else {
        FILE *file = fopen(path, "rb");
        if (file == NULL) {
            LogPrint("err: %s %d fopen %s failed\n", __FILE__, __LINE__, path);
            ret = __LINE__;
        } else {
            // ret keeps the line of the first failure, so the file is still closed and removed
            // before that line is reported.
            if (spnd_lib_find(file, id0, id1, model, out) != 0) ret = __LINE__;
            if (fclose(file) != 0 && ret == 0) ret = failed(__func__, __LINE__, __LINE__);
        }
    }
    remove(path);
    if (ret != 0) return failed(__func__, ret, ret);
    LogPrint("INFO: spi nand name = %s\n", out->name);
    return 0;
}

int get_spnd_lib_param(dorvat_thread_para *para, interface_center *center, spnd_chip_info *chip, uint32_t id0,
                       uint32_t id1, const char *model) {
    if (chip == NULL) return failed(__func__, __LINE__, __LINE__);
    spnd_lib_record record;
    int ret = spnd_lib_search(para, center, id0, id1, model, &record);
    if (ret != 0) return failed(__func__, __LINE__, ret);
    // The order matters: calc_spnd_ecc_layout reads the page and spare sizes that the unpacking
    // puts into chip.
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
    // No model is given, so the first record whose ids match is taken.
    int ret = spnd_lib_search(para, center, id0, id1, NULL, &record);
    if (ret != 0) return failed(__func__, __LINE__, ret);
    // The words go out as stored in the library, not in their unpacked form; the 0 after the
    // address is its high half.
    ret = pom_cmd_xfer(dev, record.word, plug->spnd_lib_addr, 0, SPND_CHIP_WORDS_SIZE, 0, SPND_TARGET_MEMORY,
                       SPND_DIR_OUT, SPND_MODE_MEMORY, plug->pom_xfer_len);
    if (ret != 0) return failed(__func__, __LINE__, ret);
    return 0;
}
