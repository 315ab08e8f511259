/* Requests to the USB bus driver: one URB at a time, synchronously on the caller's thread. */
#include "ruvel.h"

NTSTATUS UsbCallUSBDI(PDEVICE_OBJECT DeviceObject, PURB Urb) {
  PDEVICE_EXTENSION extension = (PDEVICE_EXTENSION)DeviceObject->DeviceExtension;
  KEVENT event;
  IO_STATUS_BLOCK ioStatus;
  PIRP irp;
  PIO_STACK_LOCATION nextStack;
  NTSTATUS status;

  KeInitializeEvent(&event, NotificationEvent, FALSE);
  irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, extension->StackDeviceObject, NULL, 0, NULL, 0,
                                      TRUE, &event, &ioStatus);
  if (irp == NULL) {
    DbgPrint("UsbCallUSBDI create IRP fail");
    return STATUS_UNSUCCESSFUL;
  }
  nextStack = IoGetNextIrpStackLocation(irp);
  if (nextStack == NULL) {
    DbgPrint("UsbCallUSBDI get next IRP fail");
    return STATUS_UNSUCCESSFUL;
  }
  nextStack->Parameters.Others.Argument1 = Urb;
  status = IoCallDriver(extension->StackDeviceObject, irp);
  if (status == STATUS_PENDING) KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, NULL);
  status = ioStatus.Status;
  if (NT_SUCCESS(status) && !USBD_SUCCESS(Urb->UrbHeader.Status)) {
    DbgPrint("UsbCallUSBDI event process error\n");
    status = STATUS_UNSUCCESSFUL;
  }
  return status;
}

/* A GET_DESCRIPTOR URB of the device; the count received, 0 on failure. */
static ULONG GetDescriptor(PDEVICE_OBJECT DeviceObject, UCHAR Type, UCHAR Index, USHORT LanguageId, PVOID Buffer,
                           ULONG Length, const char *AllocationText, const char *CallText) {
  PURB urb;
  NTSTATUS status;
  ULONG count = 0;

  urb = (PURB)ExAllocatePool(NonPagedPool, sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST));
  if (urb == NULL) {
    DbgPrint("%s", AllocationText);
    return 0;
  }
  RtlZeroMemory(urb, sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST));
  urb->UrbHeader.Length = sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST);
  urb->UrbHeader.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
  urb->UrbControlDescriptorRequest.TransferBufferLength = Length;
  urb->UrbControlDescriptorRequest.TransferBuffer = Buffer;
  urb->UrbControlDescriptorRequest.TransferBufferMDL = NULL;
  urb->UrbControlDescriptorRequest.UrbLink = NULL;
  urb->UrbControlDescriptorRequest.Index = Index;
  urb->UrbControlDescriptorRequest.DescriptorType = Type;
  urb->UrbControlDescriptorRequest.LanguageId = LanguageId;
  status = UsbCallUSBDI(DeviceObject, urb);
  if (!NT_SUCCESS(status))
    DbgPrint(CallText, status);
  else
    count = urb->UrbControlDescriptorRequest.TransferBufferLength;
  ExFreePool(urb);
  return count;
}

ULONG GetDeviceDescriptor(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length) {
  return GetDescriptor(DeviceObject, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, Buffer, Length,
                       "GetDeviceDescriptor ExAllocatePool _URB_CONTROL_DESCRIPTOR_REQUEST fail \n",
                       "GetDeviceDescriptor UsbCallUSBDI fail 0x%x\n");
}

ULONG GetConfigDescriptor(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length) {
  return GetDescriptor(DeviceObject, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, Buffer, Length,
                       "GetConfigDescriptor ExAllocatePool _URB_CONTROL_DESCRIPTOR_REQUEST fail\n",
                       "GetConfigDescriptor UsbCallUSBDI fail 0x%x\n");
}

ULONG GetStringDescriptor(PDEVICE_OBJECT DeviceObject, UCHAR Index, USHORT LanguageId, PVOID Buffer, ULONG Length) {
  return GetDescriptor(DeviceObject, USB_STRING_DESCRIPTOR_TYPE, Index, LanguageId, Buffer, Length,
                       "GetStringDescriptor ExAllocatePool _URB_CONTROL_DESCRIPTOR_REQUEST fail\n",
                       "GetStringDescriptor UsbCallUSBDI fail 0x%x\n");
}

ULONG VendorRequest(PDEVICE_OBJECT DeviceObject, PVENDOR_REQUEST_IN Request, PVOID SystemBuffer) {
  PURB urb;
  PUCHAR outBuffer = NULL;
  NTSTATUS status;
  ULONG count = 0;
  ULONG i;
  USHORT length = Request->wLength;
  UCHAR direction = Request->direction;
  UCHAR data = Request->bData;

  urb = (PURB)ExAllocatePool(NonPagedPool, sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST));
  if (urb == NULL) {
    DbgPrint("VendorRequest ExAllocatePool _URB_CONTROL_VENDOR_OR_CLASS_REQUEST fail\n");
    return 0;
  }
  RtlZeroMemory(urb, sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST));
  urb->UrbHeader.Length = sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
  urb->UrbHeader.Function = URB_FUNCTION_VENDOR_DEVICE;
  urb->UrbControlVendorClassRequest.TransferBufferLength = length;
  urb->UrbControlVendorClassRequest.Request = (UCHAR)(Request->bRequest & 0xFF);
  urb->UrbControlVendorClassRequest.Value = Request->wValue;
  urb->UrbControlVendorClassRequest.Index = Request->wIndex;
  urb->UrbControlVendorClassRequest.UrbLink = NULL;
  if (direction) {
    /* The answer replaces the request record in the system buffer and returns to the caller. */
    urb->UrbControlVendorClassRequest.TransferFlags |= USBD_TRANSFER_DIRECTION_IN;
    urb->UrbControlVendorClassRequest.TransferBuffer = SystemBuffer;
  } else {
    outBuffer = (PUCHAR)ExAllocatePool(NonPagedPool, length);
    if (outBuffer == NULL) {
      DbgPrint("VendorRequest ExAllocatePool vendor request buffer fail\n");
      ExFreePool(urb);
      return 0;
    }
    if (length == 1) {
      outBuffer[0] = data;
    } else {
      for (i = 0; i < length; i++) outBuffer[i] = (UCHAR)(i % 256);
    }
    urb->UrbControlVendorClassRequest.TransferBuffer = outBuffer;
  }
  status = UsbCallUSBDI(DeviceObject, urb);
  if (!NT_SUCCESS(status))
    DbgPrint("VendorRequest UsbCallUSBDI fail, 0x%x\n", status);
  else
    count = urb->UrbControlVendorClassRequest.TransferBufferLength;
  ExFreePool(urb);
  if (outBuffer != NULL) ExFreePool(outBuffer);
  return count;
}
