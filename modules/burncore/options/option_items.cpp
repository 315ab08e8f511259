// Choosing and starting the device option programs.
#include "option_items.h"

#include "dev_programs.h"
#include "pkg_access.h"
#include "program_load.h"
#include "storage_types.h"

#include <module_common.h>

#include <stdio.h>
#include <string.h>

namespace {

#define PRODUCT_MODE 5
// Slept before each flag check in pom_down_reset_test.
#define OPTION_WAIT_MS 2000

// The product-mode file of an option item: "pod_nand_item" keeps its name.
const char *product_option_name(const char *item) {
    if (strcmp(item, "pod_mmc_item") == 0) return "pod_mmc.bin";
    // One file serves all SPI storage here, while pom_down_burn_pod chooses by product kind.
    if (strcmp(item, "pod_spi_item") == 0) return "pod_spi.bin";
    if (strcmp(item, "pod_efuse_item") == 0) return "pod_efuse.bin";
    return item;
}

// Starts the program with argument 1 and doesn't wait for it, so success means started, not
// finished. The caller's name is passed in so that the log shows the public function.
int run_end_program(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                    const char *item, const char *caller) {
    if (para == NULL) {
        LogPrint("err: %s %d\n", caller, __LINE__);
        return __LINE__;
    }
    int ret = pom_down_run_app(para, center, plug, dev, item, 0, OPTION_RUN_TYPE_APP, 0, 1, NULL);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d", caller, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}

}  // namespace

int pom_down_pod(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev,
                 uint32_t storage_type) {
    if (para == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // DRAM needs no option program, so this is a success with nothing loaded.
    if (storage_type == STORAGE_DRAM) {
        LogPrint("INFO: %s %d storage_type is dram! %d", __func__, __LINE__, storage_type);
        return 0;
    }
    char item[STORAGE_ITEM_NAME_LEN];
    if (get_drv_item_name(storage_type, item) != 0) return __LINE__;
    const char *name = para->mode == PRODUCT_MODE ? product_option_name(item) : item;
    LogPrint("INFO: %s %d storage_type %d item_name %s", __func__, __LINE__, storage_type, name);
    // With check 0 no run flag is cleared or read, so NULL is enough for run.
    int ret = pom_down_run_app(para, center, plug, dev, name, 0, OPTION_RUN_TYPE_POD, 0, 0, NULL);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}

int pom_down_pot_reset(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev) {
    return run_end_program(para, center, plug, dev, POT_RESET_ITEM, __func__);
}

int pom_down_pot_power_off(dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, burn_dev *dev) {
    return run_end_program(para, center, plug, dev, POWER_OFF_ITEM, __func__);
}

// Here dev comes before plug, the reverse of the other functions in this file.
int pom_down_reset_test(dorvat_thread_para *para, interface_center *center, burn_dev *dev, const plug_para_t *plug,
                        const char *item_name, uint32_t offset, uint8_t run_type, int check, pom_run_flag *run) {
    if (para == NULL || center == NULL || plug == NULL || item_name == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    char path[MAX_PATH];
    // The item is taken from the package in every mode; there is no product-mode file as in
    // pom_down_run_app.
    int ret = pkg_item_to_work_file(center, para->PKGPath, para->WorkDir, item_name, path);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    uint32_t address = 0;
    ret = pom_down_app_data(plug, dev, offset, &address, path);
    // The work file goes whether or not loading succeeded. A load error is kept, and a failed
    // removal counts only when loading went well.
    if (remove(path) != 0 && ret == 0) ret = __LINE__;
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    // Clearing comes before the start so that an old flag can't end the wait below.
    if (check == 1 && (run == NULL || pom_clear_run_flag(plug, dev, run) != 0)) return __LINE__;
    // For this run type the program is started at the configured address, not at the one the load
    // returned.
    if (run_type == OPTION_RUN_TYPE_POD) address = plug->pod_dwn_addr;
    if (pom_run_app(dev, run_type, address, 1) != 0) return __LINE__;
    if (check == 0) return 0;
    // Reached with NULL only for check values other than 0 and 1, since 1 was tested above. The
    // program has already been started by then.
    if (run == NULL) return __LINE__;
    for (int i = 0; i < OPTION_TEST_CHECKS; ++i) {
        Sleep(OPTION_WAIT_MS);
        // Any nonzero result leads to another wait, whereas pom_down_run_app gives up at once on a
        // failed read. The call fails after OPTION_TEST_CHECKS rounds of two seconds.
        if (pom_check_run_flag(plug, dev, run) == 0) return 0;
        LogPrint("err: %s %d\n", __func__, __LINE__);
    }
    return __LINE__;
}
