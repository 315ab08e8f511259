// The stage entries and the partition-table query of the engine's interface table. The main
// stage dispatches by the block's mode byte to the package burn, the network burn, the product
// image burn or, by the package's dump selector, to a dump; a reader that steers the dispatch and
// fails says so to the tool with error 211, so the tool never waits for a stage that will not run.
#include "burn_modules.h"
#include "burn_msg.h"
#include "burncore_if.h"
#include "down_to_dev.h"
#include "net_burn.h"
#include "pol_entry.h"
#include "product_flow.h"
#include "storage_prep.h"
#include "upload.h"

#include <compat/object_handles.h>
#include <module_common.h>

#include <stdlib.h>

namespace {

// Module loading at the start of a stage; a failure sends error 300 with the caller's block.
int stage_load(dorvat_thread_para *para, interface_center *center) {
    if (burn_modules_load(center) == 0) return 0;
    send_err_msg(para, BURN_ERR_LOAD_DLL);
    burn_modules_unload(center);
    return __LINE__;
}

void stage_unload(dorvat_thread_para *para, interface_center *center) {
    if (burn_modules_unload(center) != 0) send_err_msg(para, BURN_ERR_UNLOAD_DLL);
}

// A reader that steers the dispatch failed without a message of its own: error 211 with the
// caller's block, so the tool does not wait for a stage that will not run.
int dispatch_reader_failed(dorvat_thread_para *para, const char *reader, int ret) {
    LogPrint("Err: %s %d %s ret = %d\n", __func__, __LINE__, reader, ret);
    send_err_msg(para, BURN_ERR_POM);
    return __LINE__;
}

int pom_dispatch(dorvat_thread_para *para, interface_center *center) {
    switch (para->mode) {
    case 2: return DorvatDownToDev(para, center);
    case 4: return dorvat_net_down_pkg(para, center);
    case 5: {
        int kind = 0;
        int ret = check_burn_file(para, center, &kind);
        if (ret != 0) return dispatch_reader_failed(para, "check_burn_file", ret);
        LogPrint("INFO:%s %d product kind %d\n", __func__, __LINE__, kind);
        return DorvatPkgProductToDev(para, center, kind);
    }
    default: {
        int flag = 0;
        int ret = check_dump_flag(para, center, &flag);
        if (ret != 0) return dispatch_reader_failed(para, "check_dump_flag", ret);
        switch (flag) {
        case 0: return DorvatDownToDev(para, center);
        case 1: return DorvatUploadFromDev(para, center);
        case 2: return DorvatUploadFromDisk(para, center);
        default: LogPrint("INFO:%s %d dump flag %d: nothing to run\n", __func__, __LINE__, flag); return 0;
        }
    }
    }
}

}  // namespace

int DorvatPolEntry(dorvat_thread_para *para) {
    return pol_stage_entry(para);
}

int DorvatPomEntry(dorvat_thread_para *para) {
    if (para == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    interface_center *center = (interface_center *)__MemAlloc(sizeof(interface_center));
    if (center == NULL) return __LINE__;
    int ret = stage_load(para, center);
    if (ret == 0) {
        ret = pom_dispatch(para, center);
        if (ret != 0) LogPrint("err: %s %d ret = %d\n", __func__, __LINE__, ret);
        stage_unload(para, center);
    }
    __MemFree(center);
    return ret;
}

int DorvatGetImbrInfo(dorvat_thread_para *para, imbr_info out[3]) {
    if (para == NULL || out == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    return burn_get_imbr_info(para, out);
}
