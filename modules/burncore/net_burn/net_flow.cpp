// The network burn flow, step by step over one working copy of the caller's block.
#include "net_burn.h"

#include "boot_items.h"
#include "burn_cmd.h"
#include "burn_items.h"
#include "burn_modules.h"
#include "burn_msg.h"
#include "burn_uart.h"
#include "flow_fail.h"
#include "pkg_work.h"
#include "spnd_nftl.h"
#include "storage_prep.h"
#include "storage_types.h"
#include "update_burn.h"

#include <compat/object_handles.h>
#include <crcsum_if.h>
#include <module_common.h>

#include <stdio.h>
#include <string.h>

namespace {

// Burns a whole package into a device reached over the network, in stages that share one
// net_flow_s block. dorvat_net_down_pkg makes the block and a working copy of the caller's
// parameters, then open_all, configure, prepare_storage, write_all and finish run in that order,
// each after the success of the one before. The earlier stages leave in the block what later ones
// need: modules and options, then the device's facts and the piece size, then the table and the
// final sector size. clean_up runs after the stages whether they succeeded or not.
#define FLOW "dorvat_net_down_pkg"
#define FORMAT_FULL 0x1u
#define NEXT_STEP_RESET 1u
#define DASH_LINE "//-------------------------------------------------------------------------------\n"

// Zeroed at the start and kept at one heap address, because ctx.plug points at plug inside it. cfg
// and table come from the flow items and must not be used once clean_up has released those.
struct net_flow_s {
    pkg_work work;  // the working copy of the caller's block, the package and its modules
    interface_center *center;
    cfg_para_t *cfg;
    burn_imbr_record *table;
    plug_para_t plug;
    net_burn_ctx ctx;
    uint64_t start_ms;
    int mtd_nand_flag;
    flow_report report;
};

// Failures of the stages pass through here; code picks the error to report, and a call without one
// uses BURN_ERR_POM.
int fail(net_flow_s &f, int line, int code = BURN_ERR_POM) {
    return flow_fail(&f.report, &f.work, line, code);
}

bool work_path(const net_flow_s &f, const char *name, char path[MAX_PATH]) {
    return pkg_work_path(&f.work, name, path) == 0;
}

bool extract(const net_flow_s &f, const char *name, char path[MAX_PATH]) {
    return pkg_work_extract(&f.work, name, path) == 0;
}

// Steps 2 and 3: the data items, the package and the modules.
int open_all(net_flow_s &f) {
    flow_items items;
    if (flow_items_attach(f.work.copy, 0, &items) != 0) return fail(f, __LINE__);
    f.cfg = items.cfg;
    f.table = items.table;
    send_run_msg(f.work.copy, BURN_RUN_BURNING);
    f.work.strpool = (const strpool_if *)find_interface(f.center, STRPOOL_GUID);
    f.work.pkgread = (const pkgread_if *)find_interface(f.center, PKGREAD_GUID);
    if (f.work.strpool == NULL || f.work.pkgread == NULL) return fail(f, __LINE__);
    if (pkg_work_open(&f.work) != 0) return fail(f, __LINE__);
    f.work.rotcodec = (const rotcodec_if *)find_interface(f.center, ROTCODEC_GUID);
    // Two of these modules are looked up here just for their presence, so a missing one stops the
    // burn before anything is written to the device.
    if (find_interface(f.center, CRCSUM_GUID) == NULL || find_interface(f.center, IMBRGEN_GUID) == NULL ||
        f.work.rotcodec == NULL)
        return fail(f, __LINE__);
    LogPrint("INFO: %s %d POM BEGIN!\n", FLOW, __LINE__);
    return 0;
}

// Steps 4 to 7: plug_cfg, the OPT record, the device's information.
int configure(net_flow_s &f) {
    char path[MAX_PATH];
    if (!extract(f, PLUG_CFG_ITEM, path)) return fail(f, __LINE__);
    int ret = Get_Plug_Cfg(f.center, f.work.rotcodec, &f.plug, path);
    // Removed before the result is tested, so a failed parse leaves no file behind.
    remove(path);
    if (ret != 0) return fail(f, __LINE__);
    send_progress_msg(f.work.copy, 3);
    // This file stays in the work folder until clean_up, because net_down_spnd_nftl_param reads it
    // from there later.
    if (!extract(f, PARAM_CFG_ITEM, path)) return fail(f, __LINE__);
    memset(f.cfg, 0, sizeof *f.cfg);
    int len = 0;
    if (GetParamByName(f.work.copy, f.center, "OPT", &f.cfg->opera_para, sizeof f.cfg->opera_para, &len, path) != 0 ||
        len == 0)
        return fail(f, __LINE__);

    total_cnt = 0;
    er_cnt = 0;
    f.start_ms = GetTickCount64();
    send_run_msg(f.work.copy, BURN_RUN_SCANNING);
    net_dev_info &info = f.ctx.info;
    if (get_net_devinfo(f.ctx.dev, &info) != 0) return fail(f, __LINE__, BURN_ERR_SCAN_STORAGE);
    LogPrint("stor_type %d storage_cap 0x%x sector_size 0x%x fifo_cnt 0x%x spnd_ver 0x%x\n", (int)info.storage_type,
             info.storage_cap, info.sector_size, info.fifo_cnt, info.spnd_ver);
    // The piece size sizes the writers' buffers and cuts items into decodable pieces.
    if (info.fifo_cnt % IMBR_SECTOR != 0 || info.fifo_cnt > ITEM_PIECE_MAX) {
        LogPrint("Err %s %d fifo_cnt 0x%x is not whole sectors of at most 0x%x\n", FLOW, __LINE__, info.fifo_cnt,
                 ITEM_PIECE_MAX);
        return fail(f, __LINE__, BURN_ERR_SCAN_STORAGE);
    }
    // The shared piece size: net_verified_write hands it to net_cmd_xfer, and the parameter block
    // writer cuts its pieces by it.
    fifo_cnt = info.fifo_cnt;
    f.ctx.storage_type = info.storage_type;
    f.ctx.capacity = info.storage_cap;
    // The unit to begin with; prepare_storage replaces sector size and capacity together for SPI
    // NAND and SPI NOR.
    f.ctx.sector_size = IMBR_SECTOR;
    return 0;
}

// Steps 8 to 15: the partition table, its checks, the format, the storage initialisation and the
// sector size.
int prepare_storage(net_flow_s &f) {
    char tailgon[MAX_PATH], imbr[MAX_PATH];
    if (!extract(f, TAILGON_ITEM, tailgon)) return fail(f, __LINE__);
    if (!work_path(f, IMBR_ITEM_FILE, imbr)) return fail(f, __LINE__);
    if (save_imbr_by_storage_type(f.work.copy, f.center, tailgon, imbr, f.ctx.storage_type) != 0)
        return fail(f, __LINE__);
    const crcsum_if *crcsum = (const crcsum_if *)find_interface(f.center, CRCSUM_GUID);
    if (pom_get_imbr_para(crcsum, imbr, f.table) != 0) return fail(f, __LINE__);
    const bool nand = f.ctx.storage_type == STORAGE_SPI_NAND;
    // Stays 1 unless check_imbr_mtd changes it for SPI NAND. With 0 there, write_all writes the
    // SPI-NAND GPT image.
    f.mtd_nand_flag = 1;
    if (nand) {
        if (check_imbr_mtd(f.table, &f.mtd_nand_flag) != 0) return fail(f, __LINE__);
        LogPrint("INFO %s %d mtd_nand_flag %d\n", FLOW, __LINE__, f.mtd_nand_flag);
    }
    if (net_down_imbr(&f.ctx, f.table) != 0) return fail(f, __LINE__);
    if (nand) {
        if (net_down_spnd_lib(&f.ctx) != 0 || net_down_spnd_nftl_param(&f.ctx) != 0 ||
            net_down_spnd_nftl_start_raw_rsvd(&f.ctx, f.table) != 0)
            return fail(f, __LINE__);
        if (pom_check_ubifs(f.table) != 0) {
            LogPrint("err: %s %d check_ubifs fail\n", FLOW, __LINE__);
            return fail(f, __LINE__, BURN_ERR_CHECK_IMBR);
        }
    } else if (pom_check_imbr_para(f.ctx.storage_type, f.ctx.capacity, f.table) != 0) {
        return fail(f, __LINE__, BURN_ERR_CHECK_IMBR);
    }

    // A reference into the option record, so the bit set for SPI NOR stays set there. SPI NOR is
    // thereby formatted whatever the options say.
    uint32_t &format_flag = f.cfg->opera_para.p[0];
    if (f.ctx.storage_type == STORAGE_SPI_NOR) format_flag |= FORMAT_FULL;
    if ((format_flag & FORMAT_FULL) != 0) {
        send_run_msg(f.work.copy, BURN_RUN_FORMATTING);
        if (format_net_storage(f.ctx.dev, f.ctx.storage_type) != 0) return fail(f, __LINE__);
    }
    send_progress_msg(f.work.copy, 4);
    if (storage_init(f.ctx.dev, f.ctx.storage_type) != 0) return fail(f, __LINE__);
    if (nand) {
        // A separate record, so ctx.info keeps the first answer, whose spnd_ver write_all tests
        // later.
        net_dev_info again;
        memset(&again, 0, sizeof again);
        if (get_net_devinfo(f.ctx.dev, &again) != 0) return fail(f, __LINE__);
        // Page sectors: whole 512-byte sectors that the pieces are made of.
        if (again.sector_size == 0 || again.sector_size % IMBR_SECTOR != 0 || fifo_cnt % again.sector_size != 0) {
            LogPrint("Err %s %d sector_size 0x%x fifo_cnt 0x%x\n", FLOW, __LINE__, again.sector_size, fifo_cnt);
            return fail(f, __LINE__);
        }
        f.ctx.capacity = again.storage_cap;
        f.ctx.sector_size = again.sector_size;
        // The table is checked in 512-byte sectors: 65536 page sectors of 2048 bytes become 4 *
        // 65536 = 262144. The product is made in 64 bits and tested, because it can exceed the
        // 32-bit argument.
        const uint64_t sectors = (uint64_t)(again.sector_size / IMBR_SECTOR) * again.storage_cap;
        if (sectors > 0xFFFFFFFFu || pom_check_imbr_para(f.ctx.storage_type, (uint32_t)sectors, f.table) != 0)
            return fail(f, __LINE__, BURN_ERR_CHECK_IMBR);
    }
    if (f.ctx.storage_type == STORAGE_SPI_NOR) {
        // Done after the table check, which took the capacity in 512-byte sectors. A capacity of
        // 32768 such sectors becomes 32768 * 512 / 4096 = 4096; multiplying in 64 bits keeps a
        // large capacity from wrapping.
        f.ctx.sector_size = 4096;
        f.ctx.capacity = (uint32_t)((uint64_t)f.ctx.capacity * IMBR_SECTOR / 4096);
    }
    return 0;
}

// Steps 16 to 19: the sizes, the partitions, both boot stages, the GPT image.
int write_all(net_flow_s &f) {
    uint64_t uboot = 0, size = 0;
    pom_get_uboot_size(f.work.copy, f.center, f.ctx.storage_type, f.table, &uboot, 1);
    if (pom_get_pkg_size(f.work.copy, f.center, f.ctx.sector_size, f.table, &size) != 0) return fail(f, __LINE__);
    // The total has to be set and done be 0 before the first writer runs, since progress is worked
    // out from the two.
    f.ctx.total = uboot + size;
    f.ctx.done = 0;
    // The partitions come first, so a failure in them returns before the boot stages are written.
    if (net_down_pkg_fw(&f.ctx, f.table) != 0) return fail(f, __LINE__, BURN_ERR_DOWN_PARTITION);
    if (net_down_prevoke(&f.ctx) != 0) return fail(f, __LINE__, BURN_ERR_DOWN_PREVOKE);
    if (net_down_tailgon(&f.ctx) != 0) return fail(f, __LINE__, BURN_ERR_DOWN_TAILGON);
    const bool nand = f.ctx.storage_type == STORAGE_SPI_NAND;
    if (nand && f.ctx.info.spnd_ver == 0) {
        char path[MAX_PATH];
        // The upload creates the file that the next call reads. The block goes to an offset from
        // the start of each prevoke copy, so this step follows net_down_prevoke.
        if (!work_path(f, SPI_NAND_PARAM_FILE, path) || net_upload_spnd_param(&f.ctx, path) != 0 ||
            net_down_spnd_param_to_dev(&f.ctx, f.work.handle, path) != 0)
            return fail(f, __LINE__);
    }
    int ret = 0;
    if (!nand)
        ret = net_down_efi(&f.ctx, f.cfg, f.table);
    else if (f.mtd_nand_flag == 0)
        ret = net_down_efi_for_spnd(&f.ctx, f.cfg, f.table);
    if (ret != 0) {
        // The only failure after which the burn goes on.
        LogPrint("INFO: %s %d ret %d but continue ^_^ \n", FLOW, __LINE__, ret);
        // Sent directly and not through fail; ret is not passed on, so finish still runs and can
        // send the success message.
        send_err_msg(f.work.copy, BURN_ERR_DOWN_IMBR);
    }
    return 0;
}

// Step 20: the reset and the success.
int finish(net_flow_s &f) {
    // 99 is also the most that net_progress_value gives; 100 waits until a requested reset has
    // succeeded.
    send_progress_msg(f.work.copy, 99);
    if (f.cfg->opera_para.p[1] == NEXT_STEP_RESET) {
        LogPrint("// POM BEGIN RESET tid %d \n", (int)GetCurrentThreadId());
        if (net_dev_reset(f.ctx.dev) != 0) return fail(f, __LINE__);
    }
    char path[MAX_PATH];
    if (work_path(f, TAILGON_ITEM, path)) remove(path);
    if (work_path(f, IMBR_ITEM_FILE, path)) remove(path);
    send_progress_msg(f.work.copy, 100);
    // Set before the final message, so the report already shows that a message went out if
    // clean_up fails afterwards.
    f.report.message_sent = 1;
    send_msg_info(f.work.copy, DORVAT_SUCCESS);
    return 0;
}

// Step 21: everything the call holds is given back, whatever happened.
int clean_up(net_flow_s &f, int ret) {
    char path[MAX_PATH];
    if (work_path(f, PARAM_CFG_ITEM, path)) remove(path);
    // On success finish has already removed these two files.
    if (ret != 0) {
        if (work_path(f, TAILGON_ITEM, path)) remove(path);
        if (work_path(f, IMBR_ITEM_FILE, path)) remove(path);
    }
    if (pkg_work_close(&f.work) != 0) {
        LogPrint("Err %s %d package close\n", FLOW, __LINE__);
        ret = fail(f, __LINE__, BURN_ERR_CLOSE_PKG);
    }
    if (flow_items_release(f.work.copy) != 0) ret = fail(f, __LINE__);
    LogPrint(DASH_LINE);
    if (ret != 0) {
        LogPrint("// POM ERR! tid %d ret %d total_cnt %d  er_cnt %d\n", (int)GetCurrentThreadId(), ret, (int)total_cnt,
                 (int)er_cnt);
    } else {
        // At least 1 ms keeps the division below defined. For 10485760 bytes in 2000 ms the rate
        // is 10240 * 1000 / 2000 = 5120 KB/s.
        uint64_t ms = GetTickCount64() - f.start_ms;
        if (ms == 0) ms = 1;
        LogPrint("// POM END!  total_cnt %d  er_cnt %d  rate %d KB/S\n", (int)total_cnt, (int)er_cnt,
                 (int)(f.ctx.done / 1024 * 1000 / ms));
    }
    LogPrint(DASH_LINE);
    return ret;
}

}  // namespace

