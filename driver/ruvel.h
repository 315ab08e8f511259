/* Ruvel, the function driver of the camera in burn mode: its device extension and the routines
   its source files share. */
#pragma once
#include <wdm.h>
#include <usbdi.h>
#include <usbdlib.h>

#include "ruvel_ioctl.h"

#define RUVEL_MAXIMUM_TRANSFER 0x100000
/* The longest one URB may take before it is cancelled (on the kernel's clock): no transfer of a
   burn waits that long for a device that works, and the main stage's own watchdog allows the
   same 90 s between two pieces. */
#define RUVEL_URB_TIMEOUT_MS 90000

typedef struct _DEVICE_EXTENSION {
  PDEVICE_OBJECT PhysicalDeviceObject;
  PDEVICE_OBJECT StackDeviceObject; /* the lower device: every request passed down goes to it */
  PVOID Reserved;
  USBD_CONFIGURATION_HANDLE ConfigurationHandle;
  PUSB_DEVICE_DESCRIPTOR DeviceDescriptor;  /* 18-byte copy, NULL when absent */
  PUSBD_INTERFACE_INFORMATION UsbInterface; /* interface 0 as selected, NULL until configured */
  ULONG OpenCount;
  LONG PendingIoCount; /* 1 for the device itself, +1 per locked request */
  KEVENT RemoveEvent;
  BOOLEAN RemovePending;
  UNICODE_STRING InterfaceName;
} DEVICE_EXTENSION, *PDEVICE_EXTENSION;

#ifdef __cplusplus
static_assert(sizeof(DEVICE_EXTENSION) == 104, "the device extension is 104 bytes on 64-bit");
#endif

/* Entry points. */
#ifdef __cplusplus
extern "C"
#endif
    DRIVER_INITIALIZE DriverEntry;
NTSTATUS USB_addDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject);
NTSTATUS USB_create(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS USB_close(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS USB_IOCTL(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS USB_powerIrp(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS USB_pnpIrp(PDEVICE_OBJECT DeviceObject, PIRP Irp);
void USB_unload(PDRIVER_OBJECT DriverObject);

/* Remove lock. */
BOOLEAN LockDevice(PDEVICE_EXTENSION Extension);
void UnlockDevice(PDEVICE_EXTENSION Extension);

/* Requests to the USB bus driver. */
NTSTATUS ForwardAndWait(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS UsbCallUSBDI(PDEVICE_OBJECT DeviceObject, PURB Urb);
ULONG GetDeviceDescriptor(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length);
ULONG GetConfigDescriptor(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length);
ULONG GetStringDescriptor(PDEVICE_OBJECT DeviceObject, UCHAR Index, USHORT LanguageId, PVOID Buffer, ULONG Length);
ULONG VendorRequest(PDEVICE_OBJECT DeviceObject, PVENDOR_REQUEST_IN Request, PVOID SystemBuffer);

/* Plug and play. */
NTSTATUS UsbStartDevice(PDEVICE_OBJECT DeviceObject);
NTSTATUS UsbConfigureDevice(PDEVICE_OBJECT DeviceObject);
NTSTATUS UsbSelectInterfaces(PDEVICE_OBJECT DeviceObject, PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor);
NTSTATUS PnpHandleStartDevice(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS PnpHandleStopDevice(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS PnpHandleRemoveDevice(PDEVICE_OBJECT DeviceObject, PIRP Irp);
void UsbReleaseDevice(PDEVICE_OBJECT DeviceObject);

/* Control-code handlers. */
NTSTATUS UsbSendData(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS RecvData(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS QueryInfo(PDEVICE_OBJECT DeviceObject, PIRP Irp);
