/* The transfer layer: the device handle, the driver's bulk codes, and one data phase framed by a
   transfer command and a transfer status. A transfer moves exactly the bytes it announces: the
   result and byte count of every bulk call are checked, and the status block is filled with 0xFF
   before it is read, so a block that never arrived cannot pass for a good one. */
#include "usbxfer.h"

#include <module_common.h>
#include <ruvel_ioctl.h>

#include <string.h>

static int struct_size_check(void) {
    if (sizeof(tc_t) != 16) return __LINE__;
    if (sizeof(ts_t) != 16) return __LINE__;
    if (sizeof(ac_t) != 32) return __LINE__;
    if (sizeof(as_t) != 16) return __LINE__;
    return 0;
}

usblink_dev *USBOpen(const char *device_name) {
    usblink_dev *dev;
    int ret = struct_size_check();

    if (ret != 0) {
        LogPrint("Err:struct_size_check() ret=%d\n", ret);
        return NULL;
    }
    if (device_name == NULL) {
        LogPrint("Err: %s %d\n", "USBOpen", __LINE__);
        LogPrint("Err:NULL == lp_device_name\n");
        return NULL;
    }
    if (strlen(device_name) >= USBLINK_DEVICE_NAME) {
        /* A path that does not fit the handle is refused rather than cut to another device's. */
        LogPrint("Err: %s %d\n", "USBOpen", __LINE__);
        return NULL;
    }
    dev = (usblink_dev *)__MemAlloc(sizeof(*dev), "USBOpen", __LINE__);
    if (dev == NULL) {
        LogPrint("Err: %s %d\n", "USBOpen", __LINE__);
        return NULL;
    }
    strcpy(dev->device_name, device_name);
    dev->device = CreateFileA(device_name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, 0, NULL);
    if (dev->device == INVALID_HANDLE_VALUE) {
        LogPrint("Err: %s %d\n", "USBOpen", __LINE__);
        LogPrint("GetLastError() = %d\n", (int)GetLastError());
        LogPrint("device_name=%s\n", device_name);
        LogPrint("GetCurrentThreadId = %d\n", (int)GetCurrentThreadId());
        __MemFree(dev, "USBOpen", __LINE__);
        return NULL;
    }
    return dev;
}

void USBClose(usblink_dev *dev) {
    if (dev == NULL || dev->device == NULL) {
        LogPrint("Err: %s %d\n", "USBClose", __LINE__);
        return;
    }
    if (!CloseHandle(dev->device)) LogPrint("CloseHandle: %s failed", dev->device_name);
    memset(dev, 0, sizeof(*dev));
    __MemFree(dev, "USBClose", __LINE__);
}

int GetUSBDevCnt(int *count) {
    if (count == NULL || *count == 0) LogPrint("Err: %s %d\n", "GetUSBDevCnt", __LINE__);
    return 0;
}

usblink_dev *USB_info(usblink_dev *dev) {
    if (dev == NULL || dev->device == NULL) {
        LogPrint("Err: %s %d\n", "USB_info", __LINE__);
        return NULL;
    }
    return dev;
}

/* One bulk request; the bytes the driver moved, or -1. The data is the output buffer in both
   directions. */
static int bulk(usblink_dev *dev, DWORD code, void *buffer, uint32_t length, const char *name, int line) {
    DWORD moved = 0;

    if (dev == NULL || dev->device == NULL || buffer == NULL) {
        LogPrint("Err: %s %d\n", name, line);
        return -1;
    }
    if (!DeviceIoControl(dev->device, code, NULL, 0, buffer, length, &moved, NULL)) {
        LogPrint("Err: %s %d\n", name, line);
        return -1;
    }
    return (int)moved;
}

int BulkOut(usblink_dev *dev, void *data, uint32_t length) {
    return bulk(dev, IOCTL_PKG_BULK_OUT, data, length, "BulkOut", __LINE__);
}

int BulkIn(usblink_dev *dev, void *buffer, uint32_t length) {
    return bulk(dev, IOCTL_PKG_BULK_IN, buffer, length, "BulkIn", __LINE__);
}

static void log_block(const uint8_t *block, int size) {
    int i;
    for (i = 0; i < size; i++) LogPrint("buffer[%d]=%02x", i, block[i]);
}

/* Sends the transfer command of one data phase. */
static int send_tc(usblink_dev *dev, uint8_t dir, uint32_t length) {
    tc_t tc;

    memset(&tc, 0, sizeof(tc));
    memcpy(tc.magic, USBLINK_TC_MAGIC, 4);
    tc.length = sizeof(tc);
    tc.dir = dir;
    tc.data_len = length;
    if (BulkOut(dev, &tc, sizeof(tc)) != (int)sizeof(tc)) return __LINE__;
    return 0;
}

/* Receives and checks the transfer status; T_Recv alone names a wrong tag. */
static int recv_ts(usblink_dev *dev, const char *name, int name_tag) {
    ts_t ts;

    memset(&ts, 0xFF, sizeof(ts));
    if (BulkIn(dev, &ts, sizeof(ts)) != (int)sizeof(ts)) {
        LogPrint("Err: %s %d\n", name, __LINE__);
        return __LINE__;
    }
    if (memcmp(ts.magic, USBLINK_TS_MAGIC, 4) != 0) {
        LogPrint("Err: %s %d\n", name, __LINE__);
        LogPrint("Err: invalid ts magic");
        log_block((const uint8_t *)&ts, sizeof(ts));
        return __LINE__;
    }
    if (ts.tag != 0) {
        LogPrint("Err: %s %d\n", name, __LINE__);
        if (name_tag) LogPrint("Err: 0 != ts.tag(%d)", (int)ts.tag);
        return __LINE__;
    }
    if (ts.state != 0) {
        LogPrint("Err: %s %d\n", name, __LINE__);
        LogPrint("Err: invalid ts state %x", ts.state);
        return __LINE__;
    }
    return 0;
}

int T_Send(usblink_dev *dev, void *data, uint32_t length) {
    int ret;

    if (dev == NULL || data == NULL || length > USBLINK_MAX_XFER) {
        LogPrint("Err: %s %d\n", "T_Send", __LINE__);
        return __LINE__;
    }
    ret = send_tc(dev, USBLINK_DIR_OUT, length);
    if (ret != 0) {
        LogPrint("Err: %s %d\n", "T_Send", __LINE__);
        return __LINE__;
    }
    /* An empty data phase still goes out, as a zero-length packet. */
    if (BulkOut(dev, data, length) != (int)length) {
        LogPrint("Err: %s %d\n", "T_Send", __LINE__);
        return __LINE__;
    }
    return recv_ts(dev, "T_Send", 0);
}

int T_Recv(usblink_dev *dev, void *buffer, uint32_t length) {
    int ret;

    if (dev == NULL || buffer == NULL || length > USBLINK_MAX_XFER) {
        LogPrint("Err: %s %d\n", "T_Recv", __LINE__);
        return __LINE__;
    }
    ret = send_tc(dev, USBLINK_DIR_IN, length);
    if (ret != 0) {
        LogPrint("Err: %s %d\n", "T_Recv", __LINE__);
        return __LINE__;
    }
    /* A short data phase is a failed one: the caller gets all the bytes or an error. */
    if (BulkIn(dev, buffer, length) != (int)length) {
        LogPrint("Err: %s %d\n", "T_Recv", __LINE__);
        return __LINE__;
    }
    return recv_ts(dev, "T_Recv", 1);
}
