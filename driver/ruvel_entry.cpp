/* Driver entry, device arrival, open and close, power requests and the remove lock. */
#include "ruvel.h"

// Sets up the driver and keeps the count that ties running requests to the life of a device.
// DriverEntry installs the dispatch routines, and USB_addDevice then builds a device object for an
// arriving device, attaches it to the stack and publishes its interface. PendingIoCount,
// RemovePending and RemoveEvent work together: control and plug-and-play requests take LockDevice
// before they use the device and give it back with UnlockDevice, while removal sets the flag and
// waits for the event that the last decrement raises.
extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath) {
  UNREFERENCED_PARAMETER(RegistryPath);
  DbgPrint("USB DriverEntry enter \n");
  DriverObject->DriverExtension->AddDevice = USB_addDevice;
  DriverObject->MajorFunction[IRP_MJ_CREATE] = USB_create;
  DriverObject->MajorFunction[IRP_MJ_CLOSE] = USB_close;
  DriverObject->MajorFunction[IRP_MJ_DEVICE_CONTROL] = USB_IOCTL;
  DriverObject->MajorFunction[IRP_MJ_POWER] = USB_powerIrp;
  DriverObject->MajorFunction[IRP_MJ_PNP] = USB_pnpIrp;
  DriverObject->DriverUnload = USB_unload;
  DbgPrint("USB DriverEntry init ok \n");
  return STATUS_SUCCESS;
}

// Has nothing to free: DriverEntry allocates nothing, and what a device owns is released when it
// is removed.
void USB_unload(PDRIVER_OBJECT DriverObject) { UNREFERENCED_PARAMETER(DriverObject); }

NTSTATUS USB_addDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject) {
  PDEVICE_OBJECT deviceObject = NULL;
  PDEVICE_EXTENSION extension = NULL;
  NTSTATUS status;

  if (DriverObject == NULL || PhysicalDeviceObject == NULL) {
    DbgPrint("USB_addDevice parameters error\n");
    return STATUS_INVALID_PARAMETER;
  }
  status = IoCreateDevice(DriverObject, sizeof(DEVICE_EXTENSION), NULL, FILE_DEVICE_UNKNOWN, 0, FALSE, &deviceObject);
  if (!NT_SUCCESS(status)) {
    DbgPrint("USB_addDevice create device error 0x%x\n", status);
    return status;
  }
  if (deviceObject == NULL) {
    DbgPrint("USB_addDevice device object null error \n");
    return STATUS_UNSUCCESSFUL;
  }
  extension = (PDEVICE_EXTENSION)deviceObject->DeviceExtension;
  if (extension == NULL) {
    DbgPrint("USB_addDevice device extension null error \n");
    IoDeleteDevice(deviceObject);
    return STATUS_UNSUCCESSFUL;
  }
  // The system allocates the string in InterfaceName, so after this succeeds RtlFreeUnicodeString
  // is owed before the device object is deleted.
  status = IoRegisterDeviceInterface(PhysicalDeviceObject, &GUID_DEVINTERFACE_PKG_USB, NULL, &extension->InterfaceName);
  if (!NT_SUCCESS(status)) {
    DbgPrint("USB_addDevice register device interface error 0x%x\n", status);
    IoDeleteDevice(deviceObject);
    return status;
  }
  extension->OpenCount = 0;
  extension->Reserved = NULL;
  extension->DeviceDescriptor = NULL;
  extension->UsbInterface = NULL;
  extension->ConfigurationHandle = NULL;
  extension->RemovePending = FALSE;
  extension->PhysicalDeviceObject = PhysicalDeviceObject;
  extension->StackDeviceObject = IoAttachDeviceToDeviceStack(deviceObject, PhysicalDeviceObject);
  // Starting at 1 keeps finished requests from bringing the count to 0 while the device is
  // present; removal gives this 1 back.
  extension->PendingIoCount = 1;
  KeInitializeEvent(&extension->RemoveEvent, NotificationEvent, FALSE);

  status = IoSetDeviceInterfaceState(&extension->InterfaceName, TRUE);
  if (!NT_SUCCESS(status)) {
    DbgPrint("USB_addDevice IoSetDeviceInterfaceState error 0x%x\n", status);
    // The lower device pointer and the name both live in the extension, so the device object that
    // holds it is deleted last.
    IoDetachDevice(extension->StackDeviceObject);
    RtlFreeUnicodeString(&extension->InterfaceName);
    IoDeleteDevice(deviceObject);
    return status;
  }
  // The I/O manager clears this flag itself only for devices created in DriverEntry; one created
  // in AddDevice stays closed to opens until it is cleared here.
  deviceObject->Flags &= ~DO_DEVICE_INITIALIZING;
  deviceObject->Flags |= DO_DIRECT_IO;
  DbgPrint("USB_addDevice add %wZ device ok \n", &extension->InterfaceName);
  return STATUS_SUCCESS;
}

NTSTATUS USB_create(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
  PDEVICE_EXTENSION extension = (PDEVICE_EXTENSION)DeviceObject->DeviceExtension;
  extension->OpenCount++;
  Irp->IoStatus.Status = STATUS_SUCCESS;
  Irp->IoStatus.Information = 0;
  IoCompleteRequest(Irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

NTSTATUS USB_close(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
  PDEVICE_EXTENSION extension = (PDEVICE_EXTENSION)DeviceObject->DeviceExtension;
  extension->OpenCount--;
  Irp->IoStatus.Status = STATUS_SUCCESS;
  Irp->IoStatus.Information = 0;
  IoCompleteRequest(Irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

NTSTATUS USB_powerIrp(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
  PDEVICE_EXTENSION extension = (PDEVICE_EXTENSION)DeviceObject->DeviceExtension;
  NTSTATUS status;

  Irp->IoStatus.Status = STATUS_SUCCESS;
  Irp->IoStatus.Information = 0;
  // Must run while the current stack location is still this driver's, so it comes before the skip.
  PoStartNextPowerIrp(Irp);
  IoSkipCurrentIrpStackLocation(Irp);
  status = PoCallDriver(extension->StackDeviceObject, Irp);
  if (status == STATUS_PENDING) IoMarkIrpPending(Irp);
  return status;
}

// Counts first and looks at the flag second. Removal sets the flag before it drops its own counts,
// so a late request either is waited for or sees the flag and backs out.
BOOLEAN LockDevice(PDEVICE_EXTENSION Extension) {
  InterlockedIncrement(&Extension->PendingIoCount);
  if (ReadBooleanAcquire(&Extension->RemovePending)) {
    // Backing out can be the decrement that reaches 0, so it has to raise the event just as
    // UnlockDevice does.
    if (InterlockedDecrement(&Extension->PendingIoCount) == 0) KeSetEvent(&Extension->RemoveEvent, 0, FALSE);
    return FALSE;
  }
  return TRUE;
}

void UnlockDevice(PDEVICE_EXTENSION Extension) {
  if (InterlockedDecrement(&Extension->PendingIoCount) == 0) KeSetEvent(&Extension->RemoveEvent, 0, FALSE);
}
