/* Plug and play: start (read the descriptors, select interface 0), stop, removal and the
   capabilities query. */
#include "ruvel.h"

// Brings the device up and down as plug-and-play requests arrive. On a start, the request first
// goes through the lower drivers, held by ForwardAndWait and this completion routine; then the
// device descriptor is read, the configuration descriptor is fetched in two steps and interface 0
// is selected. The resulting copies stay in the extension, where the control-code handlers read
// them. A stop deselects the configuration, and removal waits for running requests before it frees
// the copies and deletes the device object.
static NTSTATUS OnRequestComplete(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID Context) {
  UNREFERENCED_PARAMETER(DeviceObject);
  UNREFERENCED_PARAMETER(Irp);
  KeSetEvent((PKEVENT)Context, IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// Sends the request down and takes it back once the lower drivers are done. OnRequestComplete
// halts its completion, so the request still belongs to the caller, who must complete it with
// IoCompleteRequest or it never ends.
NTSTATUS ForwardAndWait(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
  PDEVICE_EXTENSION extension = (PDEVICE_EXTENSION)DeviceObject->DeviceExtension;
  KEVENT event;
  NTSTATUS status;

  KeInitializeEvent(&event, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(Irp);
  // The three TRUE values have the routine run on success, error and cancel alike; if one were
  // left out, that outcome would not set the event and would complete the request too early.
  IoSetCompletionRoutine(Irp, OnRequestComplete, &event, TRUE, TRUE, TRUE);
  status = IoCallDriver(extension->StackDeviceObject, Irp);
  // Without STATUS_PENDING the routine has already run, and the returned status is final.
  // Otherwise the wait must last until it has run, since the event lives on this stack.
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, NULL);
    status = Irp->IoStatus.Status;
  }
  return status;
}

// Selects the interface and keeps a copy of what the bus driver reports about it. The descriptor
// passed in must be complete up to its wTotalLength, because the parser walks that far.
NTSTATUS UsbSelectInterfaces(PDEVICE_OBJECT DeviceObject, PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor) {
  PDEVICE_EXTENSION extension = (PDEVICE_EXTENSION)DeviceObject->DeviceExtension;
  USBD_INTERFACE_LIST_ENTRY interfaceList[2];
  PUSB_INTERFACE_DESCRIPTOR interfaceDescriptor;
  PUSBD_INTERFACE_INFORMATION interface;
  PURB urb;
  NTSTATUS status;
  ULONG i;

  // Looks for interface 0, alternate setting 0.
  interfaceDescriptor = USBD_ParseConfigurationDescriptor(ConfigurationDescriptor, 0, 0);
  if (interfaceDescriptor == NULL) {
    DbgPrint("UsbSelectInterfaces get config info fail");
    return STATUS_UNSUCCESSFUL;
  }
  interfaceList[0].InterfaceDescriptor = interfaceDescriptor;
  interfaceList[0].Interface = NULL;
  // The entry with a NULL descriptor ends the list.
  interfaceList[1].InterfaceDescriptor = NULL;
  interfaceList[1].Interface = NULL;
  urb = USBD_CreateConfigurationRequestEx(ConfigurationDescriptor, interfaceList);
  if (urb == NULL) {
    DbgPrint("UsbSelectInterfaces create URB fail");
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // The request builder has pointed this entry into the URB itself, so the interface data lives
  // only as long as the URB.
  interface = interfaceList[0].Interface;
  // The limit has to be in place before the URB is sent, as the bus driver reads it while opening
  // the pipes. The builder makes room for bNumEndpoints pipes, so the loop stays inside the array.
  for (i = 0; i < interfaceDescriptor->bNumEndpoints; i++)
    interface->Pipes[i].MaximumTransferSize = RUVEL_MAXIMUM_TRANSFER;
  status = UsbCallUSBDI(DeviceObject, urb);
  if (NT_SUCCESS(status)) {
    // Length covers the header and all its pipes, on 64-bit 24 + 2 * 24 = 72 bytes for two
    // endpoints. The copy is taken after the call because only then are the pipe handles filled
    // in.
    PUSBD_INTERFACE_INFORMATION copy = (PUSBD_INTERFACE_INFORMATION)ExAllocatePool(NonPagedPool, interface->Length);
    if (copy == NULL) {
      status = STATUS_INSUFFICIENT_RESOURCES;
    } else {
      RtlCopyMemory(copy, interface, interface->Length);
      /* A new start replaces the copies of the one before. */
      if (extension->UsbInterface != NULL) ExFreePool(extension->UsbInterface);
      // The old copy is freed only once the new one exists, so a failed allocation leaves the
      // extension as it was.
      extension->UsbInterface = copy;
      extension->ConfigurationHandle = urb->UrbSelectConfiguration.ConfigurationHandle;
    }
  }
  ExFreePool(urb);
  return status;
}

// Reads the configuration descriptor twice: first the fixed 9-byte header, to learn the total
// length, then the whole block with its interfaces and endpoints, which goes to
// UsbSelectInterfaces. The buffers are freed on each way out, since the selection keeps its own
// copy.
NTSTATUS UsbConfigureDevice(PDEVICE_OBJECT DeviceObject) {
  PURB urb;
  PUSB_CONFIGURATION_DESCRIPTOR header;
  PUSB_CONFIGURATION_DESCRIPTOR whole;
  ULONG totalLength;
  NTSTATUS status;

  urb = (PURB)ExAllocatePool(NonPagedPool, sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST));
  if (urb == NULL) {
    DbgPrint("UsbConfigureDevice ExAllocatePool urb fail \n");
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  header = (PUSB_CONFIGURATION_DESCRIPTOR)ExAllocatePool(NonPagedPool, sizeof(USB_CONFIGURATION_DESCRIPTOR));
  if (header == NULL) {
    DbgPrint("UsbConfigureDevice ExAllocatePool descriptor fail \n");
    ExFreePool(urb);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // Zeroing also sets the descriptor index and language to 0, so the first configuration is the
  // one read.
  RtlZeroMemory(urb, sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST));
  urb->UrbHeader.Length = sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST);
  urb->UrbHeader.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
  urb->UrbControlDescriptorRequest.TransferBuffer = header;
  urb->UrbControlDescriptorRequest.TransferBufferLength = sizeof(USB_CONFIGURATION_DESCRIPTOR);
  urb->UrbControlDescriptorRequest.DescriptorType = USB_CONFIGURATION_DESCRIPTOR_TYPE;
  status = UsbCallUSBDI(DeviceObject, urb);
  if (!NT_SUCCESS(status) ||
      urb->UrbControlDescriptorRequest.TransferBufferLength < sizeof(USB_CONFIGURATION_DESCRIPTOR)) {
    // A read that succeeds but brings fewer than 9 bytes counts as a failure, because wTotalLength
    // could not be relied on.
    if (NT_SUCCESS(status)) status = STATUS_UNSUCCESSFUL;
    DbgPrint("UsbConfigureDevice UsbCallUSBDI descriptor-1 fail 0x%x\n", status);
    ExFreePool(header);
    ExFreePool(urb);
    return status;
  }
  totalLength = header->wTotalLength;
  // The length comes from the device: 32 is used as it is, while 4 is raised to 9 so that the
  // buffer holds at least the header.
  if (totalLength < sizeof(USB_CONFIGURATION_DESCRIPTOR)) totalLength = sizeof(USB_CONFIGURATION_DESCRIPTOR);
  whole = (PUSB_CONFIGURATION_DESCRIPTOR)ExAllocatePool(NonPagedPool, totalLength);
  if (whole == NULL) {
    DbgPrint("UsbConfigureDevice ExAllocatePool descriptor-2 fail \n");
    ExFreePool(header);
    ExFreePool(urb);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  RtlZeroMemory(whole, totalLength);
  // The first call left its results in this URB, so it is rebuilt from zero before it is used
  // again.
  RtlZeroMemory(urb, sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST));
  urb->UrbHeader.Length = sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST);
  urb->UrbHeader.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
  urb->UrbControlDescriptorRequest.TransferBuffer = whole;
  urb->UrbControlDescriptorRequest.TransferBufferLength = totalLength;
  urb->UrbControlDescriptorRequest.DescriptorType = USB_CONFIGURATION_DESCRIPTOR_TYPE;
  status = UsbCallUSBDI(DeviceObject, urb);
  if (!NT_SUCCESS(status)) {
    DbgPrint("UsbConfigureDevice UsbCallUSBDI descriptor-2 fail 0x%x\n", status);
  } else {
    /* The parser walks wTotalLength bytes: never more than were read. */
    whole->wTotalLength = (USHORT)urb->UrbControlDescriptorRequest.TransferBufferLength;
    // With 32 bytes asked for and 25 read, wTotalLength is now 25 and the parser stops there.
    status = UsbSelectInterfaces(DeviceObject, whole);
    if (!NT_SUCCESS(status)) DbgPrint("UsbConfigureDevice config interface fail 0x%x\n", status);
  }
  ExFreePool(whole);
  ExFreePool(header);
  ExFreePool(urb);
  return status;
}

