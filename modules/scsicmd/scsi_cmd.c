/* Vendor commands through SCSI pass-through direct on the camera's storage volume. */
#include "scsicmd_if.h"

#include <module_common.h>
#include <ntddscsi.h>

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#define SENSE_SIZE 32
#define TIMEOUT_SECONDS 4
#define TARGET_ID 1

/* The pass-through record followed by the sense area that its SenseInfoOffset points to. */
typedef struct sptd_record {
    SCSI_PASS_THROUGH_DIRECT sptd;
    ULONG filler;
    UCHAR sense[SENSE_SIZE];
} sptd_record;

#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 44, "pass-through record");
static_assert(offsetof(sptd_record, sense) == 48, "sense area");
static_assert(sizeof(sptd_record) == 80, "record with its sense area");
#endif

struct scsi_dev {
    char path[MAX_PATH]; /* "\\.\E:" */
    HANDLE volume;       /* NULL when not open */
};

static scsi_dev *open_usb(char letter) {
    scsi_dev *dev;

    if (letter == 0) {
        LogPrint("Err: %s %d\n", __FILE__, __LINE__);
        return NULL;
    }
    dev = (scsi_dev *)__MemAlloc(sizeof(*dev));
    if (dev == NULL) {
        LogPrint("Err: %s %d\n", __FILE__, __LINE__);
        return NULL;
    }
    snprintf(dev->path, sizeof(dev->path), "\\\\.\\%c:", letter);
    dev->volume = CreateFileA(dev->path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, 0, NULL);
    if (dev->volume == INVALID_HANDLE_VALUE) {
        LogPrint("Err: %s %d\n", __FILE__, __LINE__);
        LogPrint("Err: GetLastError=%d\n", (int)GetLastError());
        __MemFree(dev);
        return NULL;
    }
    return dev;
}

static int close_usb(scsi_dev *dev) {
    if (dev == NULL || dev->volume == NULL) {
        LogPrint("Err: %s %d\n", __FILE__, __LINE__);
        return __LINE__;
    }
    CloseHandle(dev->volume);
    memset(dev, 0, sizeof(*dev));
    __MemFree(dev);
    return 0;
}

static int is_vendor_opcode(uint8_t code) {
    return code >= SCSICMD_OP_STATUS && code <= SCSICMD_OP_PKG_UPDATE && code != 0xF3;
}

static int send_cbw(scsi_dev *dev, const cbw_t *cbw, void *buffer, uint32_t length) {
    sptd_record record;
    DWORD returned = 0;
    DWORD error;
    int ret = 0;

    if (dev == NULL || cbw == NULL || (buffer == NULL && length != 0)) {
        LogPrint("Err: %s %d\n", __FILE__, __LINE__);
        ret = __LINE__;
        goto end;
    }
    if (length > MAX_LEN) {
        LogPrint("Err: %s %d\n", __FILE__, __LINE__);
        LogPrint("len=%d > MAX_LEN=%d\n", (int)length, MAX_LEN);
        ret = __LINE__;
        goto end;
    }
    if (!is_vendor_opcode(cbw->CBWCB[0])) {
        LogPrint("Err: %s %d\n", __FILE__, __LINE__);
        LogPrint("CBWCB->code = %x\n", cbw->CBWCB[0]);
        ret = __LINE__;
        goto end;
    }
    if (cbw->flags != SCSICMD_FLAG_IN && cbw->flags != SCSICMD_FLAG_OUT) {
        LogPrint("Err: %s %d\n", __FILE__, __LINE__);
        ret = __LINE__;
        goto end;
    }

    memset(&record, 0, sizeof(record));
    record.sptd.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
    record.sptd.TargetId = TARGET_ID;
    record.sptd.CdbLength = sizeof(cbw->CBWCB);
    record.sptd.SenseInfoLength = 24;
    record.sptd.DataIn = cbw->flags == SCSICMD_FLAG_IN ? SCSI_IOCTL_DATA_IN : SCSI_IOCTL_DATA_OUT;
    record.sptd.DataTransferLength = length;
    record.sptd.TimeOutValue = TIMEOUT_SECONDS;
    record.sptd.DataBuffer = buffer;
    record.sptd.SenseInfoOffset = offsetof(sptd_record, sense);
    memcpy(record.sptd.Cdb, cbw->CBWCB, sizeof(record.sptd.Cdb));

    if (!DeviceIoControl(dev->volume, IOCTL_SCSI_PASS_THROUGH_DIRECT, &record, sizeof(record), &record, sizeof(record),
                         &returned, NULL)) {
        error = GetLastError();
        /* The camera restarts on the package update and never answers it. */
        if (error == ERROR_SEM_TIMEOUT && cbw->CBWCB[0] == SCSICMD_OP_PKG_UPDATE) goto end;
        LogPrint("Err: %s %d\n", __FILE__, __LINE__);
        LogPrint("Err: GetLastError=%d\n", (int)error);
        ret = __LINE__;
        goto end;
    }
    /* The transport carried the command; the device must also have accepted it. */
    if (record.sptd.ScsiStatus != 0) {
        LogPrint("Err: %s %d\n", __FILE__, __LINE__);
        LogPrint("Err: ScsiStatus=%x sense key=%x\n", record.sptd.ScsiStatus, record.sense[2] & 0x0F);
        ret = __LINE__;
        goto end;
    }
end:
    if (ret != 0) LogPrint("Err %s %d ret %d\n", "send_cbw", __LINE__, ret);
    return ret;
}

static const scsicmd_if g_scsicmd_if = {
    open_usb, close_usb, send_cbw, send_cbw, send_cbw, send_cbw, send_cbw, send_cbw, send_cbw, send_cbw,
};

COMPAT_EXTERN_C __declspec(dllexport) void *GetIF(const char *guid) {
    if (guid == NULL || strcmp(guid, SCSICMD_GUID) != 0) return NULL;
    return (void *)&g_scsicmd_if;
}
