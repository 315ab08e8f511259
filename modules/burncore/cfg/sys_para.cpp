// The partition defaults that the package's "SYS" parameters give a storage type.
#include "sys_para.h"

#include "data_items.h"
#include "param_cfg.h"
#include "pkg_access.h"

#include <module_common.h>

#include <stddef.h>

namespace {

// Byte offset of the storage type's group inside "prv_cfg", or 0 for a type without one.
size_t sys_group_offset(uint32_t type) {
    switch (type) {
    case STORAGE_NAND: return 368;
    case STORAGE_MMC:
    case STORAGE_MMC2: return 328;
    case STORAGE_SPI_NOR: return 288;
    case STORAGE_SPI_NAND: return 248;
    default: return 0;
    }
}

}  // namespace

int get_mbr_para(dorvat_thread_para *para, interface_center *center, uint32_t storage_type, mbr_para_t **out) {
    if (para == NULL || center == NULL || out == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    cfg_para_t *cfg = (cfg_para_t *)data_item_by_name(data_item_list_of(para), DATA_ITEM_CFG);
    if (cfg == NULL || data_item_length(data_item_list_of(para), DATA_ITEM_CFG) < sizeof(cfg_para_t)) {
        LogPrint("err: %s %d no %s\n", __func__, __LINE__, DATA_ITEM_CFG);
        return __LINE__;
    }
    char path[MAX_PATH];
    if (pkg_item_path(para->WorkDir, PARAM_CFG_ITEM, path) != 0) return __LINE__;
    int length = 0;
    int ret = GetParamByName(para, center, "SYS", &cfg->sys_para, sizeof cfg->sys_para, &length, path);
    if (ret != 0 || length == 0) {
        LogPrint("warning: %s %d can not get the section of %s\n", __func__, __LINE__, "SYS");
        return __LINE__;
    }
    size_t group = sys_group_offset(storage_type);
    if (group == 0) {
        LogPrint("err: %s %d error storage_type %d \n!", __func__, __LINE__, (int)storage_type);
        return __LINE__;
    }
    // The group's ten words must come from the record, not from what the area held before.
    if (offsetof(cfg_para_t, sys_para) + (size_t)length < group + sizeof(mbr_para_t)) {
        LogPrint("warning: %s %d can not get the section of %s\n", __func__, __LINE__, "SYS");
        return __LINE__;
    }
    *out = (mbr_para_t *)((uint8_t *)cfg + group);
    return 0;
}
