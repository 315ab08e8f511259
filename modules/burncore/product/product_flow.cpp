// The product image burn, step by step over one working copy of the caller's block.
#include "product_flow.h"

#include "boot_items.h"
#include "burn_checks.h"
#include "burn_items.h"
#include "burn_modules.h"
#include "burn_monitor.h"
#include "burn_msg.h"
#include "burn_record.h"
#include "burn_watchdog.h"
#include "data_items.h"
#include "dev_programs.h"
#include "flow_fail.h"
#include "imbr_record.h"
#include "param_cfg.h"
#include "pkg_access.h"
#include "pkg_work.h"
#include "plug_cfg.h"
#include "spnd_burn.h"
#include "spnd_chip.h"
#include "spnd_nftl.h"
#include "spnd_param_block.h"
#include "storage_prep.h"
#include "storage_steps.h"
#include "storage_types.h"
#include "update_burn.h"
#include "verify_partitions.h"

#include <crcsum_if.h>
#include <module_common.h>

#include <stdio.h>
#include <string.h>

namespace {

#define FLOW "DorvatPkgProductToDev"
#define VERIFY_AFTER 0x2u /* OPT p2 bit 1 */
#define POD_WAIT_MS 500
// Matches no storage type, so a lookup by type made before the scan would find no row.
#define STORAGE_NOT_SCANNED 15
#define DASH_LINE "//-------------------------------------------------------------------------------\n"

// The state that the steps share. It starts zeroed, and clean_up relies on that to tell what was
// reached: w.copy stays NULL until the copy exists, and watchdog stays false until one has begun.
struct product_s {
    pkg_work w;  // the working copy, the package and the device
    interface_center *center;
    int kind;
    // cfg, run and table point into data items attached to w.copy by prepare; flow_items_release
    // gives them back in clean_up, so they must not be used or freed after that.
    cfg_para_t *cfg;
    pom_run_flag *run;
    burn_imbr_record *table;
    bool watchdog;
    plug_para_t plug;
    burn_record record;
    spnd_chip_info chip;  // the chip of a raw image, from the package's chip library
    uint32_t phy;         // the SPI-NAND parameter version: selects the "nandphy1_" programs
    uint32_t storage_type;
    // The unit changes on the way: 512-byte sectors after the scan, then units of sector_size once
    // format_and_size has dealt with SPI-NOR or with a partition burn on SPI-NAND.
    uint32_t capacity;
    uint32_t sector_size;
    uint8_t spnd_ver;
    // Set for SPI-NAND by check_imbr_mtd; a value other than 0 makes burn_partitions leave out the
    // EFI area.
    int mtd_nand_flag;
    uint64_t total;
    uint64_t done;
    uint64_t start;
    flow_report report;
};

// The steps return what this gives, so one call both reports the failure and ends the chain.
// Callers name a code only where BURN_ERR_POM is too general.
int fail(product_s &f, int line, int code = BURN_ERR_POM) {
    return flow_fail(&f.report, &f.w, line, code);
}
int failed_with_message(product_s &f, int line) {
    return flow_failed_with_message(&f.report, line);
}

// path = "<program folder>/platform/<name>".
int platform_path(const char *name, char path[MAX_PATH]) {
    char dir[MAX_PATH];
    char folder[MAX_PATH];
    if (GetModuleDir(dir) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // snprintf returns the length it wanted to write, so a result of 260 or more means the path
    // was cut: a folder of 250 characters plus the 9 of "/platform" just fits, one of 251 does
    // not.
    int n = snprintf(folder, sizeof folder, "%s/platform", dir);
    if (n < 0 || n >= (int)sizeof folder || pkg_item_path(folder, name, path) != 0) {
        LogPrint("err: %s %d %s\n", __func__, __LINE__, name);
        return __LINE__;
    }
    return 0;
}

// Runs a "platform" program that reports through the run flag (run type 2, the flag cleared
// first and waited for).
int run_reporting_program(product_s &f, const char *name) {
    // The program leaves its results in f.run. The next reporting program clears them, so a caller
    // has to copy what it needs before it runs another.
    return pom_down_run_app(f.w.copy, f.center, &f.plug, f.w.dev, name, 0, POM_RUN_TYPE_APP, 1, 0, f.run);
}

// Step 1: the working copy, its data items and the burn record.
int prepare(product_s &f) {
    // The items and the record are attached to the copy, so the copy has to be made first.
    if (pkg_work_copy_block(&f.w) != 0) return fail(f, __LINE__);
    flow_items items;
    if (flow_items_attach(f.w.copy, 1, &items) != 0 || burn_record_attach(f.w.copy, &f.record) != 0)
        return fail(f, __LINE__);
    f.cfg = items.cfg;
    f.run = items.run;
    f.table = items.table;
    // Both cells get their starting values before open_all can begin the watchdog on the same
    // copy.
    watchdog_tick_store(items.tick, WATCHDOG_TICK_NONE);
    watchdog_exit_store(items.exit_flag, 0);
    return 0;
}

// Steps 2 to 5: the package, the device and its watchdog, the modules, the SPI-NAND parameter
// version of the package's param_cfg.
int open_all(product_s &f) {
    // pkg_work_open gets nothing but f.w, so the two interfaces have to be stored there before it
    // is called.
    f.w.strpool = (const strpool_if *)find_interface(f.center, STRPOOL_GUID);
    f.w.pkgread = (const pkgread_if *)find_interface(f.center, PKGREAD_GUID);
    if (f.w.strpool == NULL || f.w.pkgread == NULL) return fail(f, __LINE__);
    LogPrint("INFO: %s %d\n", FLOW, __LINE__);
    if (pkg_work_open(&f.w) != 0) return fail(f, __LINE__);
    if (pkg_work_dev_open(&f.w) != 0) return fail(f, __LINE__);
    if (f.w.opened) {
        int ret = watchdog_begin(f.w.copy);
        if (ret != 0) {
            LogPrint("err: %s %d ret %d\n", FLOW, __LINE__, ret);
            return fail(f, __LINE__);
        }
        // Set only after a successful begin, so clean_up does not end a watchdog that never ran.
        f.watchdog = true;
    }
    f.w.rotcodec = (const rotcodec_if *)find_interface(f.center, ROTCODEC_GUID);
    // The CRCSUM and IMBRGEN results are not kept; load_table looks CRCSUM up again. Asking here
    // lets a missing module end the burn before the begin program is run.
    if (find_interface(f.center, CRCSUM_GUID) == NULL || find_interface(f.center, IMBRGEN_GUID) == NULL ||
        f.w.rotcodec == NULL)
        return fail(f, __LINE__);
    LogPrint("INFO: %s %d  file_type  %d POM BEGIN!\n", FLOW, __LINE__, f.kind);

    char path[MAX_PATH];
    // path itself is not used afterwards. The extraction matters because get_spnd_param_ver takes
    // the version from this item, so the two calls cannot change places. clean_up removes the
    // file.
    if (pkg_work_extract(&f.w, PARAM_CFG_ITEM, path) != 0) return fail(f, __LINE__);
    if (get_spnd_param_ver(f.w.copy, f.center, &f.phy) != 0) return fail(f, __LINE__);
    return 0;
}

// Steps 6 to 9: the plug record, the begin program, the OPT parameters, the storage scan.
int configure_and_scan(product_s &f) {
    char path[MAX_PATH];
    LogPrint("INFO: %s %d\n", FLOW, __LINE__);
    // Without a plug record no address of the device is known: the burn cannot go on.
    if (platform_path(PRODUCT_PLUG_FILE, path) != 0 || Get_Plug_Cfg(f.center, f.w.rotcodec, &f.plug, path) != 0)
        return fail(f, __LINE__);
    // Checked here, before the first program is sent with this plug record; format_and_size later
    // also requires the length to be a whole number of sectors.
    if (pkg_work_xfer_len_check(f.plug.pom_xfer_len) != 0) return fail(f, __LINE__);
    send_progress_msg(f.w.copy, 3);
    send_msg_info(f.w.copy, DORVAT_WAIT_MEDIUM);

    if (platform_path(PRODUCT_BEGIN_PROGRAM, path) != 0 || pom_wdg(f.w.copy, &f.plug, f.w.dev, path, f.run, 1, 0) != 0)
        return fail(f, __LINE__);

    // Parameters that OPT does not supply read as 0 because of this, so the verify bit tested in
    // burn_partitions is off unless it was given. An OPT entry of length 0 is treated as a
    // failure.
    memset(f.cfg, 0, sizeof *f.cfg);
    int len = 0;
    if (platform_path(PRODUCT_PARAM_FILE, path) != 0 ||
        GetParamByName(f.w.copy, f.center, "OPT", &f.cfg->opera_para, sizeof f.cfg->opera_para, &len, path) != 0 ||
        len == 0)
        return fail(f, __LINE__);
    send_run_msg(f.w.copy, BURN_RUN_SCANNING);
    if (run_reporting_program(f, PRODUCT_SCAN_PROGRAM) != 0) return fail(f, __LINE__, BURN_ERR_SCAN_STORAGE);
    if (pom_run_finish_check(f.w.copy, f.run, 1) != 0) return failed_with_message(f, __LINE__);
    // Copied out at once because the run flag is reused by later programs. The two chip ids at 16
    // and 20 stay in it until load_table reads them.
    f.storage_type = run_word(f.run, 8);
    f.capacity = run_word(f.run, 12);
    LogPrint("INFO: %s %d storage_type %x storage_cap %x\n", FLOW, __LINE__, f.storage_type, f.capacity);
    return 0;
}

// Steps 10 to 12: the partition table of the scanned storage, its checks, the table and the
// SPI-NAND chip data into device memory.
int load_table(product_s &f) {
    char tailgon[MAX_PATH], imbr[MAX_PATH];
    // The partition table sits in a package inside the package: the TAILGON_ITEM is extracted to a
    // file first, and save_imbr_by_storage_type then opens that file as a package. For imbr only a
    // path is made here.
    if (pkg_work_extract(&f.w, TAILGON_ITEM, tailgon) != 0 || pkg_work_path(&f.w, IMBR_ITEM_FILE, imbr) != 0)
        return fail(f, __LINE__);
    if (save_imbr_by_storage_type(f.w.copy, f.center, tailgon, imbr, f.storage_type) != 0) return fail(f, __LINE__);
    const crcsum_if *crcsum = (const crcsum_if *)find_interface(f.center, CRCSUM_GUID);
    if (pom_get_imbr_para(crcsum, imbr, f.table) != 0) return fail(f, __LINE__);
    // The table is held against the scanned capacity before pom_down_imbr puts it into device
    // memory, so a table that does not fit never gets there.
    if (pom_check_imbr_para(f.storage_type, f.capacity, f.table) != 0) return fail(f, __LINE__, BURN_ERR_CHECK_IMBR);
    if (f.storage_type == STORAGE_SPI_NAND) {
        if (pom_check_ubifs(f.table) != 0) {
            LogPrint("err: %s %d check_ubifs fail\n", FLOW, __LINE__);
            return fail(f, __LINE__, BURN_ERR_CHECK_IMBR);
        }
        if (check_imbr_mtd(f.table, &f.mtd_nand_flag) != 0) return fail(f, __LINE__);
        LogPrint("INFO %s %d mtd_nand_flag %d\n", FLOW, __LINE__, f.mtd_nand_flag);
    }
    if (pom_down_imbr(&f.plug, f.w.dev, f.table) != 0) return fail(f, __LINE__);
    if (f.storage_type != STORAGE_SPI_NAND) return 0;

    // Still the values of the storage scan. This has to stay ahead of format_and_size, whose
    // programs reuse the run flag.
    const uint32_t id0 = run_word(f.run, 16), id1 = run_word(f.run, 20);
    LogPrint("INFO: spi nand id0 = %x, id1 = %x\n", id0, id1);
    // Only the raw image is written with f.chip, so a partition burn does not need the chip to be
    // found here. An unknown chip ends a raw burn with BURN_ERR_STORAGE_TYPE.
    if (f.kind == PRODUCT_KIND_RAW) {
        spnd_cfg_info cfg;
        memset(&cfg, 0, sizeof cfg);
        if (get_spnd_cfg(f.center, &cfg) != 0) return fail(f, __LINE__);
        if (get_spnd_lib_param(f.w.copy, f.center, &f.chip, id0, id1, cfg.model) != 0)
            return fail(f, __LINE__, BURN_ERR_STORAGE_TYPE);
    }
    if (down_spnd_lib(f.w.copy, f.center, &f.plug, f.w.dev, id0, id1) != 0) return fail(f, __LINE__);
    if (down_spnd_nftl_param(f.w.copy, f.center, &f.plug, f.w.dev) != 0) return fail(f, __LINE__);
    if (down_spnd_nftl_start(f.w.dev, &f.plug, f.table) != 0) return fail(f, __LINE__);
    return 0;
}

// Steps 13 and 14: the format and the NFTL capacity of a partition burn on SPI-NAND, the sector
// size of the storage.
int format_and_size(product_s &f) {
    f.sector_size = 512;
    if (f.storage_type == STORAGE_SPI_NAND && f.kind == PRODUCT_KIND_PART) {
        // Set before the format starts, so the record says formatted even when the format fails.
        f.record.formatted = 1;
        send_run_msg(f.w.copy, BURN_RUN_FORMATTING);
        if (pom_format_burn_storage(f.w.copy, f.center, &f.plug, f.w.dev, f.storage_type, f.run, (int)f.phy) != 0)
            return fail(f, __LINE__, BURN_ERR_FORMAT);
        send_run_msg(f.w.copy, BURN_RUN_BURNING);
        if (run_reporting_program(f, f.phy == 1 ? PRODUCT_CAP_PROGRAM_PHY1 : PRODUCT_CAP_PROGRAM) != 0)
            return fail(f, __LINE__);
        // Replaces the scanned capacity with the one reported after the format, now counted in
        // sectors of sector_size, and takes the values before another program can clear the flag.
        f.capacity = run_word(f.run, 12);
        f.sector_size = run_word(f.run, 24);
        f.spnd_ver = ((const uint8_t *)f.run)[28];
        LogPrint("INFO: %s %d, storage_type %x storage_cap = 0x%x sector_size = 0x%x spnd_ver = %x\n", FLOW, __LINE__,
                 f.storage_type, f.capacity, f.sector_size, f.spnd_ver);
        // Zero is refused first because the remainder at the end of this function divides by
        // sector_size. A multiple of 512 also makes the division below exact.
        if (f.sector_size == 0 || f.sector_size % 512 != 0) return fail(f, __LINE__, BURN_ERR_CHECK_IMBR);
        // The table is checked again, in 512-byte sectors, against the capacity left after the
        // format: 100000 sectors of 2048 bytes count as 4 * 100000 = 400000. The product is formed
        // in 64 bits so that a value too large for the 32-bit argument is noticed instead of cut.
        const uint64_t sectors = (uint64_t)(f.sector_size / 512) * f.capacity;
        if (sectors > 0xFFFFFFFFu || pom_check_imbr_para(f.storage_type, (uint32_t)sectors, f.table) != 0)
            return fail(f, __LINE__, BURN_ERR_CHECK_IMBR);
    }
    if (f.storage_type == STORAGE_SPI_NOR) {
        // Turns 512-byte sectors into 4096-byte ones, rounding down: 32768 become 4096, both 16
        // MiB. The multiplication needs 64 bits, since from 8388608 sectors on the byte count no
        // longer fits in 32.
        f.capacity = (uint32_t)((uint64_t)f.capacity * 512 / 4096);
        f.sector_size = 4096;
    }
    // A transfer must hold whole sectors. With 4096-byte sectors a length of 0x10000 passes, while
    // 0x10200 leaves 512 over and is refused.
    if (f.plug.pom_xfer_len % f.sector_size != 0) {
        LogPrint("err: %s %d pom_xfer_len 0x%x, sector size %d\n", FLOW, __LINE__, f.plug.pom_xfer_len, f.sector_size);
        return fail(f, __LINE__);
    }
    return 0;
}

// Step 16g: the checks of the partitions and both boot stages.
int verify(product_s &f) {
    send_run_msg(f.w.copy, BURN_RUN_VERIFYING);
    burn_checks checks;
    if (burn_checks_prepare(&f.w, f.center, &f.plug, &f.record, f.storage_type, f.sector_size, f.table, &checks) != 0)
        return fail(f, __LINE__, BURN_ERR_VERIFY);
    // The checks run one after the other and stop at the first that fails; each failure is
    // reported as BURN_ERR_VERIFY.
    int ret = check_partition_sum(f.w.copy, &checks.job, &checks.pkg, f.table, checks.reserved);
    if (ret == 0) ret = burn_checks_copies(&checks, PREVOKE_ITEM);
    if (ret == 0) ret = burn_checks_copies(&checks, TAILGON_ITEM);
    if (ret != 0) return fail(f, __LINE__, BURN_ERR_VERIFY);
    return 0;
}

// Step 16: the package's partitions, boot items and EFI area.
int burn_partitions(product_s &f) {
    uint64_t uboot = 0, size = 0;
    pom_get_uboot_size(f.w.copy, f.center, f.storage_type, f.table, &uboot, 1);
    if (pom_get_pkg_size(f.w.copy, f.center, f.sector_size, f.table, &size) != 0) return fail(f, __LINE__);
    // One total covers the boot stages and the partitions, because the same done counter is handed
    // on through the partition, prevoke and tailgon downloads. Resetting it between them would
    // break the progress.
    f.total = uboot + size;
    f.done = 0;

    int ret = 0;
    if (f.storage_type == STORAGE_SPI_NAND) {
        f.record.capacity = f.capacity;
        ret = pom_down_pkg_fw_for_spnd(f.w.copy, f.center, &f.plug, f.w.dev, f.table, f.sector_size, &f.done, f.total);
    } else {
        ret = pom_down_pkg_fw(f.w.copy, f.center, &f.plug, f.w.dev, f.table, f.storage_type, f.capacity, f.cfg, &f.done,
                              f.total, f.sector_size);
    }
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", FLOW, __LINE__, ret);
        return fail(f, __LINE__, BURN_ERR_DOWN_PARTITION);
    }
    if (pom_down_prevoke(f.w.copy, f.center, &f.plug, f.w.dev, f.storage_type, &f.done, f.total, f.spnd_ver) != 0)
        return fail(f, __LINE__, BURN_ERR_DOWN_PREVOKE);
    // With version 0 the parameter data is first read from the device into a file and then sent
    // down again together with the package handle, so the upload must come first. clean_up removes
    // the file.
    if (f.storage_type == STORAGE_SPI_NAND && f.spnd_ver == 0) {
        char path[MAX_PATH];
        if (pkg_work_path(&f.w, SPI_NAND_PARAM_FILE, path) != 0 ||
            upload_spnd_param(f.w.copy, f.w.dev, &f.plug, path) != 0 ||
            down_spnd_param_to_dev(f.w.copy, f.center, &f.plug, f.w.dev, f.w.handle, path) != 0)
            return fail(f, __LINE__);
    }
    if (pom_down_tailgon_pkg(f.w.copy, f.center, &f.plug, f.w.dev, f.storage_type, &f.done, f.total) != 0)
        return fail(f, __LINE__, BURN_ERR_DOWN_TAILGON);

    ret = 0;
    // SPI-NAND has its own EFI download, used only when mtd_nand_flag is 0. Otherwise nothing is
    // sent and ret stays 0.
    if (f.storage_type != STORAGE_SPI_NAND)
        ret = pom_down_efi(f.w.copy, f.center, &f.plug, f.cfg, f.w.dev, f.table, f.storage_type, f.capacity,
                           f.sector_size);
    else if (f.mtd_nand_flag == 0)
        ret = pom_down_efi_for_spnd(f.w.copy, f.center, &f.plug, f.cfg, f.w.dev, f.table, f.capacity, f.sector_size);
    if (ret != 0) {
        // The only failure after which the burn goes on.
        LogPrint("INFO: %s %d ret %d but continue ^_^ \n", FLOW, __LINE__, ret);
        // The message goes out directly and not through fail, so f.report is left alone and the
        // whole burn can still return 0 after it.
        send_err_msg(f.w.copy, BURN_ERR_DOWN_IMBR);
    }

    send_progress_msg(f.w.copy, 99);
    // A bare line number, because verify has already reported its failure through fail. The bit
    // decides: p[2] = 6 verifies, p[2] = 5 does not.
    if ((f.cfg->opera_para.p[2] & VERIFY_AFTER) != 0 && verify(f) != 0) return __LINE__;
    // Runs whether or not the verify bit is set.
    if (burn_checks_items_whole(&f.record) != 0) return fail(f, __LINE__, BURN_ERR_VERIFY);
    return 0;
}

// Step 17: the raw image, written page by page and read back.
int burn_raw_image(product_s &f) {
    LogPrint("INFO: %s %d\n", FLOW, __LINE__);
    // Nothing here counts done; the total serves the speed line in finish. The image is opened
    // under its fixed name and not taken from the package, and its read-back does not depend on
    // the OPT verify bit.
    f.total = get_file_length(PRODUCT_RAW_IMAGE);
    if (pom_down_bin_for_spnd(f.w.copy, &f.chip, f.w.dev, PRODUCT_RAW_IMAGE) != 0) return fail(f, __LINE__);
    send_progress_msg(f.w.copy, 99);
    send_run_msg(f.w.copy, BURN_RUN_VERIFYING);
    if (pom_check_bin_for_spnd(f.w.copy, &f.chip, f.w.dev, PRODUCT_RAW_IMAGE) != 0) return fail(f, __LINE__);
    return 0;
}

// Steps 15 to 17: the storage's option program, then the burn of the kind.
int burn(product_s &f) {
    send_progress_msg(f.w.copy, 4);
    if (pom_down_burn_pod(f.w.copy, f.center, &f.plug, f.w.dev, f.storage_type, f.kind, (int)f.phy) != 0)
        return fail(f, __LINE__);
    // Gives the option program time to take effect, since no result of it is waited for here.
    Sleep(POD_WAIT_MS);
    // Set anew so that the speed in finish covers the burn alone, without the scan, the format and
    // the wait above.
    f.start = GetTickCount64();
    // Anything but PRODUCT_KIND_PART is burned as raw; this holds because the entry function has
    // refused other kinds.
    return f.kind == PRODUCT_KIND_PART ? burn_partitions(f) : burn_raw_image(f);
}

// Step 18: the end of the burn, the end program and the reset.
int finish(product_s &f) {
    send_progress_msg(f.w.copy, 100);
    send_msg_info(f.w.copy, DORVAT_REMOVE_MEDIUM);
    // Bytes become KB first, then KB per second: 104857600 bytes in 20000 ms give 102400 * 1000 /
    // 20000 = 5120. A total below 1024 bytes shows as 0.
    LogPrint("// POM END! speed %d KB/S\n", (int)(f.total / 1024 * 1000 / flow_elapsed_ms(f.start)));
    // The flag has to be cleared before the end program runs, or the check after it could see what
    // an earlier program left there.
    if (pom_clear_run_flag(&f.plug, f.w.dev, f.run) != 0) return fail(f, __LINE__);
    // The watchdog stops here: the end programs send no pieces it could measure.
    void *tick = data_item_by_name(data_item_list_of(f.w.copy), DATA_ITEM_TICK);
    if (tick != NULL) watchdog_tick_store(tick, WATCHDOG_TICK_STOP);
    char path[MAX_PATH];
    if (platform_path(PRODUCT_END_PROGRAM, path) != 0 || pom_wdg(f.w.copy, &f.plug, f.w.dev, path, f.run, 0, 0) != 0)
        return fail(f, __LINE__);
    if (pom_check_run_flag(&f.plug, f.w.dev, f.run) != 0) return fail(f, __LINE__);
    if (pom_clear_run_flag(&f.plug, f.w.dev, f.run) != 0) return fail(f, __LINE__);
    LogPrint("// POM BEGIN RESET tid %d \n", (int)GetCurrentThreadId());
    // The reset comes last, after the run flag has been checked and cleared. It gets NULL in place
    // of the flag, so no result is read back from it.
    if (pom_down_run_app(f.w.copy, f.center, &f.plug, f.w.dev, PRODUCT_RESET_PROGRAM, 0, POM_RUN_TYPE_APP, 0, 1,
                         NULL) != 0)
        return fail(f, __LINE__);
    return 0;
}

// Step 19: everything the call holds is given back, whatever happened.
int clean_up(product_s &f, int ret) {
    // copy is NULL when the kind was refused or the copy could not be made; then there are no
    // files to remove and no items to release.
    if (f.w.copy != NULL) {
        char path[MAX_PATH];
        static const char *const left[] = {PARAM_CFG_ITEM, TAILGON_ITEM, IMBR_ITEM_FILE, SPI_NAND_PARAM_FILE};
        // Some of these files may not exist, depending on how far the burn came; remove then
        // simply fails and its result is ignored.
        for (const char *name : left)
            if (pkg_work_path(&f.w, name, path) == 0) remove(path);
    }
    if (ret != 0) LogPrint("err: %s %d ret = %d", FLOW, __LINE__, ret);
    // The closes are tried after a failed burn too, and a failure here replaces ret, so a burn
    // that went well still returns an error when something cannot be given back.
    if (pkg_work_close(&f.w) != 0) ret = fail(f, __LINE__);
    if (pkg_work_dev_close(&f.w) != 0) ret = fail(f, __LINE__);
    // The watchdog has to end before the block below: it works on the copy, and its tick and exit
    // cells belong to the items released there.
    if (f.watchdog) {
        int stopped = watchdog_end(f.w.copy);
        LogPrint("INFO: %s %d tid %d ret = %d", FLOW, __LINE__, (int)GetCurrentThreadId(), stopped);
        if (stopped != 0) ret = fail(f, __LINE__);
    }
    if (f.w.copy != NULL) {
        // The record and the items hang on the copy, so they go first and the copy's memory last.
        burn_record_detach(f.w.copy);
        if (flow_items_release(f.w.copy) != 0) ret = fail(f, __LINE__);
        __MemFree(f.w.copy);
        f.w.copy = NULL;
    }
    if (ret != 0) {
        LogPrint(DASH_LINE);
        LogPrint("// POM ERR! tid %d ret %d\n", (int)GetCurrentThreadId(), ret);
        LogPrint(DASH_LINE);
    }
    return ret;
}

}  // namespace