// Reads the device descriptor, stores it in the extension and goes on to the configuration. The
// lower drivers must have finished their own start, since both steps talk to the device.
NTSTATUS UsbStartDevice(PDEVICE_OBJECT DeviceObject) {
  PDEVICE_EXTENSION extension = (PDEVICE_EXTENSION)DeviceObject->DeviceExtension;
  PUSB_DEVICE_DESCRIPTOR descriptor;
  PURB urb;
  NTSTATUS status;

  urb = (PURB)ExAllocatePool(NonPagedPool, sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST));
  if (urb == NULL) {
    DbgPrint("UsbStartDevice ExAllocatePool urb fail \n");
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  descriptor = (PUSB_DEVICE_DESCRIPTOR)ExAllocatePool(NonPagedPool, sizeof(USB_DEVICE_DESCRIPTOR));
  if (descriptor == NULL) {
    DbgPrint("UsbStartDevice ExAllocatePool descriptor fail \n");
    ExFreePool(urb);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  RtlZeroMemory(descriptor, sizeof(USB_DEVICE_DESCRIPTOR));
  RtlZeroMemory(urb, sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST));
  urb->UrbHeader.Length = sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST);
  urb->UrbHeader.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
  urb->UrbControlDescriptorRequest.TransferBuffer = descriptor;
  urb->UrbControlDescriptorRequest.TransferBufferLength = sizeof(USB_DEVICE_DESCRIPTOR);
  urb->UrbControlDescriptorRequest.DescriptorType = USB_DEVICE_DESCRIPTOR_TYPE;
  status = UsbCallUSBDI(DeviceObject, urb);
  ExFreePool(urb);
  // A repeated start finds the copy of the one before. It is dropped whatever the new read gave:
  // the pointer is then set either to NULL or to the new descriptor.
  if (extension->DeviceDescriptor != NULL) ExFreePool(extension->DeviceDescriptor);
  if (!NT_SUCCESS(status)) {
    DbgPrint("UsbStartDevice UsbCallUSBDI fail 0x%x\n", status);
    ExFreePool(descriptor);
    extension->DeviceDescriptor = NULL;
    return status;
  }
  extension->DeviceDescriptor = descriptor;
  // If this fails the descriptor stays in the extension; the next start or the removal frees it.
  status = UsbConfigureDevice(DeviceObject);
  if (!NT_SUCCESS(status)) DbgPrint("UsbStartDevice UsbConfigureDevice fail 0x%x\n", status);
  return status;
}