int dorvat_net_down_pkg(dorvat_thread_para *para, interface_center *center) {
    LogPrint(DASH_LINE);
    LogPrint("// DORVAT Ver %s\n", DORVAT_VERSION);
    LogPrint(DASH_LINE);
    if (para == NULL || center == NULL) {
        LogPrint("Err %s %d\n", FLOW, __LINE__);
        return __LINE__;
    }
    net_flow_s *f = (net_flow_s *)__MemAlloc(sizeof(net_flow_s));
    if (f == NULL) return __LINE__;
    memset(f, 0, sizeof *f);
    f->center = center;
    f->work.caller = para;
    f->report.flow = FLOW;
    if (pkg_work_copy_block(&f->work) != 0) {
        __MemFree(f);
        return __LINE__;
    }
    f->ctx.para = f->work.copy;
    f->ctx.center = center;
    f->ctx.plug = &f->plug;

    int ret = 0;
    // A zero handle is not resolved; the null record goes on to net_dev_of, and the test of its
    // result covers both cases.
    const burn_dev *dev = para->dev != 0 ? (const burn_dev *)compat_handle_resolve(para->dev, BURN_KIND_DEV) : NULL;
    f->ctx.dev = net_dev_of(dev);
    if (f->ctx.dev == NULL) {
        LogPrint("Err %s %d no network device record\n", FLOW, __LINE__);
        // From here on a failure runs on to clean_up and the two frees instead of returning at
        // once.
        ret = fail(*f, __LINE__);
    }
    if (ret == 0) ret = open_all(*f);
    if (ret == 0) ret = configure(*f);
    if (ret == 0) ret = prepare_storage(*f);
    if (ret == 0) ret = write_all(*f);
    if (ret == 0) ret = finish(*f);
    ret = clean_up(*f, ret);
    // Freed after clean_up, which still releases the flow items through the copy.
    __MemFree(f->work.copy);
    __MemFree(f);
    return ret;
}
