// The two dump flows of the main stage: the device is prepared as for a burn (configuration,
// parameters into device memory, storage scan, partition table check, storage driver program),
// then its storage is read back into files of the work folder.
#include "upload.h"

#include "boot_items.h"
#include "burn_items.h"
#include "burn_modules.h"
#include "burn_monitor.h"
#include "burn_msg.h"
#include "option_items.h"
#include "param_cfg.h"
#include "pkg_download.h"
#include "pkg_work.h"
#include "spnd_burn.h"
#include "spnd_chip.h"
#include "spnd_nftl.h"
#include "storage_prep.h"
#include "storage_steps.h"
#include "storage_types.h"
#include "update_burn.h"

#include <crcsum_if.h>
#include <module_common.h>
#include <pkgread_if.h>
#include <rotcodec_if.h>
#include <strpool_if.h>

#include <stdio.h>
#include <string.h>

namespace {

// One dump_s carries the whole flow: run_dump fills it and passes it through open_all, configure
// and load_table, then to dump_items or dump_disk according to from_disk, and finally to clean_up.
// A stage returns 0 or the source line where it failed; the first failure skips the remaining
// stages, but clean_up still runs. The order matters, since the storage type found by the scan
// decides how the partition table is fetched and which programs go to the device before the first
// read.
#define WORK_BUF_LEN 1024
// Both flows pause this long between pom_down_pod and the first read of the storage.
#define POD_WAIT_MS 500

// State of one dump. run_dump zero-fills it, and clean_up relies on that to see how far the flow
// got. buf and w.copy are freed by clean_up, while cfg, run and table point into the data items
// attached to w.copy and must not be used after flow_items_release.
struct dump_s {
    pkg_work w;  // the working copy, the package and the device
    interface_center *center;
    const char *name;
    bool from_disk;
    uint8_t *buf;
    cfg_para_t *cfg;
    pom_run_flag *run;
    burn_imbr_record *table;
    bool extern_drv;
    plug_para_t plug;
    uint32_t storage_type;
    // Taken from the storage scan; on SPI-NAND load_table replaces it with the value of the later
    // capacity query.
    uint32_t capacity;
    // Bytes per storage sector as reported by the SPI-NAND capacity query, and 0 for other storage
    // types.
    uint32_t sector_size;
    // 1 unless check_imbr_mtd changes it, which is asked only in a device dump of SPI-NAND; 0
    // makes dump_items read the EFI area too.
    int mtd_nand_flag;
    uint64_t total;
    // Tick count when reading began; 0 means the flow ended before that, and clean_up then reports
    // a speed of 0.
    uint64_t start_ms;
};

// Logs the flow's name with the caller's line and hands the line back, so a failure is logged and
// returned in one statement.
int failed(const dump_s &d, int line) {
    LogPrint("err: %s %d\n", d.name, line);
    return line;
}

// Steps 1 to 5: the working copy and its data items, the package, the device, the modules.
int open_all(dump_s &d) {
    d.buf = (uint8_t *)__MemAlloc(WORK_BUF_LEN);
    if (d.buf == NULL || pkg_work_copy_block(&d.w) != 0) return failed(d, __LINE__);
    LogPrint(d.from_disk ? "INFO: Dump firmware from disk Begin !\n" : "INFO: Dump firmware from dev Begin !\n");
    if (!d.from_disk) send_run_msg(d.w.copy, BURN_RUN_BURNING);
    LogPrint("INFO: %s %d POM BEGIN!\n", d.name, __LINE__);

    // These two go into w before pkg_work_open, because that call is given nothing but w to work
    // with.
    d.w.strpool = (const strpool_if *)find_interface(d.center, STRPOOL_GUID);
    d.w.pkgread = (const pkgread_if *)find_interface(d.center, PKGREAD_GUID);
    if (d.w.strpool == NULL || d.w.pkgread == NULL) return failed(d, __LINE__);
    if (pkg_work_open(&d.w) != 0) return failed(d, __LINE__);
    if (pkg_work_dev_open(&d.w) != 0) return failed(d, __LINE__);
    d.w.rotcodec = (const rotcodec_if *)find_interface(d.center, ROTCODEC_GUID);
    // CRCSUM is only tested for presence here; load_table looks it up again without a test and
    // depends on this check. IMBRGEN is required for the device dump alone.
    if (find_interface(d.center, CRCSUM_GUID) == NULL || d.w.rotcodec == NULL ||
        (!d.from_disk && find_interface(d.center, IMBRGEN_GUID) == NULL))
        return failed(d, __LINE__);
    flow_items items;
    if (flow_items_attach(d.w.copy, 0, &items) != 0) return failed(d, __LINE__);
    d.cfg = items.cfg;
    d.run = items.run;
    d.table = items.table;
    return 0;
}

// Steps 6 to 9: plug_cfg, param_cfg's records into device memory, the extern driver, the
// identity data.
int configure(dump_s &d) {
    char path[MAX_PATH];
    if (pkg_work_extract(&d.w, PLUG_CFG_ITEM, path) != 0) return failed(d, __LINE__);
    int ret = Get_Plug_Cfg(d.center, d.w.rotcodec, &d.plug, path);
    // The extracted file is removed before ret is tested, so it does not stay behind when parsing
    // fails.
    remove(path);
    if (ret != 0) return failed(d, __LINE__);
    // Pieces are whole sectors inside a buffer of one piece, which is taken before any is read.
    if (d.plug.pom_xfer_len == 0 || d.plug.pom_xfer_len % 512 != 0 || d.plug.pom_xfer_len > ITEM_PIECE_MAX) {
        LogPrint("err: %s %d pom_xfer_len 0x%x\n", d.name, __LINE__, d.plug.pom_xfer_len);
        return __LINE__;
    }
    send_progress_msg(d.w.copy, 3);

    if (pkg_work_extract(&d.w, PARAM_CFG_ITEM, path) != 0) return failed(d, __LINE__);
    int len = 0;
    // The "OPT" record is mandatory for a device dump, and a record found with length 0 counts as
    // missing. The disk dump does not read it.
    if (!d.from_disk &&
        (GetParamByName(d.w.copy, d.center, "OPT", &d.cfg->opera_para, sizeof d.cfg->opera_para, &len, path) != 0 ||
         len == 0))
        return failed(d, __LINE__);
    len = 0;
    memset(d.buf, 0, WORK_BUF_LEN);
    // "BOOT" is optional: if the record is missing or empty, or plug_cfg gives no offset for it,
    // nothing is sent and the flow goes on.
    if (GetParamByName(d.w.copy, d.center, "BOOT", d.buf, WORK_BUF_LEN, &len, path) == 0 && len > 0 &&
        d.plug.boot_param_offset != 0)
        down_param_to_dram(d.w.dev, d.buf, d.plug.boot_param_offset, (uint32_t)len, d.plug.pom_xfer_len);
    len = 0;
    if (GetParamByName(d.w.copy, d.center, "SYS", &d.cfg->sys_para, sizeof d.cfg->sys_para, &len, path) == 0 &&
        len > 0 && d.plug.sys_param_offset != 0) {
        // Unlike "BOOT", of which only len bytes are sent, "SYS" goes down as a full 1024-byte
        // block: the record at the front and zeros after it. The record therefore has to fit into
        // WORK_BUF_LEN.
        memset(d.buf, 0, WORK_BUF_LEN);
        memcpy(d.buf, &d.cfg->sys_para, sizeof d.cfg->sys_para);
        LogPrint("INFO: Down sys for get tailgon_start info\n");
        down_param_to_dram(d.w.dev, d.buf, d.plug.sys_param_offset, WORK_BUF_LEN, d.plug.pom_xfer_len);
    }

    // Three outcomes: negative is a failure, 0 means no extern driver, and a positive value means
    // there is one. The answer is kept because it also tells clean_up whether to remove the driver
    // file.
    const int extern_drv = pkg_work_take_extern_driver(&d.w);
    if (extern_drv < 0) return failed(d, __LINE__);
    d.extern_drv = extern_drv != 0;
    if (pkg_work_has_item(&d.w, ID_DATA_ITEM)) {
        if (pkg_work_extract(&d.w, ID_DATA_ITEM, path) != 0) return failed(d, __LINE__);
        ret = pom_down_id_data(d.w.copy, d.center, &d.plug, d.w.dev, path);
        if (d.from_disk) remove(path);
        if (ret != 0) return failed(d, __LINE__);
    }
    if (!d.from_disk && d.extern_drv) {
        if (pkg_work_path(&d.w, SPNDDRV_ITEM, path) != 0 || pom_down_spnddrv(&d.plug, d.w.dev, path) != 0) {
            LogPrint("dowm spnd.bin fail ret %d\n", __LINE__);
            return __LINE__;
        }
    }
    return 0;
}

// Sends the extern driver from the work folder to the device, and succeeds at once when there is
// none, so callers need no test. On SPI-NAND it runs before the capacity query and again just
// before pom_down_pod, so the driver file has to stay in the work folder until clean_up.
int down_extern_driver(dump_s &d) {
    if (!d.extern_drv) return 0;
    char path[MAX_PATH];
    if (pkg_work_path(&d.w, SPNDDRV_ITEM, path) != 0 || pom_down_spnddrv(&d.plug, d.w.dev, path) != 0) {
        LogPrint("dowm spnd.bin fail ret %d\n", __LINE__);
        return __LINE__;
    }
    return 0;
}

// Steps 10 to 13: the storage scan, the partition table and its checks.
int load_table(dump_s &d) {
    // A scan that returns 0 is still a failure unless it set flag to 1; only then are the run
    // words for type, capacity and chip ids read.
    if (pom_storage_scan(d.w.copy, d.center, &d.plug, d.w.dev, d.run) != 0 || d.run->flag != 1)
        return failed(d, __LINE__);
    d.storage_type = run_word(d.run, 8);
    d.capacity = run_word(d.run, 12);
    d.mtd_nand_flag = 1;
    d.sector_size = 0;
    if (!d.from_disk && d.storage_type == STORAGE_SPI_NAND) {
        // The two chip ids from the scan are what down_spnd_lib gets to go by, so this cannot move
        // ahead of the scan.
        const uint32_t id0 = run_word(d.run, 16), id1 = run_word(d.run, 20);
        LogPrint("INFO: spi nand id0 = %x, id1 = %x\n", id0, id1);
        if (down_spnd_lib(d.w.copy, d.center, &d.plug, d.w.dev, id0, id1) != 0) return failed(d, __LINE__);
        if (down_spnd_nftl_param(d.w.copy, d.center, &d.plug, d.w.dev) != 0) return failed(d, __LINE__);
    }
    char tailgon[MAX_PATH], imbr[MAX_PATH];
    if (pkg_work_extract(&d.w, TAILGON_ITEM, tailgon) != 0 || pkg_work_path(&d.w, IMBR_ITEM_FILE, imbr) != 0)
        return failed(d, __LINE__);
    // The table is obtained through a file: this call gets the extracted tailgon item, the storage
    // type and the path in imbr, and pom_get_imbr_para then reads that path into d.table.
    if (save_imbr_by_storage_type(d.w.copy, d.center, tailgon, imbr, d.storage_type) != 0) return failed(d, __LINE__);
    LogPrint("INFO: %s %d tailgon_pkg_path %s\n", d.name, __LINE__, tailgon);
    const crcsum_if *crcsum = (const crcsum_if *)find_interface(d.center, CRCSUM_GUID);
    if (pom_get_imbr_para(crcsum, imbr, d.table) != 0) return failed(d, __LINE__);
    // The table is first checked against the capacity the scan reported. On SPI-NAND a second
    // check follows below, once the capacity query has given new figures.
    if (pom_check_imbr_para(d.storage_type, d.capacity, d.table) != 0) {
        send_err_msg(d.w.copy, BURN_ERR_CHECK_IMBR);
        return failed(d, __LINE__);
    }
    if (d.storage_type == STORAGE_SPI_NAND) {
        if (!d.from_disk) {
            if (check_imbr_mtd(d.table, &d.mtd_nand_flag) != 0) return failed(d, __LINE__);
            LogPrint("INFO %s %d mtd_nand_flag %d\n", d.name, __LINE__, d.mtd_nand_flag);
        }
        // The order is fixed by the data: the start command needs the loaded table, and the
        // capacity query comes after both it and the extern driver. The query's answer lands in
        // the same run words, so capacity is read again afterwards.
        if (down_spnd_nftl_start(d.w.dev, &d.plug, d.table) != 0 || down_extern_driver(d) != 0)
            return failed(d, __LINE__);
        if (get_spnd_nftl_cap(d.w.copy, d.center, &d.plug, d.w.dev, d.run) != 0) return failed(d, __LINE__);
        d.capacity = run_word(d.run, 12);
        d.sector_size = run_word(d.run, 24);
        LogPrint("INFO: %s %d storage_type %x storage_cap %x sector_size %x\n", d.name, __LINE__, d.storage_type,
                 d.capacity, d.sector_size);
        // Converts the reported capacity to 512-byte sectors for the table check: a sector_size of
        // 2048 and a capacity of 1000 give 4 * 1000 = 4000. The product is 64-bit, and a value
        // beyond 32 bits is refused because the check is passed a 32-bit count.
        const uint64_t sectors = (uint64_t)(d.sector_size / 512) * d.capacity;
        if (sectors > 0xFFFFFFFFu || pom_check_imbr_para(d.storage_type, (uint32_t)sectors, d.table) != 0) {
            send_err_msg(d.w.copy, BURN_ERR_CHECK_IMBR);
            return failed(d, __LINE__);
        }
    }
    return 0;
}

// Steps 14 to 17 (device dump): sizes, the storage's driver program, the dumps.
int dump_items(dump_s &d) {
    send_progress_msg(d.w.copy, 4);
    uint64_t uboot = 0, size = 0;
    // The last argument asks for a full count, so both boot items are included whatever the update
    // list says. The sum in total serves only the speed line in clean_up; pom_upload_pkg_fw works
    // out its own total for progress.
    pom_get_uboot_size(d.w.copy, d.center, d.storage_type, d.table, &uboot, 1);
    if (pom_get_pkg_size(d.w.copy, d.center, d.sector_size, d.table, &size) != 0) return failed(d, __LINE__);
    d.total = uboot + size;
    if (d.storage_type == STORAGE_SPI_NAND && down_extern_driver(d) != 0) return failed(d, __LINE__);
    if (pom_down_pod(d.w.copy, d.center, &d.plug, d.w.dev, d.storage_type) != 0) return failed(d, __LINE__);
    Sleep(POD_WAIT_MS);
    // Taken after the pause, so the wait does not lower the reported speed.
    d.start_ms = GetTickCount64();
    if (pom_upload_pkg_fw(d.w.copy, d.center, d.w.dev, &d.plug, d.table, d.storage_type) != 0)
        return failed(d, __LINE__);
    // Partition progress is capped at 95, which leaves 96 to 99 for the steps that follow and 100
    // for the end.
    send_progress_msg(d.w.copy, 96);
    if (pom_upload_prevoke(d.w.copy, d.center, d.w.dev, &d.plug, d.storage_type) != 0) return failed(d, __LINE__);
    send_progress_msg(d.w.copy, 97);
    if (pom_upload_tailgon(d.w.copy, d.center, d.w.dev, &d.plug, d.storage_type) != 0) return failed(d, __LINE__);
    send_progress_msg(d.w.copy, 98);
    if (d.mtd_nand_flag == 0) {
        if (pom_upload_efi(d.w.copy, d.center, d.w.dev, &d.plug, d.storage_type) != 0) return failed(d, __LINE__);
        send_progress_msg(d.w.copy, 99);
    }
    char path[MAX_PATH];
    if (pkg_work_path(&d.w, IMBR_ITEM_FILE, path) == 0) remove(path);
    send_progress_msg(d.w.copy, 100);
    send_msg_info(d.w.copy, DORVAT_SUCCESS);
    return 0;
}

// The disk dump after the table: the driver program and the whole storage.
int dump_disk(dump_s &d) {
    if (d.storage_type == STORAGE_SPI_NAND && down_extern_driver(d) != 0) return failed(d, __LINE__);
    if (pom_down_pod(d.w.copy, d.center, &d.plug, d.w.dev, d.storage_type) != 0) return failed(d, __LINE__);
    Sleep(POD_WAIT_MS);
    d.start_ms = GetTickCount64();
    d.total = (uint64_t)d.capacity * 512;
    if (pom_upload_total_disk(d.w.copy, d.w.dev, &d.plug, d.storage_type, d.capacity) != 0) return failed(d, __LINE__);
    send_progress_msg(d.w.copy, 100);
    send_msg_info(d.w.copy, DORVAT_SUCCESS);
    return 0;
}

// Runs after success and after a failure at any stage, so each step has to cope with a flow that
// stopped early. A close or release that fails replaces the result with its own line. w.copy is
// freed last, because the paths, the item release and the error message all need it.
int clean_up(dump_s &d, int ret) {
    if (d.w.copy != NULL) {
        char path[MAX_PATH];
        // The result of remove is ignored here, since the file may never have been extracted.
        if (pkg_work_path(&d.w, PARAM_CFG_ITEM, path) == 0) remove(path);
        if (d.from_disk) {
            if (pkg_work_path(&d.w, IMBR_ITEM_FILE, path) == 0) remove(path);
            if (pkg_work_path(&d.w, TAILGON_ITEM, path) == 0) remove(path);
        }
        if (d.extern_drv && pkg_work_path(&d.w, SPNDDRV_ITEM, path) == 0) remove(path);
    }
    __MemFree(d.buf);
    if (pkg_work_close(&d.w) != 0) ret = failed(d, __LINE__);
    if (pkg_work_dev_close(&d.w) != 0) ret = failed(d, __LINE__);
    if (d.w.copy != NULL) {
        if (flow_items_release(d.w.copy) != 0) ret = failed(d, __LINE__);
        // Sent for every failure once the copy exists, also when a more specific message such as
        // BURN_ERR_CHECK_IMBR went out before.
        if (ret != 0) send_err_msg(d.w.copy, BURN_ERR_POM);
        __MemFree(d.w.copy);
    }
    if (d.from_disk) {
        LogPrint("// %s END \n", d.name);
    } else {
        uint64_t ms = d.start_ms == 0 ? 0 : GetTickCount64() - d.start_ms;
        // Bytes to KB per second: 10485760 bytes in 2000 ms give 10240 * 1000 / 2000 = 5120. A
        // time of 0 prints 0 instead of dividing by it.
        LogPrint("// DorvatUploadEntry END! speed %.3f KB/S\n",
                 ms == 0 ? 0.0 : (double)d.total / 1024.0 * 1000.0 / (double)ms);
    }
    return ret;
}

// Common body of both entry points. Null arguments are refused before anything is allocated, so
// that path needs no clean_up.
int run_dump(dorvat_thread_para *para, interface_center *center, bool from_disk, const char *name) {
    if (para == NULL || center == NULL) {
        LogPrint("err: %s %d\n", name, __LINE__);
        return __LINE__;
    }
    dump_s *d = (dump_s *)__MemAlloc(sizeof(dump_s));
    if (d == NULL) return __LINE__;
    // clean_up tests w.copy, extern_drv and start_ms even if open_all failed at its first step, so
    // they must start out as zero.
    memset(d, 0, sizeof *d);
    d->w.caller = para;
    d->center = center;
    d->from_disk = from_disk;
    d->name = name;
    int ret = open_all(*d);
    if (ret == 0) ret = configure(*d);
    if (ret == 0) ret = load_table(*d);
    if (ret == 0) ret = from_disk ? dump_disk(*d) : dump_items(*d);
    ret = clean_up(*d, ret);
    __MemFree(d);
    return ret;
}

}  // namespace

// The flag picks the flow, and the name is used only in log lines.
int DorvatUploadFromDev(dorvat_thread_para *para, interface_center *center) {
    return run_dump(para, center, false, "DorvatUploadFromDev");
}

int DorvatUploadFromDisk(dorvat_thread_para *para, interface_center *center) {
    return run_dump(para, center, true, "DorvatUploadFromDisk");
}
