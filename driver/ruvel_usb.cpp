/* Requests to the USB bus driver: one URB at a time, synchronously on the caller's thread. A
   device that stops answering would hold that thread, and with it the caller's burn, for ever:
   every URB has RUVEL_URB_TIMEOUT_MS, after which a timer's DPC cancels it. */
#include "ruvel.h"

/* What one URB's wait shares with its completion routine and its time-out DPC. */
typedef struct _URB_WAIT {
  // Signalled by the completion routine alone, so a cancelled request wakes the waiter the same
  // way as a finished one.
  KEVENT Done;
  KTIMER Timer;
  KDPC TimeoutDpc;
  // The DPC receives only this record as its context, so the request it has to cancel must be
  // reachable from here.
  PIRP Irp;
  // Written by the DPC and read by UsbCallUSBDI only once the timer is cancelled or its DPC has
  // been flushed.
  BOOLEAN TimedOut;
} URB_WAIT, *PURB_WAIT;

// Wakes the thread in UsbCallUSBDI. The wait record lies on that thread's stack, so nothing here
// may touch it after the event is set.
static NTSTATUS OnUrbComplete(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID Context) {
  UNREFERENCED_PARAMETER(DeviceObject);
  UNREFERENCED_PARAMETER(Irp);
  KeSetEvent(&((PURB_WAIT)Context)->Done, IO_NO_INCREMENT, FALSE);
  /* The request stays ours: UsbCallUSBDI frees it once the time-out can no longer touch it. */
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// Cancelling only asks the lower driver to give the request up. The request still completes
// through OnUrbComplete, and that is what ends the wait.
static void OnUrbTimeout(PKDPC Dpc, PVOID Context, PVOID Argument1, PVOID Argument2) {
  PURB_WAIT wait = (PURB_WAIT)Context;
  UNREFERENCED_PARAMETER(Dpc);
  UNREFERENCED_PARAMETER(Argument1);
  UNREFERENCED_PARAMETER(Argument2);
  // Set ahead of the cancel, because IoCancelIrp can run the completion routine before it returns.
  wait->TimedOut = TRUE;
  IoCancelIrp(wait->Irp);
}

// Sends one URB down the stack and returns when it has completed, been refused or been cancelled,
// so the URB and its buffers stay the caller's to free afterwards. Call it at PASSIVE_LEVEL: it
// blocks without a limit of its own and may flush DPCs.
NTSTATUS UsbCallUSBDI(PDEVICE_OBJECT DeviceObject, PURB Urb) {
  PDEVICE_EXTENSION extension = (PDEVICE_EXTENSION)DeviceObject->DeviceExtension;
  PDEVICE_OBJECT lower = extension->StackDeviceObject;
  URB_WAIT wait;
  LARGE_INTEGER due;
  PIRP irp;
  PIO_STACK_LOCATION nextStack;
  NTSTATUS status;

  irp = IoAllocateIrp(lower->StackSize, FALSE);
  if (irp == NULL) {
    DbgPrint("UsbCallUSBDI create IRP fail");
    return STATUS_UNSUCCESSFUL;
  }
  nextStack = IoGetNextIrpStackLocation(irp);
  if (nextStack == NULL) {
    DbgPrint("UsbCallUSBDI get next IRP fail");
    IoFreeIrp(irp);
    return STATUS_UNSUCCESSFUL;
  }
  nextStack->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  // The bus driver takes the URB pointer from Argument1 of this internal control code, not from a
  // system buffer.
  nextStack->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
  nextStack->Parameters.Others.Argument1 = Urb;
  KeInitializeEvent(&wait.Done, NotificationEvent, FALSE);
  wait.Irp = irp;
  wait.TimedOut = FALSE;
  // The three TRUE values ask for the routine on success, on error and on cancel. Without any one
  // of them that outcome would free the request elsewhere and leave the wait below hanging.
  IoSetCompletionRoutine(irp, OnUrbComplete, &wait, TRUE, TRUE, TRUE);
  KeInitializeTimer(&wait.Timer);
  KeInitializeDpc(&wait.TimeoutDpc, OnUrbTimeout, &wait);
  // A negative due time is relative and counts units of 100 ns, 10000 to the millisecond: a limit
  // of 5000 ms would give -50,000,000. The cast makes the product 64 bits wide.
  due.QuadPart = -(LONGLONG)RUVEL_URB_TIMEOUT_MS * 10000;
  KeSetTimer(&wait.Timer, due, &wait.TimeoutDpc);
  // The return value is not needed: whether the request completes at once or stays pending, the
  // event is set and the final status is read from the IRP.
  IoCallDriver(lower, irp);
  KeWaitForSingleObject(&wait.Done, Executive, KernelMode, FALSE, NULL);
  /* A timer that already fired has its DPC queued or running: it must be done with the request
     before the request goes. */
  if (!KeCancelTimer(&wait.Timer)) KeFlushQueuedDpcs();
  // Has to be copied out before IoFreeIrp, since the status lives inside the request.
  status = irp->IoStatus.Status;
  IoFreeIrp(irp);
  // Both conditions count. A transfer that succeeded just as the timer fired stays a success, and
  // a failure without a time-out keeps its own status.
  if (wait.TimedOut && !NT_SUCCESS(status)) {
    DbgPrint("UsbCallUSBDI time-out after %d ms, request cancelled 0x%x\n", RUVEL_URB_TIMEOUT_MS, status);
    return STATUS_IO_TIMEOUT;
  }
  // The request can succeed while the URB reports a USB error such as a stall, so both have to be
  // good before the caller sees success.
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

  // Nonpaged, because the USB stack may touch the URB at raised IRQL, where a page fault is fatal.
  urb = (PURB)ExAllocatePool(NonPagedPool, sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST));
  if (urb == NULL) {
    DbgPrint("%s", AllocationText);
    return 0;
  }
  RtlZeroMemory(urb, sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST));
  urb->UrbHeader.Length = sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST);
  urb->UrbHeader.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
  // Goes in as the room in Buffer and comes back as the bytes transferred, which is the count
  // returned at the end.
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

