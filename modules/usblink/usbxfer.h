/* The transfer layer of usblink, shared by its application layer. */
#pragma once

#include "usblink_if.h"

COMPAT_BEGIN_C

struct usblink_dev {
    HANDLE device;                         /* NULL when not open */
    char device_name[USBLINK_DEVICE_NAME]; /* the path it was opened with */
};

usblink_dev *USBOpen(const char *device_name);
void USBClose(usblink_dev *dev);
int GetUSBDevCnt(int *count);
usblink_dev *USB_info(usblink_dev *dev);
int BulkOut(usblink_dev *dev, void *data, uint32_t length);
int BulkIn(usblink_dev *dev, void *buffer, uint32_t length);
int T_Send(usblink_dev *dev, void *data, uint32_t length);
int T_Recv(usblink_dev *dev, void *buffer, uint32_t length);

COMPAT_END_C