// The lower drivers start first, because the device answers no USB request until they have.
NTSTATUS PnpHandleStartDevice(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
  NTSTATUS status = ForwardAndWait(DeviceObject, Irp);
  if (!NT_SUCCESS(status)) {
    DbgPrint("PnpHandleStartDevice ForwardAndWait fail 0x%x\n", status);
  } else {
    status = UsbStartDevice(DeviceObject);
    Irp->IoStatus.Information = 0;
  }
  // ForwardAndWait held the request back, so it is completed here whether the start worked or not.
  Irp->IoStatus.Status = status;
  IoCompleteRequest(Irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS PnpHandleStopDevice(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
  PDEVICE_EXTENSION extension = (PDEVICE_EXTENSION)DeviceObject->DeviceExtension;
  PURB urb;
  NTSTATUS status;

  urb = (PURB)ExAllocatePool(NonPagedPool, sizeof(struct _URB_SELECT_CONFIGURATION));
  if (urb == NULL) {
    DbgPrint("PnpHandleStopDevice ExAllocatePool _URB_SELECT_CONFIGURATION fail\n");
    status = STATUS_INSUFFICIENT_RESOURCES;
  } else {
    RtlZeroMemory(urb, sizeof(struct _URB_SELECT_CONFIGURATION));
    urb->UrbHeader.Length = sizeof(struct _URB_SELECT_CONFIGURATION);
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    // Selecting a NULL configuration descriptor puts the device into its unconfigured state, which
    // closes its pipes.
    urb->UrbSelectConfiguration.ConfigurationDescriptor = NULL;
    status = UsbCallUSBDI(DeviceObject, urb);
    ExFreePool(urb);
  }
  // The request goes down marked as successful even if the URB failed or could not be allocated.
  // It is skipped, not completed, so the lower drivers finish it.
  Irp->IoStatus.Status = STATUS_SUCCESS;
  IoSkipCurrentIrpStackLocation(Irp);
  IoCallDriver(extension->StackDeviceObject, Irp);
  return status;
}

// Frees what the starts stored and undoes USB_addDevice. No request may be running, and the caller
// may use neither the extension nor the device object afterwards.
void UsbReleaseDevice(PDEVICE_OBJECT DeviceObject) {
  PDEVICE_EXTENSION extension = (PDEVICE_EXTENSION)DeviceObject->DeviceExtension;

  if (extension->DeviceDescriptor != NULL) {
    ExFreePool(extension->DeviceDescriptor);
    extension->DeviceDescriptor = NULL;
  }
  if (extension->UsbInterface != NULL) {
    ExFreePool(extension->UsbInterface);
    extension->UsbInterface = NULL;
  }
  // The interface is disabled by its name, so this comes before the name is freed.
  IoSetDeviceInterfaceState(&extension->InterfaceName, FALSE);
  RtlFreeUnicodeString(&extension->InterfaceName);
  IoDetachDevice(extension->StackDeviceObject);
  // The extension is part of the device object, so this must be the last step.
  IoDeleteDevice(DeviceObject);
}

// Ends the device's life in a fixed order: refuse new requests, wait for running ones, release,
// then pass the request down.
NTSTATUS PnpHandleRemoveDevice(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
  PDEVICE_EXTENSION extension = (PDEVICE_EXTENSION)DeviceObject->DeviceExtension;
  PDEVICE_OBJECT lowerDevice;

  // The flag goes up before the counts go down; in the other order the count could reach 0 while
  // LockDevice still let requests in.
  WriteBooleanRelease(&extension->RemovePending, TRUE);
  /* This request's lock and the device's own count. */
  UnlockDevice(extension);
  // With nothing else running the count goes from 2 to 1 to 0 and this call sets the event. With
  // one transfer in flight it goes from 3 to 1, and that transfer's own UnlockDevice sets it.
  UnlockDevice(extension);
  KeWaitForSingleObject(&extension->RemoveEvent, Executive, KernelMode, FALSE, NULL);
  // Saved now because the release deletes the extension that holds the pointer.
  lowerDevice = extension->StackDeviceObject;
  UsbReleaseDevice(DeviceObject);
  Irp->IoStatus.Status = STATUS_SUCCESS;
  IoSkipCurrentIrpStackLocation(Irp);
  return IoCallDriver(lowerDevice, Irp);
}

// Takes the remove lock around each request and hands it to the handler for its minor code. Each
// branch must either complete the request or pass it down, exactly once; the code after the switch
// only releases the lock.
NTSTATUS USB_pnpIrp(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
  PDEVICE_EXTENSION extension;
  PIO_STACK_LOCATION stack;
  PDEVICE_CAPABILITIES capabilities;
  NTSTATUS status;

  if (DeviceObject == NULL || Irp == NULL) {
    DbgPrint("USB_pnpIrp parameters error \n");
    return STATUS_INVALID_PARAMETER;
  }
  extension = (PDEVICE_EXTENSION)DeviceObject->DeviceExtension;
  if (extension == NULL) {
    DbgPrint("USB_pnpIrp device extension null error \n");
    Irp->IoStatus.Status = STATUS_UNSUCCESSFUL;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    return STATUS_UNSUCCESSFUL;
  }
  if (!LockDevice(extension)) {
    DbgPrint("USB_pnpIrp LockDevice fail \n");
    Irp->IoStatus.Information = 0;
    Irp->IoStatus.Status = STATUS_DELETE_PENDING;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    return STATUS_DELETE_PENDING;
  }
  stack = IoGetCurrentIrpStackLocation(Irp);
  if (stack == NULL) {
    status = STATUS_UNSUCCESSFUL;
    DbgPrint("USB_pnpIrp get current irp stack error 0x%x\n", status);
    Irp->IoStatus.Status = status;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    UnlockDevice(extension);
    return status;
  }
  switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE: status = PnpHandleStartDevice(DeviceObject, Irp); break;
    case IRP_MN_REMOVE_DEVICE:
      /* The removal releases the lock itself and the device object is gone afterwards. */
      return PnpHandleRemoveDevice(DeviceObject, Irp);
    case IRP_MN_STOP_DEVICE: status = PnpHandleStopDevice(DeviceObject, Irp); break;
    case IRP_MN_QUERY_CAPABILITIES:
      capabilities = stack->Parameters.DeviceCapabilities.Capabilities;
      if (capabilities == NULL) {
        DbgPrint("USB_pnpIrp device capabilities is NULL");
        status = STATUS_UNSUCCESSFUL;
        Irp->IoStatus.Status = status;
        IoCompleteRequest(Irp, IO_NO_INCREMENT);
        break;
      }
      // A version of 0 is passed down unchanged and not waited for, so this driver adds nothing to
      // that answer.
      if (capabilities->Version == 0) {
        IoSkipCurrentIrpStackLocation(Irp);
        status = IoCallDriver(extension->StackDeviceObject, Irp);
        break;
      }
      // The lower drivers fill in the structure first; a value set on the way down could be
      // overwritten.
      status = ForwardAndWait(DeviceObject, Irp);
      if (NT_SUCCESS(status)) {
        // The stack location is still valid here, because the request was held back and has not
        // been completed yet.
        capabilities = stack->Parameters.DeviceCapabilities.Capabilities;
        if (capabilities == NULL)
          DbgPrint("USB_pnpIrp IRP_MN_QUERY_CAPABILITIES pdc is NULL");
        else
          capabilities->SurpriseRemovalOK = 1;
      }
      Irp->IoStatus.Status = status;
      IoCompleteRequest(Irp, IO_NO_INCREMENT);
      break;
    case IRP_MN_SURPRISE_REMOVAL:
      // Only passed on: the descriptor copies, the interface name and the device object are
      // released by the remove request that follows.
      Irp->IoStatus.Status = STATUS_SUCCESS;
      IoSkipCurrentIrpStackLocation(Irp);
      IoCallDriver(extension->StackDeviceObject, Irp);
      status = STATUS_SUCCESS;
      break;
    default:
      // Requests this driver does not handle go down with their status untouched, so that the
      // lower drivers can answer them.
      IoSkipCurrentIrpStackLocation(Irp);
      status = IoCallDriver(extension->StackDeviceObject, Irp);
      break;
  }
  // Pairs with the LockDevice above for each branch that leaves the switch; the remove branch
  // returns earlier because it has already given up this count.
  UnlockDevice(extension);
  return status;
}
