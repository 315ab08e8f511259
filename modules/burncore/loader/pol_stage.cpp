/* The loader stage from start to end: modules, working copy, package, device, the parameter
   download, the DRAM step, pom_init and pom_main, the disconnect and the clean-up. */
#include "pol_stage.h"

#include "burn_modules.h"
#include "burn_msg.h"
#include "burn_usb.h"
#include "param_cfg.h"
#include "pkg_access.h"
#include "pol_package.h"

#include <compat/object_handles.h>
#include <module_common.h>

#include <stdio.h>

namespace {

const char kDashes[] = "-------------------------------------------------------------------------------";

/* What one stage holds from its start to its end. */
typedef struct pol_stage {
    dorvat_thread_para *caller;
    dorvat_thread_para *copy;
    interface_center *center;
    uint8_t *param_buf;
    pol_package pkg;
    burn_dev *dev; /* the caller's record, or &own */
    burn_dev own;  /* the block's own record (bytes 1052..1059 of the caller's block) */
    int opened;    /* the USB device was opened into *dev */
    int product;
    char plug_path[MAX_PATH];
    char param_path[MAX_PATH];
    plug_para_t plug;
    cfg_para_t cfg;
} pol_stage;

/* The device record: the caller's (behind the handle at byte 1052), or the block's own bytes
   1052..1059 as a USB record. */
int choose_device(pol_stage *st) {
    if (st->caller->dev != 0) {
        st->dev = (burn_dev *)compat_handle_resolve(st->caller->dev, BURN_KIND_DEV);
        if (st->dev == NULL) {
            LogPrint("err: %s %d no device record behind handle %u\n", __func__, __LINE__, st->caller->dev);
            return __LINE__;
        }
    } else {
        st->own = dorvat_block_dev(st->caller);
        st->own.flag = BURN_DEV_USB;
        st->dev = &st->own;
    }
    if (st->dev->flag != 0) {
        char path[USB_NAME_LEN + 1];
        memcpy(path, st->copy->usbName, USB_NAME_LEN);
        path[USB_NAME_LEN] = '\0';
        int ret = usb_dev_open(path, st->dev);
        if (st->dev == &st->own) dorvat_set_block_dev(st->caller, &st->own);
        if (ret != 0 || st->dev->handle == 0) {
            LogPrint("err: %s %d open %s ret %d\n", __func__, __LINE__, path, ret);
            return __LINE__;
        }
        st->opened = 1;
    }
    return 0;
}

/* plug_cfg into the plug para record. */
int read_plug_cfg(pol_stage *st) {
    int ret = st->product ? pol_platform_path("misc.json", st->plug_path)
                          : pol_work_path(st->copy, PLUG_CFG_ITEM, st->plug_path);
    if (ret != 0) return __LINE__;
    if (!st->product && pol_package_extract(&st->pkg, PLUG_CFG_ITEM, st->plug_path) != 0) return __LINE__;
    ret = Get_Plug_Cfg(st->center, st->pkg.rotcodec, &st->plug, st->plug_path);
    if (!st->product) remove(st->plug_path);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    // The transfer size comes from the package: a piece buffer of it is taken later.
    if (st->plug.pol_xfer_len == 0 || st->plug.pol_xfer_len > POL_XFER_MAX) {
        LogPrint("err: %s %d pol_xfer_len 0x%x\n", __func__, __LINE__, st->plug.pol_xfer_len);
        return __LINE__;
    }
    return 0;
}

/* param_cfg's "OPT" into the cfg area, "DRAM" and "CPU" into the parameter buffer, and those two
   to the device. */
int down_param_cfg(pol_stage *st) {
    int ret = st->product ? pol_platform_path("param.json", st->param_path)
                          : pol_work_path(st->copy, PARAM_CFG_ITEM, st->param_path);
    if (ret != 0) return __LINE__;
    if (!st->product && pol_package_extract(&st->pkg, PARAM_CFG_ITEM, st->param_path) != 0) return __LINE__;
    int opera_len = 0, dram_len = 0, cpu_len = 0;
    ret = GetParamByName(st->copy, st->center, "OPT", &st->cfg.opera_para, (int)sizeof st->cfg.opera_para, &opera_len,
                         st->param_path);
    LogPrint("INFO: sizeof(opera_para_t) %d opera_len %d\n", (int)sizeof(opera_para_t), opera_len);
    if (ret == 0)
        ret = GetParamByName(st->copy, st->center, "DRAM", st->param_buf, POL_PARAM_BUFFER, &dram_len, st->param_path);
    LogPrint("INFO: sizeof(dram_para_t) %d dram_buf_len %d\n", (int)sizeof(dram_para_t), dram_len);
    if (ret == 0 && (dram_len < 0 || dram_len > POL_PARAM_BUFFER)) ret = __LINE__;
    if (ret == 0)
        ret = GetParamByName(st->copy, st->center, "CPU", st->param_buf + dram_len, POL_PARAM_BUFFER - dram_len,
                             &cpu_len, st->param_path);
    LogPrint("INFO: sizeof(cpu_para_t) %d cpu_buf_len %d\n", (int)sizeof(cpu_para_t), cpu_len);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    if (pol_down_cfg_para(&st->plug, st->dev, st->param_buf, (uint32_t)(dram_len + cpu_len)) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    if (!st->product) remove(st->param_path);
    LogPrint("cfg_para.opera_para.dram_id = %d\n", (int)st->cfg.opera_para.p[OPT_DRAM_SETUP]);
    return 0;
}

/* The DRAM set-up program chosen by the device's DRAM id, written to its load address. */
int down_dram_program(pol_stage *st) {
    static const char *const by_id[8] = {"pom_ddr3", "pom_ddr3", "pom_ddr4", "pom_ddr4",
                                         "pom_lp3",  "pom_lp3",  "pom_lp4",  "pom_lp4"};
    const char *item = "pom_ddr";
    if (st->plug.dram_id_addr != 0) {
        int id = 0;
        if (get_dram_id(st->copy, st->dev, &st->plug, &id) != 0) return __LINE__;
        item = by_id[id & 7];
    }
    char path[MAX_PATH];
    int ret = st->product ? pol_platform_path("pom_ddr3.bin", path) : pol_work_path(st->copy, item, path);
    if (ret != 0) return __LINE__;
    if (!st->product && pol_package_extract(&st->pkg, item, path) != 0) return __LINE__;
    ret = pol_down_dram_bin(st->copy, st->center, &st->plug, st->dev, item, path);
    if (!st->product) remove(path);
    if (ret != 0) {
        LogPrint("err: %s %d %s ret %d\n", __func__, __LINE__, item, ret);
        return __LINE__;
    }
    return 0;
}

/* Steps 4 to 14, with the working copy made. */
int run_steps(pol_stage *st) {
    st->product = pol_product_mode(st->copy);
    if (pol_package_open(st->copy, st->center, &st->pkg) != 0) return __LINE__;
    if (choose_device(st) != 0) return __LINE__;
    uint32_t ver = 0;
    if (get_pkg_ver(st->pkg.pkgread, st->pkg.handle, &ver) != 0) return __LINE__;
    if ((ver & PKG_VERSION_ROTCODEC) == 0) {
        LogPrint("err: %s %d pkg_ver=%d\n", __func__, __LINE__, (int)(ver & PKG_VERSION_ROTCODEC));
        return __LINE__;
    }
    if (read_plug_cfg(st) != 0) return __LINE__;
    if (down_param_cfg(st) != 0) return __LINE__;
    if (st->cfg.opera_para.p[OPT_DRAM_SETUP] == 1 && down_dram_program(st) != 0) return __LINE__;
    if (pol_init(st->copy, st->center, &st->plug, st->dev, &st->cfg) != 0) return __LINE__;
    if (pol_main(st->copy, st->center, &st->plug, st->dev, &st->cfg) != 0) return __LINE__;
    if (pol_dis_dev(st->dev) != 0) {
        LogPrint("ERR: %s %d FINISH!\n", __func__, __LINE__);
        return 0;
    }
    LogPrint("INFO: %s %d FINISH!\n", __func__, __LINE__);
    send_progress_msg(st->copy, 2);
    return 0;
}

/* The JSON form of param_cfg's "OPT" (its keys format_flag and next_step) into the cfg area. */
int read_json_opt(pol_stage *st) {
    int ret = st->product ? pol_platform_path("param.json", st->param_path)
                          : pol_work_path(st->copy, PARAM_CFG_ITEM, st->param_path);
    if (ret != 0) return __LINE__;
    if (!st->product && pol_package_extract(&st->pkg, PARAM_CFG_ITEM, st->param_path) != 0) return __LINE__;
    const cfgjson_if *json = (const cfgjson_if *)find_interface(st->center, CFGJSON_GUID);
    cfgjson_config *handle = json != NULL ? json->OpenConfig(st->param_path) : NULL;
    ret = handle != NULL && pom_get_cfg_para(json, handle, &st->cfg) == 0 ? 0 : __LINE__;
    if (handle != NULL && json->CloseConfig(handle) != 0) LogPrint("err: %s %d\n", __func__, __LINE__);
    if (!st->product) remove(st->param_path);
    if (ret != 0) LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
    return ret;
}

/* The test variant's steps: the block dumped, "OPT" read as JSON, pom_init run and, 2000 ms on,
   pom_main run; no plug_cfg, parameters, DRAM step or run flags, so the programs go in pieces of
   a fixed size. */
int run_test_steps(pol_stage *st) {
    dump_thread_para(st->copy);
    st->product = pol_product_mode(st->copy);
    if (pol_package_open(st->copy, st->center, &st->pkg) != 0) return __LINE__;
    if (choose_device(st) != 0) return __LINE__;
    if (read_json_opt(st) != 0) return __LINE__;
    st->plug.pol_xfer_len = POL_TEST_XFER_LEN;
    if (pol_down_run_app(st->copy, st->center, &st->plug, st->dev, "pom_init_item", 0, 0, 0, 0) != 0) return __LINE__;
    Sleep(POL_RUN_WAIT_MS);
    if (pol_down_run_app(st->copy, st->center, &st->plug, st->dev, "pom_main_item", 0, 0, 0, 1) != 0) return __LINE__;
    return 0;
}

/* Step 15: what was set up is taken down; a failure here fails the stage. */
int clean_up(pol_stage *st) {
    int ret = 0;
    if (!st->product && st->plug_path[0] != '\0') remove(st->plug_path);
    if (!st->product && st->param_path[0] != '\0') remove(st->param_path);
    if (pol_package_close(&st->pkg) != 0) ret = __LINE__;
    if (st->opened) {
        if (usb_dev_close(st->dev) != 0) ret = __LINE__;
        if (st->dev == &st->own) dorvat_set_block_dev(st->caller, &st->own);
        st->opened = 0;
    }
    if (burn_modules_unload(st->center) != 0) {
        LogPrint("err: %s %d unload\n", __func__, __LINE__);
        send_err_msg(st->copy, BURN_ERR_UNLOAD_DLL);
    }
    return ret;
}

void banner(const char *title) {
    LogPrint("//%s\n", kDashes);
    LogPrint("%s", title);
    LogPrint("//%s\n", kDashes);
}

/* The frame of a loader stage around its steps: modules, working copy, clean-up, the error message
   of a failure; announce sends DORVAT_INIT and progress 1 before the steps. */
int run_stage(dorvat_thread_para *para, int (*steps)(pol_stage *), int announce, const char *name) {
    char title[64];
    snprintf(title, sizeof title, "// DORVAT Ver %s\n", DORVAT_VERSION);
    banner(title);
    if (para == NULL) {
        LogPrint("err: %s %d\n", name, __LINE__);
        return __LINE__;
    }
    pol_stage *st = (pol_stage *)__MemAlloc(sizeof(pol_stage));
    interface_center *center = (interface_center *)__MemAlloc(sizeof(interface_center));
    uint8_t *param_buf = (uint8_t *)__MemAlloc(POL_PARAM_BUFFER);
    if (st == NULL || center == NULL || param_buf == NULL) {
        LogPrint("err: %s %d\n", name, __LINE__);
        send_err_msg(para, BURN_ERR_POM);
        if (st) __MemFree(st);
        if (center) __MemFree(center);
        if (param_buf) __MemFree(param_buf);
        return __LINE__;
    }
    st->caller = para;
    st->center = center;
    st->param_buf = param_buf;
    int ret = 0;
    if (burn_modules_load(center) != 0) {
        send_err_msg(para, BURN_ERR_LOAD_DLL);
        burn_modules_unload(center);
        ret = __LINE__;
    } else {
        st->copy = (dorvat_thread_para *)__MemAlloc(sizeof(dorvat_thread_para));
        if (st->copy == NULL) {
            LogPrint("err: %s %d\n", name, __LINE__);
            burn_modules_unload(center);
            send_err_msg(para, BURN_ERR_POM);
            ret = __LINE__;
        } else {
            memcpy(st->copy, para, sizeof *para);
            if (announce) {
                send_msg_info(st->copy, DORVAT_INIT);
                send_progress_msg(st->copy, 1);
            }
            ret = steps(st);
            int cleaned = clean_up(st);
            if (ret == 0) ret = cleaned;
            if (ret != 0) {
                LogPrint("err: %s %d ret = %d\n", name, __LINE__, ret);
                send_err_msg(st->copy, BURN_ERR_INIT_SYSTEM);
            }
            __MemFree(st->copy);
        }
    }
    __MemFree(param_buf);
    __MemFree(center);
    __MemFree(st);
    LogPrint("INFO: %s line %d OVER!!!!!!!!!! ret = %d\n", name, __LINE__, ret);
    banner("// POL END \n");
    return ret;
}

}  // namespace

int pol_stage_entry(dorvat_thread_para *para) {
    return run_stage(para, run_steps, 1, __func__);
}

int DorvatPolEntry_test(dorvat_thread_para *para) {
    return run_stage(para, run_test_steps, 0, __func__);
}
