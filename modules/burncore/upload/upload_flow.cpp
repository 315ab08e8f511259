// The two dump flows of the main stage: the device is prepared as for a burn (configuration,
// parameters into device memory, storage scan, partition table check, storage driver program),
// then its storage is read back into files of the work folder.
#include "upload/upload.h"

#include "boot_items/boot_items.h"
#include "cfg/data_items.h"
#include "cfg/param_cfg.h"
#include "core/burn_msg.h"
#include "core/burncore_if.h"
#include "download/pkg_download.h"
#include "flow/storage_steps.h"
#include "items/burn_items.h"
#include "options/option_items.h"
#include "pkg/pkg_access.h"
#include "pkg/storage_items.h"
#include "spi_nand/spnd_burn.h"
#include "spi_nand/spnd_chip.h"
#include "spi_nand/spnd_nftl.h"
#include "storage/storage_prep.h"
#include "watchdog/burn_monitor.h"

#include <compat/object_handles.h>
#include <crcsum_if.h>
#include <module_common.h>
#include <pkgread_if.h>
#include <rotcodec_if.h>
#include <strpool_if.h>

#include <stdio.h>
#include <string.h>

namespace {

#define WORK_BUF_LEN 1024
#define POD_WAIT_MS 500
#define SPNDDRV_ITEM "spnddrv"
#define IMBR_ITEM_FILE "imbr_item"
/* The partition-table module (its header's names clash with the engine's own table record). */
#define IMBRGEN_GUID "D0CD4590-9D5D-40e0-BA2C-C7D040F30201"

struct dump_s {
    dorvat_thread_para *caller;
    dorvat_thread_para *copy;
    interface_center *center;
    const char *name;
    bool from_disk;
    uint8_t *buf;
    cfg_para_t *cfg;
    pom_run_flag *run;
    burn_imbr_record *table;
    const strpool_if *strpool;
    const pkgread_if *pkgread;
    const rotcodec_if *rotcodec;
    pkg_handle *handle;
    burn_dev own;
    burn_dev *dev;
    bool opened;
    bool extern_drv;
    plug_para_t plug;
    uint32_t storage_type;
    uint32_t capacity;
    uint32_t sector_size;
    int mtd_nand_flag;
    uint64_t total;
    uint64_t start_ms;
};

uint32_t run_word(const pom_run_flag *run, int offset) {
    uint32_t value = 0;
    memcpy(&value, (const uint8_t *)run + offset, sizeof value);
    return value;
}

bool work_path(const dump_s &d, const char *name, char path[MAX_PATH]) {
    return pkg_item_path(d.copy->WorkDir, name, path) == 0;
}

bool has_item(const dump_s &d, const char *name) {
    return d.pkgread->unpack_get_item_byname(d.handle, PKG_ITEM_SELECTOR, name) != NULL;
}

bool extract(const dump_s &d, const char *name, char path[MAX_PATH]) {
    if (!work_path(d, name, path)) return false;
    if (save_pkg_item_to_file(d.pkgread, d.rotcodec, d.handle, PKG_ITEM_SELECTOR, name, path) != 0) {
        remove(path);
        LogPrint("err: %s %d extract %s\n", d.name, __LINE__, name);
        return false;
    }
    return true;
}

int failed(const dump_s &d, int line) {
    LogPrint("err: %s %d\n", d.name, line);
    return line;
}

// Steps 1 to 5: the working copy and its data items, the package, the device, the modules.
int open_all(dump_s &d) {
    d.copy = (dorvat_thread_para *)__MemAlloc(sizeof *d.copy);
    d.buf = (uint8_t *)__MemAlloc(WORK_BUF_LEN);
    if (d.copy == NULL || d.buf == NULL) return failed(d, __LINE__);
    memcpy(d.copy, d.caller, sizeof *d.copy);
    d.copy->rop_prv = 0;
    d.copy->burn_record = 0;
    LogPrint(d.from_disk ? "INFO: Dump firmware from disk Begin !\n" : "INFO: Dump firmware from dev Begin !\n");
    if (!d.from_disk) send_run_msg(d.copy, BURN_RUN_BURNING);
    LogPrint("INFO: %s %d POM BEGIN!\n", d.name, __LINE__);

    d.strpool = (const strpool_if *)find_interface(d.center, STRPOOL_GUID);
    d.pkgread = (const pkgread_if *)find_interface(d.center, PKGREAD_GUID);
    if (d.strpool == NULL || d.pkgread == NULL) return failed(d, __LINE__);
    if (pkg_file_open(d.pkgread, d.strpool, d.copy->PKGPath, &d.handle) != 0 || d.handle == NULL)
        return failed(d, __LINE__);
    if (d.caller->dev != 0) {
        d.dev = (burn_dev *)compat_handle_resolve(d.caller->dev, BURN_KIND_DEV);
        if (d.dev == NULL) return failed(d, __LINE__);
    } else {
        d.own = dorvat_block_dev(d.caller);
        d.own.flag = BURN_DEV_USB;
        d.dev = &d.own;
    }
    if (d.dev->flag != 0) {
        char path[USB_NAME_LEN + 1];
        memcpy(path, d.copy->usbName, USB_NAME_LEN);
        path[USB_NAME_LEN] = '\0';
        int ret = usb_dev_open(path, d.dev);
        if (d.dev == &d.own) dorvat_set_block_dev(d.caller, &d.own);
        if (ret != 0 || d.dev->handle == 0) return failed(d, __LINE__);
        d.opened = true;
    }
    d.rotcodec = (const rotcodec_if *)find_interface(d.center, ROTCODEC_GUID);
    if (find_interface(d.center, CRCSUM_GUID) == NULL || d.rotcodec == NULL ||
        (!d.from_disk && find_interface(d.center, IMBRGEN_GUID) == NULL))
        return failed(d, __LINE__);
    data_item_list *list = data_item_init();
    if (list == NULL || data_item_attach(d.copy, list) != 0) {
        if (list != NULL) data_item_uninit(list);
        return failed(d, __LINE__);
    }
    d.cfg = (cfg_para_t *)data_item_add(list, DATA_ITEM_CFG, sizeof(cfg_para_t));
    d.run = (pom_run_flag *)data_item_add(list, DATA_ITEM_RUN, sizeof(pom_run_flag));
    d.table = (burn_imbr_record *)data_item_add(list, DATA_ITEM_IMBR, sizeof(burn_imbr_record));
    if (d.cfg == NULL || d.run == NULL || d.table == NULL) return failed(d, __LINE__);
    return 0;
}

// Steps 6 to 9: plug_cfg, param_cfg's records into device memory, the extern driver, the
// identity data.
int configure(dump_s &d) {
    char path[MAX_PATH];
    if (!extract(d, PLUG_CFG_ITEM, path)) return failed(d, __LINE__);
    int ret = Get_Plug_Cfg(d.center, d.rotcodec, &d.plug, path);
    remove(path);
    if (ret != 0) return failed(d, __LINE__);
    // Pieces are whole sectors inside a buffer of one piece.
    if (d.plug.pom_xfer_len == 0 || d.plug.pom_xfer_len % 512 != 0) {
        LogPrint("err: %s %d pom_xfer_len 0x%x\n", d.name, __LINE__, d.plug.pom_xfer_len);
        return __LINE__;
    }
    send_progress_msg(d.copy, 3);

    if (!extract(d, PARAM_CFG_ITEM, path)) return failed(d, __LINE__);
    int len = 0;
    if (!d.from_disk && (GetParamByName(d.copy, d.center, "OPT", &d.cfg->opera_para, sizeof d.cfg->opera_para, &len,
                                        path) != 0 ||
                         len == 0))
        return failed(d, __LINE__);
    len = 0;
    memset(d.buf, 0, WORK_BUF_LEN);
    if (GetParamByName(d.copy, d.center, "BOOT", d.buf, WORK_BUF_LEN, &len, path) == 0 && len > 0 &&
        d.plug.boot_param_offset != 0)
        down_param_to_dram(d.dev, d.buf, d.plug.boot_param_offset, (uint32_t)len, d.plug.pom_xfer_len);
    len = 0;
    if (GetParamByName(d.copy, d.center, "SYS", &d.cfg->sys_para, sizeof d.cfg->sys_para, &len, path) == 0 &&
        len > 0 && d.plug.sys_param_offset != 0) {
        memset(d.buf, 0, WORK_BUF_LEN);
        memcpy(d.buf, &d.cfg->sys_para, sizeof d.cfg->sys_para);
        LogPrint("INFO: Down sys for get tailgon_start info\n");
        down_param_to_dram(d.dev, d.buf, d.plug.sys_param_offset, WORK_BUF_LEN, d.plug.pom_xfer_len);
    }

    if (has_item(d, SPNDDRV_ITEM) && extract(d, SPNDDRV_ITEM, path)) {
        LogPrint("INFO: get extern spnd driver success\n");
        d.extern_drv = true;
    } else {
        LogPrint("INFO: no extern spnd driver\n");
    }
    if (has_item(d, ID_DATA_ITEM)) {
        if (!extract(d, ID_DATA_ITEM, path)) return failed(d, __LINE__);
        ret = pom_down_id_data(d.copy, d.center, &d.plug, d.dev, path);
        if (d.from_disk) remove(path);
        if (ret != 0) return failed(d, __LINE__);
    }
    if (!d.from_disk && d.extern_drv) {
        if (!work_path(d, SPNDDRV_ITEM, path) || pom_down_spnddrv(&d.plug, d.dev, path) != 0) {
            LogPrint("dowm spnd.bin fail ret %d\n", __LINE__);
            return __LINE__;
        }
    }
    return 0;
}

int down_extern_driver(dump_s &d) {
    if (!d.extern_drv) return 0;
    char path[MAX_PATH];
    if (!work_path(d, SPNDDRV_ITEM, path) || pom_down_spnddrv(&d.plug, d.dev, path) != 0) {
        LogPrint("dowm spnd.bin fail ret %d\n", __LINE__);
        return __LINE__;
    }
    return 0;
}

// Steps 10 to 13: the storage scan, the partition table and its checks.
int load_table(dump_s &d) {
    if (pom_storage_scan(d.copy, d.center, &d.plug, d.dev, d.run) != 0 || d.run->flag != 1) return failed(d, __LINE__);
    d.storage_type = run_word(d.run, 8);
    d.capacity = run_word(d.run, 12);
    d.mtd_nand_flag = 1;
    d.sector_size = 0;
    if (!d.from_disk && d.storage_type == STORAGE_SPI_NAND) {
        const uint32_t id0 = run_word(d.run, 16), id1 = run_word(d.run, 20);
        LogPrint("INFO: spi nand id0 = %x, id1 = %x\n", id0, id1);
        if (down_spnd_lib(d.copy, d.center, &d.plug, d.dev, id0, id1) != 0) return failed(d, __LINE__);
        if (down_spnd_nftl_param(d.copy, d.center, &d.plug, d.dev) != 0) return failed(d, __LINE__);
    }
    char tailgon[MAX_PATH], imbr[MAX_PATH];
    if (!extract(d, TAILGON_ITEM, tailgon) || !work_path(d, IMBR_ITEM_FILE, imbr)) return failed(d, __LINE__);
    if (save_imbr_by_storage_type(d.copy, d.center, tailgon, imbr, d.storage_type) != 0) return failed(d, __LINE__);
    LogPrint("INFO: %s %d tailgon_pkg_path %s\n", d.name, __LINE__, tailgon);
    const crcsum_if *crcsum = (const crcsum_if *)find_interface(d.center, CRCSUM_GUID);
    if (pom_get_imbr_para(crcsum, imbr, d.table) != 0) return failed(d, __LINE__);
    if (pom_check_imbr_para(d.storage_type, d.capacity, d.table) != 0) {
        send_err_msg(d.copy, BURN_ERR_CHECK_IMBR);
        return failed(d, __LINE__);
    }
    if (d.storage_type == STORAGE_SPI_NAND) {
        if (!d.from_disk) {
            if (check_imbr_mtd(d.table, &d.mtd_nand_flag) != 0) return failed(d, __LINE__);
            LogPrint("INFO %s %d mtd_nand_flag %d\n", d.name, __LINE__, d.mtd_nand_flag);
        }
        if (down_spnd_nftl_start(d.dev, &d.plug, d.table) != 0 || down_extern_driver(d) != 0) return failed(d, __LINE__);
        if (get_spnd_nftl_cap(d.copy, d.center, &d.plug, d.dev, d.run) != 0) return failed(d, __LINE__);
        d.capacity = run_word(d.run, 12);
        d.sector_size = run_word(d.run, 24);
        LogPrint("INFO: %s %d storage_type %x storage_cap %x sector_size %x\n", d.name, __LINE__, d.storage_type,
                 d.capacity, d.sector_size);
        const uint64_t sectors = (uint64_t)(d.sector_size / 512) * d.capacity;
        if (sectors > 0xFFFFFFFFu || pom_check_imbr_para(d.storage_type, (uint32_t)sectors, d.table) != 0) {
            send_err_msg(d.copy, BURN_ERR_CHECK_IMBR);
            return failed(d, __LINE__);
        }
    }
    return 0;
}

// Steps 14 to 17 (device dump): sizes, the storage's driver program, the dumps.
int dump_items(dump_s &d) {
    send_progress_msg(d.copy, 4);
    uint64_t uboot = 0, size = 0;
    pom_get_uboot_size(d.copy, d.center, d.storage_type, d.table, &uboot, 1);
    if (pom_get_pkg_size(d.copy, d.center, d.sector_size, d.table, &size) != 0) return failed(d, __LINE__);
    d.total = uboot + size;
    if (d.storage_type == STORAGE_SPI_NAND && down_extern_driver(d) != 0) return failed(d, __LINE__);
    if (pom_down_pod(d.copy, d.center, &d.plug, d.dev, d.storage_type) != 0) return failed(d, __LINE__);
    Sleep(POD_WAIT_MS);
    d.start_ms = GetTickCount64();
    if (pom_upload_pkg_fw(d.copy, d.center, d.dev, &d.plug, d.table, d.storage_type) != 0) return failed(d, __LINE__);
    send_progress_msg(d.copy, 96);
    if (pom_upload_prevoke(d.copy, d.center, d.dev, &d.plug, d.storage_type) != 0) return failed(d, __LINE__);
    send_progress_msg(d.copy, 97);
    if (pom_upload_tailgon(d.copy, d.center, d.dev, &d.plug, d.storage_type) != 0) return failed(d, __LINE__);
    send_progress_msg(d.copy, 98);
    if (d.mtd_nand_flag == 0) {
        if (pom_upload_efi(d.copy, d.center, d.dev, &d.plug, d.storage_type) != 0) return failed(d, __LINE__);
        send_progress_msg(d.copy, 99);
    }
    char path[MAX_PATH];
    if (work_path(d, IMBR_ITEM_FILE, path)) remove(path);
    send_progress_msg(d.copy, 100);
    send_msg_info(d.copy, DORVAT_SUCCESS);
    return 0;
}

// The disk dump after the table: the driver program and the whole storage.
int dump_disk(dump_s &d) {
    if (d.storage_type == STORAGE_SPI_NAND && down_extern_driver(d) != 0) return failed(d, __LINE__);
    if (pom_down_pod(d.copy, d.center, &d.plug, d.dev, d.storage_type) != 0) return failed(d, __LINE__);
    Sleep(POD_WAIT_MS);
    d.start_ms = GetTickCount64();
    d.total = (uint64_t)d.capacity * 512;
    if (pom_upload_total_disk(d.copy, d.dev, &d.plug, d.storage_type, d.capacity) != 0) return failed(d, __LINE__);
    send_progress_msg(d.copy, 100);
    send_msg_info(d.copy, DORVAT_SUCCESS);
    return 0;
}

int clean_up(dump_s &d, int ret) {
    if (d.copy != NULL) {
        char path[MAX_PATH];
        if (work_path(d, PARAM_CFG_ITEM, path)) remove(path);
        if (d.from_disk) {
            if (work_path(d, IMBR_ITEM_FILE, path)) remove(path);
            if (work_path(d, TAILGON_ITEM, path)) remove(path);
        }
        if (d.extern_drv && work_path(d, SPNDDRV_ITEM, path)) remove(path);
    }
    __MemFree(d.buf);
    if (d.handle != NULL && pkg_file_close(d.pkgread, d.handle) != 0) ret = failed(d, __LINE__);
    if (d.opened) {
        if (usb_dev_close(d.dev) != 0) ret = failed(d, __LINE__);
        if (d.dev == &d.own) dorvat_set_block_dev(d.caller, &d.own);
    }
    if (d.copy != NULL) {
        data_item_list *list = data_item_detach(d.copy);
        if (list != NULL && data_item_uninit(list) != 0) ret = failed(d, __LINE__);
        if (ret != 0) send_err_msg(d.copy, BURN_ERR_POM);
        __MemFree(d.copy);
    }
    if (d.from_disk) {
        LogPrint("// %s END \n", d.name);
    } else {
        uint64_t ms = d.start_ms == 0 ? 0 : GetTickCount64() - d.start_ms;
        LogPrint("// DorvatUploadEntry END! speed %.3f KB/S\n",
                 ms == 0 ? 0.0 : (double)d.total / 1024.0 * 1000.0 / (double)ms);
    }
    return ret;
}

int run_dump(dorvat_thread_para *para, interface_center *center, bool from_disk, const char *name) {
    if (para == NULL || center == NULL) {
        LogPrint("err: %s %d\n", name, __LINE__);
        return __LINE__;
    }
    dump_s *d = (dump_s *)__MemAlloc(sizeof(dump_s));
    if (d == NULL) return __LINE__;
    memset(d, 0, sizeof *d);
    d->caller = para;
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

int DorvatUploadFromDev(dorvat_thread_para *para, interface_center *center) {
    return run_dump(para, center, false, "DorvatUploadFromDev");
}

int DorvatUploadFromDisk(dorvat_thread_para *para, interface_center *center) {
    return run_dump(para, center, true, "DorvatUploadFromDisk");
}