// Index 0 asks for the first configuration. The device sends at most Length bytes, so a buffer
// smaller than the whole configuration set receives only its beginning.
ULONG GetConfigDescriptor(PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length) {
  return GetDescriptor(DeviceObject, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, Buffer, Length,
                       "GetConfigDescriptor ExAllocatePool _URB_CONTROL_DESCRIPTOR_REQUEST fail\n",
                       "GetConfigDescriptor UsbCallUSBDI fail 0x%x\n");
}

// In the USB standard, string index 0 returns the list of supported language ids instead of text.
ULONG GetStringDescriptor(PDEVICE_OBJECT DeviceObject, UCHAR Index, USHORT LanguageId, PVOID Buffer, ULONG Length) {
  return GetDescriptor(DeviceObject, USB_STRING_DESCRIPTOR_TYPE, Index, LanguageId, Buffer, Length,
                       "GetStringDescriptor ExAllocatePool _URB_CONTROL_DESCRIPTOR_REQUEST fail\n",
                       "GetStringDescriptor UsbCallUSBDI fail 0x%x\n");
}

// Performs one vendor control transfer and returns the bytes moved. A result of 0 stands for
// failure and equally for a successful transfer without data.
ULONG VendorRequest(PDEVICE_OBJECT DeviceObject, PVENDOR_REQUEST_IN Request, PVOID SystemBuffer) {
  PURB urb;
  PUCHAR outBuffer = NULL;
  NTSTATUS status;
  ULONG count = 0;
  ULONG i;
  // Everything taken from Request is read before the URB goes out, because an incoming answer
  // overwrites that record.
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
    // A single byte going out carries the caller's bData. Longer transfers ignore bData and send a
    // counting pattern: 300 bytes go out as 0 to 255 and then 0 to 43.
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
  // Stays NULL for a transfer towards the host, where the data went straight into SystemBuffer.
  if (outBuffer != NULL) ExFreePool(outBuffer);
  return count;
}