int DorvatPkgProductToDev(dorvat_thread_para *para, interface_center *center, int kind) {
    if (para == NULL || center == NULL) {
        LogPrint("err: %s %d\n", FLOW, __LINE__);
        if (para != NULL) send_err_msg(para, BURN_ERR_POM);
        return __LINE__;
    }
    product_s *f = (product_s *)__MemAlloc(sizeof(product_s));
    if (f == NULL) {
        send_err_msg(para, BURN_ERR_POM);
        return __LINE__;
    }
    // The steps and clean_up depend on the zeros: a stray pointer or flag would be taken for
    // something that is held.
    memset(f, 0, sizeof *f);
    f->w.caller = para;
    f->report.flow = FLOW;
    f->center = center;
    f->kind = kind;
    f->storage_type = STORAGE_NOT_SCANNED;
    f->sector_size = 512;
    f->start = GetTickCount64();
    int ret = 0;
    // Tested only once f is set up, so a wrong kind is reported through fail and leaves through
    // clean_up like any other failure.
    if (kind != PRODUCT_KIND_RAW && kind != PRODUCT_KIND_PART) {
        LogPrint("err: %s %d product kind %d\n", FLOW, __LINE__, kind);
        ret = fail(*f, __LINE__);
    }
    // Each step uses what the earlier ones left in f, so the order is fixed. The first failure
    // skips the rest, but clean_up runs in each case and may change the result.
    if (ret == 0) ret = prepare(*f);
    if (ret == 0) ret = open_all(*f);
    if (ret == 0) ret = configure_and_scan(*f);
    if (ret == 0) ret = load_table(*f);
    if (ret == 0) ret = format_and_size(*f);
    if (ret == 0) ret = burn(*f);
    if (ret == 0) ret = finish(*f);
    ret = clean_up(*f, ret);
    __MemFree(f);
    return ret;
}
