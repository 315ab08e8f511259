// The main-stage burn flow, step by step over one working copy of the caller's block.
#include "down_to_dev.h"

#include "boot_items.h"
#include "burn_checks.h"
#include "burn_items.h"
#include "burn_modules.h"
#include "burn_monitor.h"
#include "burn_msg.h"
#include "burn_record.h"
#include "dev_programs.h"
#include "flow_fail.h"
#include "imbr_record.h"
#include "option_items.h"
#include "param_cfg.h"
#include "pkg_access.h"
#include "pkg_download.h"
#include "pkg_signature.h"
#include "pkg_work.h"
#include "plug_cfg.h"
#include "sec_download.h"
#include "spnd_burn.h"
#include "spnd_chip.h"
#include "spnd_nftl.h"
#include "spnd_param_block.h"
#include "storage_prep.h"
#include "storage_steps.h"
#include "storage_types.h"
#include "update_burn.h"
#include "update_cfg.h"
#include "verify_partitions.h"

#include <module_common.h>

#include <stdio.h>
#include <string.h>

namespace {

#define FLOW "DorvatDownToDev"
#define PARAM_BUF_LEN 1024
// Placeholder kept in storage_type until scan stores the type that the device reported.
#define STORAGE_NOT_SCANNED 15
#define MISC_SECURITY 0x1u        /* misc_cfg_val bit 0: run the security step */
#define MISC_CHECK_SIGNATURE 0x2u /* bit 1: check the package signature */
#define FORMAT_FULL 0x1u          /* p0 bit 0: full burn */
#define FORMAT_NEVER_ASK 0x2u     /* p0 bit 1: never ask the operator */
#define VERIFY_AFTER 0x2u         /* p2 bit 1 */
#define CLEAR_USERDATA 0x1u       /* p4 bit 0 */
#define MODE_ASK 0x80
// A burn in this mode always formats, skips the read-back in verify and sends the net flag near
// the end.
#define MODE_NET 2
#define SECURITY_WAIT_MS 500
#define POD_WAIT_MS 500
#define DASH_LINE "//-------------------------------------------------------------------------------\n"

// State of one burn, allocated zeroed and passed by reference through every step. clean_up depends
// on those zeros to tell what was really acquired, so a new resource needs a field whose zero
// value means that nothing is held. cfg, run and table point into items attached to the working
// copy and become invalid once flow_items_release has run.
struct flow_s {
    pkg_work w;  // the working copy, the package and the device
    interface_center *center;
    uint8_t *param_buf;
    cfg_para_t *cfg;
    pom_run_flag *run;
    burn_imbr_record *table;
    bool watchdog;
    plug_para_t plug;
    burn_record record;
    firm_ver_record firm_ver;
    uint32_t storage_type;
    // The unit changes during the flow: 512-byte sectors after the scan, then units of sector_size
    // once format_and_size has handled SPI-NAND or SPI-NOR.
    uint32_t capacity;
    uint32_t sector_size;
    // Read from the device only for SPI-NAND. A zero there makes write_all fetch the parameter
    // block from the device and send it back down.
    uint8_t spnd_ver;
    int mtd_nand_flag;
    bool extern_drv;
    bool update_format;
    bool full;
    // total is set once in write_all; done is passed by address through the partition and
    // boot-stage writers, so they share one running count against that total.
    uint64_t total;
    uint64_t done;
    uint64_t burn_start;
    uint64_t verify_start;
    flow_report report;
};

// The caller passes its own __LINE__, because the macro used in here would give the same line for
// every failure. The default code serves steps that have no more specific error to report.
int fail(flow_s &f, int line, int code = BURN_ERR_POM) {
    return flow_fail(&f.report, &f.w, line, code);
}
// Takes neither an error code nor the working copy, so unlike fail it has nothing to send a
// message with; it only notes the failure in the report.
int failed_with_message(flow_s &f, int line) {
    return flow_failed_with_message(&f.report, line);
}

// Bytes become KB and milliseconds become seconds: 10485760 bytes in 2000 ms are 10240 KB, times
// 1000, divided by 2000, which gives 5120 KB/s. since must be a GetTickCount64 value.
float speed_kbs(uint64_t bytes, uint64_t since) {
    return (float)bytes / 1024.0f * 1000.0f / (float)flow_elapsed_ms(since);
}

// Step 1: the working copy, its data items and the burn record.
int prepare(flow_s &f) {
    if (pkg_work_copy_block(&f.w) != 0) return __LINE__;  // no block to send a message with
    f.param_buf = (uint8_t *)__MemAlloc(PARAM_BUF_LEN);
    flow_items items;
    if (f.param_buf == NULL || flow_items_attach(f.w.copy, 1, &items) != 0) return fail(f, __LINE__);
    f.cfg = items.cfg;
    f.run = items.run;
    f.table = items.table;
    // Attaching the record to the copy lets steps that receive only the block reach it through
    // burn_record_of. The record lives inside flow_s, so clean_up has to detach it before the flow
    // is freed.
    if (burn_record_attach(f.w.copy, &f.record) != 0) return fail(f, __LINE__);
    send_run_msg(f.w.copy, BURN_RUN_BURNING);
    return 0;
}

// Steps 2 to 4: the package, the device and its watchdog, the modules.
int open_all(flow_s &f) {
    // Both interfaces must be stored in f.w before pkg_work_open, which receives nothing but that
    // structure.
    f.w.strpool = (const strpool_if *)find_interface(f.center, STRPOOL_GUID);
    f.w.pkgread = (const pkgread_if *)find_interface(f.center, PKGREAD_GUID);
    if (f.w.strpool == NULL || f.w.pkgread == NULL) return fail(f, __LINE__);
    if (pkg_work_open(&f.w) != 0) return fail(f, __LINE__, BURN_ERR_OPEN_PKG);
    LogPrint("INFO: %s %d ----- Init Success!\n", FLOW, __LINE__);
    if (pkg_work_dev_open(&f.w) != 0) return fail(f, __LINE__, BURN_ERR_OPEN_DEV);
    if (f.w.opened) {
        if (watchdog_begin(f.w.copy) != 0) return fail(f, __LINE__);
        // Set only after watchdog_begin succeeded, so clean_up does not end a watchdog that never
        // began.
        f.watchdog = true;
    }
    f.w.rotcodec = (const rotcodec_if *)find_interface(f.center, ROTCODEC_GUID);
    // The checksum and table modules are only tested for presence here, and the steps that use
    // them look them up again. A missing one thus ends the burn before any configuration is sent.
    if (find_interface(f.center, CRCSUM_GUID) == NULL || find_interface(f.center, IMBRGEN_GUID) == NULL ||
        f.w.rotcodec == NULL)
        return fail(f, __LINE__);
    LogPrint("INFO: %s %d ----- POM BEGIN!\n", FLOW, __LINE__);
    return 0;
}

// Steps 5 to 13: plug_cfg, the begin program, param_cfg and its records, the extern driver, the
// identity data.
int configure(flow_s &f) {
    char path[MAX_PATH];
    if (pkg_work_extract(&f.w, PLUG_CFG_ITEM, path) != 0) return fail(f, __LINE__, BURN_ERR_GET_ITEM);
    int ret = Get_Plug_Cfg(f.center, f.w.rotcodec, &f.plug, path);
    // The extracted file is deleted before ret is tested, so a parse failure does not leave it
    // behind. The begin, end and identity items follow the same pattern.
    remove(path);
    if (ret != 0) return fail(f, __LINE__, BURN_ERR_PARSE_CFG);
    // Checked as soon as it is known, because the later downloads take this length as their
    // transfer size and format_and_size divides it by the sector size.
    if (pkg_work_xfer_len_check(f.plug.pom_xfer_len) != 0) return fail(f, __LINE__, BURN_ERR_PARSE_CFG);
    send_progress_msg(f.w.copy, 3);

    if (pkg_work_has_item(&f.w, POT_BEGIN_ITEM)) {
        if (pkg_work_extract(&f.w, POT_BEGIN_ITEM, path) != 0) return fail(f, __LINE__, BURN_ERR_GET_ITEM);
        ret = pom_wdg(f.w.copy, &f.plug, f.w.dev, path, f.run, 1, 0);
        remove(path);
        if (ret != 0) return fail(f, __LINE__);
    }

    // This file is not removed after the first read: OPT, BOOT and SYS are all read from it by
    // path. path must therefore keep naming it until the SYS record is done; clean_up deletes the
    // file.
    if (pkg_work_extract(&f.w, PARAM_CFG_ITEM, path) != 0) return fail(f, __LINE__, BURN_ERR_GET_ITEM);
    LogPrint("INFO: %s %d ----- Start Config\n", FLOW, __LINE__);
    memset(f.cfg, 0, sizeof *f.cfg);
    int len = 0;
    // OPT is the one mandatory record, and an empty one fails as well, since its words steer the
    // rest of the flow. A missing or empty BOOT or SYS record only skips its download.
    if (GetParamByName(f.w.copy, f.center, "OPT", &f.cfg->opera_para, sizeof f.cfg->opera_para, &len, path) != 0 ||
        len == 0)
        return fail(f, __LINE__, BURN_ERR_PARSE_CFG);

    // An offset of zero in the plug configuration switches the matching download off; the same
    // rule holds for the BOOT, OPT and SYS blocks below.
    if (f.plug.nor_param_offset != 0) down_nor_param_bin(f.w.copy, f.center, &f.plug, f.w.dev);

    len = 0;
    memset(f.param_buf, 0, PARAM_BUF_LEN);
    if (GetParamByName(f.w.copy, f.center, "BOOT", f.param_buf, PARAM_BUF_LEN, &len, path) == 0 && len > 0 &&
        f.plug.boot_param_offset != 0)
        down_param_to_dram(f.w.dev, f.param_buf, f.plug.boot_param_offset, (uint32_t)len, f.plug.pom_xfer_len);

    // Takes bits 5 to 8 of p2. With p2 = 0x42 the shift gives 2 and the mask keeps it, so the
    // value is 2, while bit 1 of the same word separately asks for verification. Zero sends
    // nothing.
    const uint32_t first_scan = (f.cfg->opera_para.p[2] >> 5) & 0xFu;
    if (f.plug.opt_param_offset != 0 && first_scan != 0) {
        // The buffer still holds the BOOT record and all 1024 bytes are sent, so without clearing
        // it the device would get old BOOT bytes after the option data.
        memset(f.param_buf, 0, PARAM_BUF_LEN);
        memcpy(f.param_buf, &f.cfg->opera_para, sizeof f.cfg->opera_para);
        LogPrint("INFO: update first storage scan %d", first_scan);
        down_param_to_dram(f.w.dev, f.param_buf, f.plug.opt_param_offset, PARAM_BUF_LEN, f.plug.pom_xfer_len);
    }

    len = 0;
    if (GetParamByName(f.w.copy, f.center, "SYS", &f.cfg->sys_para, sizeof f.cfg->sys_para, &len, path) == 0 &&
        len > 0 && f.plug.sys_param_offset != 0) {
        memset(f.param_buf, 0, PARAM_BUF_LEN);
        memcpy(f.param_buf, &f.cfg->sys_para, sizeof f.cfg->sys_para);
        LogPrint("INFO: Down sys for fmt get tailgon_start info\n");
        down_param_to_dram(f.w.dev, f.param_buf, f.plug.sys_param_offset, PARAM_BUF_LEN, f.plug.pom_xfer_len);
    }

    // The result has three cases: negative is a failure, zero means no driver, and a positive
    // value is remembered so that the driver can be sent before later storage steps.
    const int extern_drv = pkg_work_take_extern_driver(&f.w);
    if (extern_drv < 0) return fail(f, __LINE__, BURN_ERR_GET_ITEM);
    f.extern_drv = extern_drv != 0;

    if (pkg_work_has_item(&f.w, ID_DATA_ITEM)) {
        if (pkg_work_extract(&f.w, ID_DATA_ITEM, path) != 0) return fail(f, __LINE__, BURN_ERR_GET_ITEM);
        ret = pom_down_id_data(f.w.copy, f.center, &f.plug, f.w.dev, path);
        remove(path);
        if (ret != 0) return fail(f, __LINE__);
    }
    return 0;
}

// Sends the driver file from the working directory. It can be needed up to four times: before the
// scan, the format, the capacity query and the option program, the last three for SPI-NAND only.
// The file must therefore stay until clean_up. Callers report the failure themselves, so this does
// not call fail.
int down_extern_driver(flow_s &f) {
    char path[MAX_PATH];
    if (pkg_work_path(&f.w, SPNDDRV_ITEM, path) != 0) return __LINE__;
    int ret = pom_down_spnddrv(&f.plug, f.w.dev, path);
    if (ret != 0) {
        LogPrint("dowm spnd.bin fail ret %d\n", ret);
        return __LINE__;
    }
    return 0;
}

// Step 14: the storage scan.
int scan(flow_s &f) {
    send_run_msg(f.w.copy, BURN_RUN_SCANNING);
    // The storage type is still unknown here, so the driver goes down whenever the package has
    // one, without the SPI-NAND test used later.
    if (f.extern_drv && down_extern_driver(f) != 0) return fail(f, __LINE__);
    if (pom_storage_scan(f.w.copy, f.center, &f.plug, f.w.dev, f.run) != 0)
        return fail(f, __LINE__, BURN_ERR_SCAN_STORAGE);
    if (pom_run_finish_check(f.w.copy, f.run, 1) != 0) return failed_with_message(f, __LINE__);
    // The scan leaves its results in the run block, type at offset 8 and capacity at offset 12.
    // The SPI-NAND capacity query later refills offset 12, so the values are copied out now.
    f.storage_type = run_word(f.run, 8);
    f.capacity = run_word(f.run, 12);
    LogPrint("INFO: %s %d storage_type = 0x%x, storage_cap = %dMB\n", FLOW, __LINE__, f.storage_type,
             f.capacity / IMBR_SECTORS_PER_MB);
    return 0;
}

// Step 15: the chip's security state against the package. With signature checking on, a secure
// package's signature is verified before any security record reaches the chip.
int settle_security(flow_s &f) {
    // The signature bit has an effect only together with this one: misc_cfg_val 2 returns here,
    // while 3 goes on and checks a secure package's signature.
    if ((f.plug.misc_cfg_val & MISC_SECURITY) == 0) return 0;
    uint32_t pkg_ver = 0;
    if (get_pkg_ver(f.w.pkgread, f.w.handle, &pkg_ver) != 0) return fail(f, __LINE__);
    // The efuse type stands in for the scanned one here; write_all calls the same download again
    // with the real storage type.
    if (pom_down_pod(f.w.copy, f.center, &f.plug, f.w.dev, STORAGE_MMC_EFUSE) != 0) return fail(f, __LINE__);
    Sleep(SECURITY_WAIT_MS);
    uint8_t sec_flag = 0;
    if (get_sec_flag(f.w.copy, &f.plug, f.w.dev, &sec_flag) != 0) return fail(f, __LINE__);
    const int secured = sec_chip_secured(sec_flag);
    const bool secure_pkg = (pkg_ver & PKG_VER_SECURE) != 0;
    // Of the four pairings only a normal package on a secured chip is refused. The other three
    // continue, and the secure or normal download below is chosen by the package, not by the chip.
    if (!secure_pkg && secured) {
        LogPrint("*************normal pkg && sec IC sec_flag:0x%x*************\n", sec_flag);
        return fail(f, __LINE__);
    }
    if (secure_pkg && (f.plug.misc_cfg_val & MISC_CHECK_SIGNATURE) != 0) {
        if (rsa_verify_pkg(f.w.copy->PKGPath, f.w.pkgread, f.w.rotcodec, f.w.handle) != 0) {
            LogPrint("err: %s %d RSA verify pkg fail\n", FLOW, __LINE__);
            return fail(f, __LINE__, BURN_ERR_PKG_STYLE);
        }
        LogPrint("INFO: RSA verify pkg success!\n");
    }
    if (secure_pkg) {
        if (secured)
            LogPrint("*************sec pkg && sec IC sec_flag:0x%x*************\n", sec_flag);
        else
            LogPrint("*************sec pkg && normal IC sec_flag:0x%x**********\n", sec_flag);
        if (down_sec_pkg_data(f.w.pkgread, f.w.rotcodec, f.w.handle, f.w.copy, f.center, &f.plug, f.cfg, &f.firm_ver,
                              f.w.dev, SEC_TARGET, sec_flag, &pkg_ver) != 0)
            return fail(f, __LINE__);
        return 0;
    }
    LogPrint("*************normal pkg && normal IC sec_flag:0x%x*************\n", sec_flag);
    if (down_nomal_pkg_data(f.w.copy, f.center, f.w.pkgread, f.w.rotcodec, f.w.handle, &f.plug, f.cfg, &f.firm_ver,
                            f.w.dev, SEC_TARGET) != 0)
        return fail(f, __LINE__);
    return 0;
}

// Steps 16 to 20: the partition table for the scanned storage, its checks, the update record's
// format choice, and the table (and SPI-NAND data) into device memory.
int load_table(flow_s &f) {
    char tailgon[MAX_PATH], imbr[MAX_PATH];
    if (pkg_work_extract(&f.w, TAILGON_ITEM, tailgon) != 0) return fail(f, __LINE__, BURN_ERR_GET_ITEM);
    if (pkg_work_path(&f.w, IMBR_ITEM_FILE, imbr) != 0) return fail(f, __LINE__);
    // The table depends on the storage type, so this cannot run before scan. The checks that
    // follow work on f.table, which pom_get_imbr_para fills from the file written here.
    if (save_imbr_by_storage_type(f.w.copy, f.center, tailgon, imbr, f.storage_type) != 0)
        return fail(f, __LINE__, BURN_ERR_PARSE_IMBR);
    const crcsum_if *crcsum = (const crcsum_if *)find_interface(f.center, CRCSUM_GUID);
    if (pom_get_imbr_para(crcsum, imbr, f.table) != 0) return fail(f, __LINE__, BURN_ERR_PARSE_IMBR);
    if (pom_check_imbr_para(f.storage_type, f.capacity, f.table) != 0) return fail(f, __LINE__, BURN_ERR_CHECK_IMBR);
    if (f.storage_type == STORAGE_SPI_NAND) {
        if (pom_check_ubifs(f.table) != 0) {
            LogPrint("err: %s %d check_ubifs fail\n", FLOW, __LINE__);
            return fail(f, __LINE__, BURN_ERR_CHECK_IMBR);
        }
        // The flag is set only for SPI-NAND and stays 0 elsewhere. It decides later whether
        // write_all writes the GPT on SPI-NAND and whether finish may clear the user data there.
        if (check_imbr_mtd(f.table, &f.mtd_nand_flag) != 0) return fail(f, __LINE__);
        LogPrint("INFO: %s %d mtd_nand_flag %d\n", FLOW, __LINE__, f.mtd_nand_flag);
    }
    data_cfg_t *update = data_cfg_of(f.w.copy);
    if (update != NULL) {
        // The index has to be set for the scanned storage before cur_imbr_index is read. The
        // modulo keeps the access inside the storage array whatever the index holds.
        set_update_index(f.w.copy, f.storage_type);
        const data_cfg_storage *entry = &update->storage[update->cur_imbr_index % DATA_CFG_STORAGES];
        if (entry->is_erase == 1 && check_update_flags(update) == 0) {
            f.update_format = true;
            // The flag changes the table in memory, so it must be set before pom_down_imbr sends
            // that table to the device.
            set_part_flag_by_name(f.table, "private", 5, 1);
        }
    }
    if (pom_down_imbr(&f.plug, f.w.dev, f.table) != 0) return fail(f, __LINE__);
    if (f.storage_type == STORAGE_SPI_NAND) {
        const uint32_t id0 = run_word(f.run, 16), id1 = run_word(f.run, 20);
        LogPrint("INFO: spi nand id0 = %x, id1 = %x\n", id0, id1);
        if (down_spnd_lib(f.w.copy, f.center, &f.plug, f.w.dev, id0, id1) != 0) return fail(f, __LINE__);
        if (down_spnd_nftl_param(f.w.copy, f.center, &f.plug, f.w.dev) != 0) return fail(f, __LINE__);
        if (down_spnd_nftl_start(f.w.dev, &f.plug, f.table) != 0) return fail(f, __LINE__);
    }
    return 0;
}

// Steps 21 to 26: the operator's answer, the format, the SPI-NAND capacity and the sector size.
int format_and_size(flow_s &f) {
    // A reference, so the operator's answer is written back into the option record; later steps
    // that receive f.cfg see the same choice as f.full.
    uint32_t &p0 = f.cfg->opera_para.p[0];
    if (f.w.copy->mode == MODE_ASK && (p0 & FORMAT_NEVER_ASK) == 0) {
        // MessageBoxA reads its text in the system's ANSI code page, so the text is chosen by that
        // page. The call blocks this thread until the operator answers.
        const char *text = GetACP() == BURN_CHINESE_ACP ? "\xca\xc7\xb7\xf1\xb8\xf1\xca\xbd\xbb\xaf?"
                                                        : "do you want to format the device ?";
        if (MessageBoxA(NULL, text, "Notice", MB_SYSTEMMODAL | MB_YESNO) == IDYES)
            p0 |= FORMAT_FULL;
        else
            p0 &= ~FORMAT_FULL;
    }
    f.full = (p0 & FORMAT_FULL) != 0;
    data_cfg_t *update = data_cfg_of(f.w.copy);
    // A full burn without an update record, or whose record has is_erase 0, is to be formatted.
    // With is_erase 1 the decision was already made in load_table, and update_format stays as it
    // was set there.
    if (f.full && (update == NULL || update->storage[update->cur_imbr_index % DATA_CFG_STORAGES].is_erase == 0))
        f.update_format = true;

    // An update that is not a full burn is formatted only in modes 1 and 2, which format
    // regardless of both flags. For example, update_format true with full false in mode 0x80 skips
    // this block.
    if ((f.update_format && f.full) || f.w.copy->mode == 1 || f.w.copy->mode == 2) {
        // Set before the format starts, so from here on burn_record_unformatted answers 0 to steps
        // that ask through the block.
        f.record.formatted = 1;
        pom_clear_tick(f.w.copy);
        send_run_msg(f.w.copy, BURN_RUN_FORMATTING);
        const uint64_t start = GetTickCount64();
        if (f.storage_type == STORAGE_SPI_NAND && f.extern_drv && down_extern_driver(f) != 0) return fail(f, __LINE__);
        if (pom_format_storage(f.w.copy, f.center, &f.plug, f.w.dev, f.storage_type, f.run) != 0)
            return fail(f, __LINE__, BURN_ERR_FORMAT);
        LogPrint("INFO: fmt use time = %d ms\n", (int)flow_elapsed_ms(start));
    }
    send_run_msg(f.w.copy, BURN_RUN_BURNING);

    f.sector_size = 512;
    if (f.storage_type == STORAGE_SPI_NAND) {
        if (f.extern_drv && down_extern_driver(f) != 0) return fail(f, __LINE__);
        if (get_spnd_nftl_cap(f.w.copy, f.center, &f.plug, f.w.dev, f.run) != 0)
            return fail(f, __LINE__, BURN_ERR_SPND_CAP);
        // The capacity query has refilled the run block, and the count is now in units of the
        // sector size read next. Both replace the scan's values and must be used together.
        f.capacity = run_word(f.run, 12);
        f.sector_size = run_word(f.run, 24);
        f.spnd_ver = ((const uint8_t *)f.run)[28];
        // Zero is tested first because the size is a divisor further down, and a multiple of 512
        // makes the conversion to 512-byte sectors exact.
        if (f.sector_size == 0 || f.sector_size % 512 != 0) return fail(f, __LINE__, BURN_ERR_SPND_CAP);
        LogPrint("INFO: %s %d, storage_type = 0x%x, nftl_storage_cap = %dMB, sector_size = %dKB, spnd_ver = %x\n", FLOW,
                 __LINE__, f.storage_type, (int)((uint64_t)f.capacity * f.sector_size >> 20), f.sector_size / 1024,
                 f.spnd_ver);
        // The table check counts 512-byte sectors. With 16384-byte sectors and a capacity of 7680,
        // 32 times 7680 gives 245760 sectors, or 120 MB. The product is formed in 64 bits and
        // refused above 32 bits, so it is not cut short when passed on.
        const uint64_t sectors = (uint64_t)(f.sector_size / 512) * f.capacity;
        if (sectors > 0xFFFFFFFFu || pom_check_imbr_para(f.storage_type, (uint32_t)sectors, f.table) != 0)
            return fail(f, __LINE__, BURN_ERR_CHECK_IMBR);
    }
    if (f.storage_type == STORAGE_SPI_NOR) {
        // Converts 512-byte sectors to 4096-byte ones: 32768 become 4096, and both are 16 MB.
        f.capacity /= 8;
        f.sector_size = 4096;
    }
    // Each full transfer must cover whole sectors. A length of 0x600 passes with 512-byte sectors
    // but fails with 4096-byte ones, so the test has to wait until the sector size is final.
    if (f.plug.pom_xfer_len % f.sector_size != 0) {
        LogPrint("err: %s %d pom_xfer_len 0x%x, sector size %d\n", FLOW, __LINE__, f.plug.pom_xfer_len, f.sector_size);
        return fail(f, __LINE__, BURN_ERR_PARSE_CFG);
    }
    return 0;
}

// Steps 27 to 31: the option program, the sizes, the partitions, the boot stages, the GPT.
int write_all(flow_s &f) {
    send_progress_msg(f.w.copy, 4);
    if (f.storage_type == STORAGE_SPI_NAND && f.extern_drv && down_extern_driver(f) != 0) return fail(f, __LINE__);
    if (pom_down_pod(f.w.copy, f.center, &f.plug, f.w.dev, f.storage_type) != 0) return fail(f, __LINE__);
    Sleep(POD_WAIT_MS);
    // Restarted here so that the reported speed leaves out the scan, the format and the wait
    // above.
    f.burn_start = GetTickCount64();

    uint64_t uboot = 0, size = 0;
    pom_get_uboot_size(f.w.copy, f.center, f.storage_type, f.table, &uboot, f.full ? 1 : 0);
    int ret = f.full ? pom_get_pkg_size(f.w.copy, f.center, f.sector_size, f.table, &size)
                     : pom_get_update_pkg_size(f.w.copy, f.center, f.sector_size, f.table, &size);
    if (ret != 0) return fail(f, __LINE__);
    f.total = uboot + size;
    f.done = 0;

    // Storage and burn kind select one of four writers. All of them take done by address and total
    // by value, and one shared check below turns a failure into the partition error.
    if (f.storage_type == STORAGE_SPI_NAND && f.full) {
        f.record.capacity = f.capacity;
        ret = pom_down_pkg_fw_for_spnd(f.w.copy, f.center, &f.plug, f.w.dev, f.table, f.sector_size, &f.done, f.total);
    } else if (f.storage_type == STORAGE_SPI_NAND) {
        ret = pom_update_pkg_fw_for_spnd(f.w.copy, f.center, &f.plug, f.w.dev, f.table, f.sector_size, &f.done, f.total,
                                         f.spnd_ver);
    } else if (f.full) {
        ret = pom_down_pkg_fw(f.w.copy, f.center, &f.plug, f.w.dev, f.table, f.storage_type, f.capacity, f.cfg, &f.done,
                              f.total, f.sector_size);
    } else {
        ret = pom_update_pkg_fw(f.w.copy, f.center, &f.plug, f.w.dev, f.table, f.storage_type, f.capacity, f.cfg,
                                &f.done, f.total, f.sector_size);
    }
    if (ret != 0) return fail(f, __LINE__, BURN_ERR_DOWN_PARTITION);

    // The two boot stages are written here only in a full burn. The SPI-NAND parameter block
    // between them depends on spnd_ver alone, so an update goes through it too.
    if (f.full &&
        pom_down_prevoke(f.w.copy, f.center, &f.plug, f.w.dev, f.storage_type, &f.done, f.total, f.spnd_ver) != 0)
        return fail(f, __LINE__, BURN_ERR_DOWN_PREVOKE);
    if (f.storage_type == STORAGE_SPI_NAND && f.spnd_ver == 0) {
        char path[MAX_PATH];
        if (pkg_work_path(&f.w, SPI_NAND_PARAM_FILE, path) != 0 ||
            upload_spnd_param(f.w.copy, f.w.dev, &f.plug, path) != 0 ||
            down_spnd_param_to_dev(f.w.copy, f.center, &f.plug, f.w.dev, f.w.handle, path) != 0)
            return fail(f, __LINE__);
    }
    if (f.full && pom_down_tailgon_pkg(f.w.copy, f.center, &f.plug, f.w.dev, f.storage_type, &f.done, f.total) != 0)
        return fail(f, __LINE__, BURN_ERR_DOWN_TAILGON);

    // Stays 0 when neither branch runs, which is the case for SPI-NAND with a nonzero
    // mtd_nand_flag: no GPT is written and that counts as success.
    ret = 0;
    if (f.storage_type != STORAGE_SPI_NAND)
        ret = pom_down_efi(f.w.copy, f.center, &f.plug, f.cfg, f.w.dev, f.table, f.storage_type, f.capacity,
                           f.sector_size);
    else if (f.mtd_nand_flag == 0)
        ret = pom_down_efi_for_spnd(f.w.copy, f.center, &f.plug, f.cfg, f.w.dev, f.table, f.capacity, f.sector_size);
    if (ret != 0) {
        // The only failure after which the burn goes on.
        LogPrint("INFO: %s %d ret %d but continue ^_^ \n", FLOW, __LINE__, ret);
        // Sent directly and not through fail, and the step still returns 0, so finish can later
        // send DORVAT_SUCCESS for the same burn.
        send_err_msg(f.w.copy, BURN_ERR_DOWN_IMBR);
    }
    return 0;
}

// Step 32d: the checks of what was written.
int verify(flow_s &f) {
    send_run_msg(f.w.copy, BURN_RUN_VERIFYING);
    burn_checks checks;
    if (burn_checks_prepare(&f.w, f.center, &f.plug, &f.record, f.storage_type, f.sector_size, f.table, &checks) != 0)
        return fail(f, __LINE__, BURN_ERR_VERIFY);
    int ret = 0;
    // A full burn checks the partitions and then the copies of both boot images, stopping at the
    // first mismatch. An update reads its list from the package again and checks against that
    // list.
    if (f.full) {
        ret = check_partition_sum(f.w.copy, &checks.job, &checks.pkg, f.table, checks.reserved);
        if (ret == 0) ret = burn_checks_copies(&checks, TAILGON_ITEM);
        if (ret == 0) ret = burn_checks_copies(&checks, PREVOKE_ITEM);
    } else {
        update_cfg_t list;
        ret = parsing_update_cfg_file(f.w.copy, f.center, &list);
        if (ret == 0)
            ret = check_update_partition_sum(f.w.copy, &checks.job, &checks.pkg, f.table, &list, checks.reserved,
                                             &checks.prevoke, &checks.tailgon);
    }
    if (ret != 0) return fail(f, __LINE__, BURN_ERR_VERIFY);
    return 0;
}

// Step 32: the closing steps up to the success message.
int finish(flow_s &f) {
    // User data is cleared only on request, and not on SPI-NAND when mtd_nand_flag is 1. This has
    // to come before storage_close because it still writes to the storage.
    if ((f.cfg->opera_para.p[4] & CLEAR_USERDATA) != 0 &&
        !(f.storage_type == STORAGE_SPI_NAND && f.mtd_nand_flag == 1) &&
        pom_clear_userdata(f.w.copy, f.center, &f.plug, f.cfg, f.w.dev, f.table, f.storage_type, f.capacity,
                           f.sector_size) != 0)
        return fail(f, __LINE__);
    send_progress_msg(f.w.copy, 99);
    LogPrint("BURN END! speed %.3f KB/S\n", (double)speed_kbs(f.total, f.burn_start));
    // Taken before storage_close, so the verify time logged at the end includes closing the
    // storage and the closing programs, not just the comparison.
    f.verify_start = GetTickCount64();
    if (storage_close(f.w.dev, f.storage_type) != 0) {
        LogPrint("Err: storage close failed\n");
        return fail(f, __LINE__);
    }
    const bool verify_asked = (f.cfg->opera_para.p[2] & VERIFY_AFTER) != 0;
    // verify has already reported its failure through fail, so only a line is returned here;
    // calling fail again would report the same error twice.
    if (verify_asked && f.w.copy->mode != MODE_NET && verify(f) != 0) return __LINE__;
    // Runs for every burn, including a network burn and one where the operator's options did not
    // ask for verification.
    if (burn_checks_items_whole(&f.record) != 0) return fail(f, __LINE__, BURN_ERR_VERIFY);

    char path[MAX_PATH];
    if (pkg_work_has_item(&f.w, POT_END_ITEM)) {
        if (pkg_work_extract(&f.w, POT_END_ITEM, path) != 0) return fail(f, __LINE__, BURN_ERR_GET_ITEM);
        // The begin program was started with the last two arguments 1 and 0; the end program takes
        // them the other way round.
        int ret = pom_wdg(f.w.copy, &f.plug, f.w.dev, path, f.run, 0, 1);
        remove(path);
        if (ret != 0) return fail(f, __LINE__);
    }
    if (f.w.copy->mode == MODE_NET) {
        LogPrint("INFO: %s %d\n", FLOW, __LINE__);
        if (down_net_flag(f.w.copy, &f.plug, f.w.dev) != 0) return fail(f, __LINE__);
    }
    // A value of 1 resets the device and 2 powers it off, while other values leave it running.
    // This must stay the last exchange with the device program, since the steps above still need
    // it to answer.
    const uint32_t next_step = f.cfg->opera_para.p[1];
    LogPrint("INFO: %s %d next_step %d \n", FLOW, __LINE__, next_step);
    if (next_step == 1) {
        LogPrint("POM BEGIN RESET tid %d \n", (int)GetCurrentThreadId());
        if (pom_down_pot_reset(f.w.copy, f.center, &f.plug, f.w.dev) != 0) return fail(f, __LINE__);
    } else if (next_step == 2) {
        LogPrint("// power off tid %d \n", (int)GetCurrentThreadId());
        if (pom_down_pot_power_off(f.w.copy, f.center, &f.plug, f.w.dev) != 0) return fail(f, __LINE__);
    }
    if (pkg_work_path(&f.w, IMBR_ITEM_FILE, path) == 0) remove(path);
    send_progress_msg(f.w.copy, 100);
    // No failure helper has run on this path, so the report is marked by hand before the final
    // message. If a close fails in clean_up, fail then gets a report that shows the tool has had
    // its message.
    f.report.message_sent = 1;
    send_msg_info(f.w.copy, DORVAT_SUCCESS);
    if (verify_asked) {
        LogPrint("VERIFY END! speed %.3f KB/S\n", (double)speed_kbs(f.total, f.verify_start));
        LogPrint("VERIFY SPEND TIME = %.3f S\n", (double)flow_elapsed_ms(f.verify_start) / 1000.0);
    }
    return 0;
}

// Step 33: everything the call holds is given back, whatever happened.
int clean_up(flow_s &f, int ret) {
    if (f.w.copy != NULL) {
        char path[MAX_PATH];
        static const char *const left[] = {PARAM_CFG_ITEM, SPI_NAND_PARAM_FILE, TAILGON_ITEM};
        // The names are tried whether or not the flow got far enough to create the files; removing
        // an absent file merely fails, and that result is not needed.
        for (const char *name : left)
            if (pkg_work_path(&f.w, name, path) == 0) remove(path);
        if (f.extern_drv && pkg_work_path(&f.w, SPNDDRV_ITEM, path) == 0) remove(path);
    }
    __MemFree(f.param_buf);
    if (pkg_work_close(&f.w) != 0) {
        LogPrint("err: %s %d ret = %d\n", FLOW, __LINE__, ret);
        ret = fail(f, __LINE__, BURN_ERR_CLOSE_PKG);
    }
    if (pkg_work_dev_close(&f.w) != 0) ret = fail(f, __LINE__, BURN_ERR_CLOSE_DEV);
    if (f.watchdog) {
        if (watchdog_end(f.w.copy) != 0) ret = __LINE__;
        LogPrint("INFO: %s %d tid %d ret = %d", FLOW, __LINE__, (int)GetCurrentThreadId(), ret);
    }
    // The copy goes last, because closing the package and device, ending the watchdog and sending
    // messages all use it. The record and items must be released while it still exists, and after
    // this block nothing may call fail.
    if (f.w.copy != NULL) {
        burn_record_detach(f.w.copy);
        if (flow_items_release(f.w.copy) != 0) ret = __LINE__;
        __MemFree(f.w.copy);
    }
    LogPrint(DASH_LINE);
    if (ret != 0)
        LogPrint("// POM ERR! tid %d ret %d\n", (int)GetCurrentThreadId(), ret);
    else
        LogPrint("// POM END! speed %.3f KB/S\n", (double)speed_kbs(f.total, f.burn_start));
    LogPrint(DASH_LINE);
    return ret;
}

}  // namespace

