// The USB device object behind a device record, and the two raw bulk transfers over the driver.
// A record holds the object as a handle of compat's handle table; closing releases the handle and
// zeroes the record's field, so a closed record never names a freed object.
#include "burn_usb.h"

#include <compat/object_handles.h>
#include <module_common.h>
#include <ruvel_ioctl.h>

// Turns a USB interface path into a heap object, publishes it under a number in compat's handle
// table and moves bulk data through it. usb_dev_open builds the object, registers it and stores
// the number in the record; usb_dev_of maps the number back to the object, and usb_dev_close
// undoes both steps. The read and write functions share one helper and differ only in the control
// code. A pointer obtained from usb_dev_of must not be used after usb_dev_close, which frees the
// object.
v_dev *v_dev_open(const char *path) {
    if (path == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return NULL;
    }
    v_dev *dev = (v_dev *)__MemAlloc(sizeof *dev);
    if (dev == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return NULL;
    }
    if (CopyText(dev->name, sizeof dev->name, path, __func__) != 0) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        __MemFree(dev);
        return NULL;
    }
    dev->handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, 0, NULL);
    // CreateFileA reports failure as INVALID_HANDLE_VALUE rather than NULL, so both are tested
    // before the object is handed out.
    if (dev->handle == INVALID_HANDLE_VALUE || dev->handle == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        LogPrint("GetLastError() = %d\n", (int)GetLastError());
        LogPrint("device_name=%s\n", path);
        LogPrint("GetCurrentThreadId = %d\n", (int)GetCurrentThreadId());
        __MemFree(dev);
        return NULL;
    }
    return dev;
}

void v_dev_close(v_dev *dev) {
    if (dev == NULL) return;
    // A handle that was never opened is skipped; a failing close does not stop the object from
    // being freed below.
    if (dev->handle != NULL && dev->handle != INVALID_HANDLE_VALUE && !CloseHandle(dev->handle))
        LogPrint("Err: %s %d GetLastError() = %d\n", __func__, __LINE__, (int)GetLastError());
    dev->handle = NULL;
    memset(dev, 0, sizeof *dev);
    __MemFree(dev);
}

int usb_dev_open(const char *path, burn_dev *dev) {
    if (path == NULL || dev == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    v_dev *usb = v_dev_open(path);
    if (usb == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // Zero is the table's failure result, which is why a zero field in the record can stand for
    // closed.
    uint32_t handle = compat_handle_register(usb, BURN_KIND_USB_DEV);
    if (handle == 0) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        // The object did not get into the table, so no later usb_dev_close could reach it and it
        // has to be closed here.
        v_dev_close(usb);
        return __LINE__;
    }
    dev->handle = handle;
    return 0;
}

int usb_dev_close(burn_dev *dev) {
    if (dev == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    // The number is released before the object is freed, and the kind must match; on failure the
    // record keeps its field unchanged.
    v_dev *usb = (v_dev *)compat_handle_release(dev->handle, BURN_KIND_USB_DEV);
    if (usb == NULL) {
        LogPrint("Err: %s %d handle %u\n", __func__, __LINE__, dev->handle);
        return __LINE__;
    }
    dev->handle = 0;
    v_dev_close(usb);
    return 0;
}

v_dev *usb_dev_of(const burn_dev *dev) {
    if (dev == NULL || dev->flag == BURN_DEV_SERIAL) return NULL;
    return (v_dev *)compat_handle_resolve(dev->handle, BURN_KIND_USB_DEV);
}

namespace {

// One bulk request of exactly len bytes; the data is the call's output buffer in both directions.
int bulk(v_dev *dev, DWORD code, void *buf, uint32_t len, const char *caller) {
    if (dev == NULL || buf == NULL) {
        LogPrint("Err: %s %d\n", caller, __LINE__);
        return __LINE__;
    }
    DWORD moved = 0;
    // Without an OVERLAPPED the call blocks until the transfer ends and needs the moved counter. A
    // short transfer counts as a failure: 8 bytes moved of a 13-byte status block returns a line,
    // not 0.
    if (!DeviceIoControl(dev->handle, code, NULL, 0, buf, len, &moved, NULL) || moved != len) {
        LogPrint("Err: %s %d moved %u of %u\n", caller, __LINE__, (unsigned)moved, (unsigned)len);
        LogPrint("GetLastError() = %d\n", (int)GetLastError());
        return __LINE__;
    }
    return 0;
}

}  // namespace

int v_dev_write(v_dev *dev, void *buf, uint32_t len) {
    return bulk(dev, IOCTL_PKG_BULK_OUT, buf, len, __func__);
}

int v_dev_read(v_dev *dev, void *buf, uint32_t len) {
    return bulk(dev, IOCTL_PKG_BULK_IN, buf, len, __func__);
}
