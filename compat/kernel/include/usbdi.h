/* The USB bus driver's interface for function drivers: URBs travel down the device stack in an
   internal device-control request with IOCTL_INTERNAL_USB_SUBMIT_URB, the URB in the next stack
   location's Parameters.Others.Argument1. */
#pragma once
#include <usb.h>

#define IOCTL_INTERNAL_USB_SUBMIT_URB CTL_CODE(FILE_DEVICE_USB, 0, METHOD_NEITHER, FILE_ANY_ACCESS)

#ifdef __cplusplus
static_assert(IOCTL_INTERNAL_USB_SUBMIT_URB == 0x220003, "URB submission code");
#endif