// Runs the steps in order, stopping at the first nonzero result, and returns 0 or a nonzero line.
// The caller keeps ownership of both para and center; the steps work on a copy of the block.
int DorvatDownToDev(dorvat_thread_para *para, interface_center *center) {
    if (para == NULL || center == NULL) {
        LogPrint("err: %s %d\n", FLOW, __LINE__);
        return __LINE__;
    }
    flow_s *f = (flow_s *)__MemAlloc(sizeof(flow_s));
    if (f == NULL) return __LINE__;
    memset(f, 0, sizeof *f);
    f->w.caller = para;
    f->report.flow = FLOW;
    f->center = center;
    f->storage_type = STORAGE_NOT_SCANNED;
    f->sector_size = 512;
    // A first value for the clock, so burn_start is valid even before write_all restarts it.
    f->burn_start = GetTickCount64();
    int ret = prepare(*f);
    if (ret == 0) ret = open_all(*f);
    if (ret == 0) ret = configure(*f);
    if (ret == 0) ret = scan(*f);
    if (ret == 0) ret = settle_security(*f);
    if (ret == 0) ret = load_table(*f);
    if (ret == 0) ret = format_and_size(*f);
    if (ret == 0) ret = write_all(*f);
    if (ret == 0) ret = finish(*f);
    // Called without testing ret, since even a failed prepare may have left a copy or a buffer to
    // release. f itself is freed only afterwards, because the attached burn record is part of it.
    ret = clean_up(*f, ret);
    __MemFree(f);
    return ret;
}
