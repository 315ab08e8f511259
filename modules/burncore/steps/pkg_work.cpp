// The package, work folder and device steps that the main-stage flows share.
#include "pkg_work.h"

#include "burn_items.h"
#include "burn_usb.h"
#include "data_items.h"
#include "pkg_access.h"

#include <compat/object_handles.h>
#include <module_common.h>

#include <stdio.h>
#include <string.h>

// Sets up and takes down what a flow works with: a private copy of the caller's block, data items
// attached to that copy, the open package and the USB device. The copy comes first, since the
// attach, open and path steps use it, and extracting needs the open package as well. The close and
// release steps do nothing when there is nothing to undo, so a flow can call them on any way out.
int pkg_work_copy_block(pkg_work *w) {
    if (w == NULL || w->caller == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    w->copy = (dorvat_thread_para *)__MemAlloc(sizeof *w->copy);
    if (w->copy == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    memcpy(w->copy, w->caller, sizeof *w->copy);
    // The copy must not carry over the caller's values for these two fields; the flow starts with
    // both unset.
    w->copy->rop_prv = 0;
    w->copy->burn_record = 0;
    return 0;
}

int flow_items_attach(dorvat_thread_para *copy, int watchdog, flow_items *items) {
    if (copy == NULL || items == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    memset(items, 0, sizeof *items);
    data_item_list *list = data_item_init();
    // Until the attach succeeds the list belongs to this function and is freed here. Afterwards it
    // hangs on the copy, so later failures leave it for flow_items_release, which must be called
    // then too.
    if (list == NULL || data_item_attach(copy, list) != 0) {
        if (list != NULL) data_item_uninit(list);
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    items->cfg = (cfg_para_t *)data_item_add(list, DATA_ITEM_CFG, sizeof(cfg_para_t));
    items->run = (pom_run_flag *)data_item_add(list, DATA_ITEM_RUN, sizeof(pom_run_flag));
    items->table = (burn_imbr_record *)data_item_add(list, DATA_ITEM_IMBR, sizeof(burn_imbr_record));
    if (items->cfg == NULL || items->run == NULL || items->table == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // Without a watchdog, tick and exit_flag stay NULL from the memset above.
    if (!watchdog) return 0;
    items->tick = data_item_add(list, DATA_ITEM_TICK, sizeof(uint64_t));
    items->exit_flag = data_item_add(list, DATA_ITEM_EXIT, sizeof(uint32_t));
    if (items->tick == NULL || items->exit_flag == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    return 0;
}

int flow_items_release(dorvat_thread_para *copy) {
    data_item_list *list = copy == NULL ? NULL : data_item_detach(copy);
    if (list != NULL && data_item_uninit(list) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    return 0;
}

int pkg_work_open(pkg_work *w) {
    if (w == NULL || w->copy == NULL || w->pkgread == NULL || w->strpool == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    int ret = pkg_file_open(w->pkgread, w->strpool, w->copy->PKGPath, &w->handle);
    // A zero result without a handle also counts as a failure.
    if (ret != 0 || w->handle == NULL) {
        LogPrint("err: %s %d open %s ret %d\n", __func__, __LINE__, w->copy->PKGPath, ret);
        return __LINE__;
    }
    return 0;
}

int pkg_work_close(pkg_work *w) {
    if (w == NULL || w->handle == NULL) return 0;
    int ret = pkg_file_close(w->pkgread, w->handle);
    // Cleared before the result is looked at, so a second call does nothing even if the close
    // failed.
    w->handle = NULL;
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    return 0;
}

int pkg_work_dev_open(pkg_work *w) {
    if (w == NULL || w->caller == NULL || w->copy == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    if (w->caller->dev != 0) {
        w->dev = (burn_dev *)compat_handle_resolve(w->caller->dev, BURN_KIND_DEV);
        if (w->dev == NULL) {
            LogPrint("err: %s %d no device record %u\n", __func__, __LINE__, w->caller->dev);
            return __LINE__;
        }
    } else {
        // With no device record the device lives inside w itself, and dev points at it, so w must
        // not be moved or copied while it is in use.
        w->own = dorvat_block_dev(w->caller);
        w->own.flag = BURN_DEV_USB;
        w->dev = &w->own;
    }
    // A device with flag 0 is not opened here; opened is left alone, so the close does not touch
    // it either.
    if (w->dev->flag == 0) return 0;
    char path[USB_NAME_LEN + 1];
    memcpy(path, w->copy->usbName, USB_NAME_LEN);
    path[USB_NAME_LEN] = '\0';
    int ret = usb_dev_open(path, w->dev);
    // Written back before the result is tested, so the caller's block shows the device's state
    // after a failed open too.
    if (w->dev == &w->own) dorvat_set_block_dev(w->caller, &w->own);
    if (ret != 0 || w->dev->handle == 0) {
        LogPrint("err: usb device open err !!\n");
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        return __LINE__;
    }
    w->opened = 1;
    return 0;
}

int pkg_work_dev_close(pkg_work *w) {
    if (w == NULL || !w->opened) return 0;
    int line = 0;
    if (usb_dev_close(w->dev) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        line = __LINE__;
    }
    // Reset even when the close failed, so the device is not closed twice.
    w->opened = 0;
    if (w->dev == &w->own) dorvat_set_block_dev(w->caller, &w->own);
    return line;
}

int pkg_work_path(const pkg_work *w, const char *name, char path[MAX_PATH]) {
    if (w == NULL || w->copy == NULL || path == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // The block's folder field need not be terminated.
    char dir[DORVAT_PATH_LEN + 1];
    memcpy(dir, w->copy->WorkDir, DORVAT_PATH_LEN);
    dir[DORVAT_PATH_LEN] = '\0';
    return pkg_item_path(dir, name, path) == 0 ? 0 : __LINE__;
}

// Also answers 0 when the package is not open, so a 0 alone does not prove that the item is
// absent.
int pkg_work_has_item(const pkg_work *w, const char *name) {
    if (w == NULL || w->pkgread == NULL || w->handle == NULL || name == NULL) return 0;
    return w->pkgread->unpack_get_item_byname(w->handle, PKG_ITEM_SELECTOR, name) != NULL ? 1 : 0;
}

int pkg_work_extract(const pkg_work *w, const char *name, char path[MAX_PATH]) {
    if (pkg_work_path(w, name, path) != 0) return __LINE__;
    if (save_pkg_item_to_file(w->pkgread, w->rotcodec, w->handle, PKG_ITEM_SELECTOR, name, path) != 0) {
        // Removes a partly written file, so that no later step takes it for the whole item.
        remove(path);
        LogPrint("err: %s %d extract %s\n", __func__, __LINE__, name);
        return __LINE__;
    }
    return 0;
}

// Unlike the steps that return a source line, this has three results: 1 for extracted, 0 for no
// such item, which is no error, and -1 for a failed extraction.
int pkg_work_take_extern_driver(const pkg_work *w) {
    char path[MAX_PATH];
    if (!pkg_work_has_item(w, SPNDDRV_ITEM)) {
        LogPrint("INFO: no extern spnd driver\n");
        return 0;
    }
    if (pkg_work_extract(w, SPNDDRV_ITEM, path) != 0) {
        LogPrint("err: %s %d extern spnd driver\n", __func__, __LINE__);
        return -1;
    }
    LogPrint("INFO: get extern spnd driver success\n");
    return 1;
}

uint32_t run_word(const pom_run_flag *run, int offset) {
    uint32_t value = 0;
    // The whole word must fit: in a 16-byte block offset 12 is read, while 13 would end at 17 and
    // gives 0. A caller cannot tell that 0 from a stored one.
    if (run == NULL || offset < 0 || offset + (int)sizeof value > (int)sizeof *run) return 0;
    memcpy(&value, (const uint8_t *)run + offset, sizeof value);
    return value;
}

int pkg_work_xfer_len_check(uint32_t pom_xfer_len) {
    // 0xC000 passes as 96 times 512 if the maximum allows it; 512 is too short, and 1300 leaves a
    // remainder of 276.
    if (pom_xfer_len < 1024 || pom_xfer_len % 512 != 0 || pom_xfer_len > ITEM_PIECE_MAX) {
        LogPrint("err: %s %d pom_xfer_len 0x%x\n", __func__, __LINE__, pom_xfer_len);
        return __LINE__;
    }
    return 0;
}

uint32_t flow_elapsed_ms(uint64_t since) {
    uint64_t ms = GetTickCount64() - since;
    // Never returns 0, even when the tick has not moved, and stops at the 32-bit maximum instead
    // of wrapping. The start must come from GetTickCount64 as well.
    return ms == 0 ? 1 : (uint32_t)(ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : ms);
}
