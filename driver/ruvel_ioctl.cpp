/* The control-code dispatch: descriptors, vendor requests, bulk transfers and the query. A request
   whose buffer is too small for what the driver would write is refused before anything moves. */
#include "ruvel.h"

/* The first usable pipe of the interface for one direction: bulk or interrupt, with a handle. */
static PUSBD_PIPE_INFORMATION NextPipe(PUSBD_INTERFACE_INFORMATION Interface, ULONG *Index, BOOLEAN In) {
  // The search resumes at the caller's *Index and leaves it on the pipe that was found, so the
  // caller must step past that pipe before it asks for another.
  for (; *Index < Interface->NumberOfPipes; (*Index)++) {
    PUSBD_PIPE_INFORMATION pipe = &Interface->Pipes[*Index];
    // The direction macro yields the masked bit, not 1, so it is turned into TRUE or FALSE before
    // the comparison. Address 0x81 gives 0x80, then TRUE, and matches In; address 0x02 gives 0 and
    // matches only an OUT search.
    if ((pipe->PipeType == UsbdPipeTypeBulk || pipe->PipeType == UsbdPipeTypeInterrupt) && pipe->PipeHandle != NULL &&
        (USB_ENDPOINT_DIRECTION_IN(pipe->EndpointAddress) ? TRUE : FALSE) == In)
      return pipe;
  }
  return NULL;
}

/* One bulk transfer over the request's MDL. The request succeeds whether or not the transfer
   did; Information is the count moved. */
static NTSTATUS BulkTransfer(PDEVICE_OBJECT DeviceObject, PIRP Irp, BOOLEAN In, const char *NoPipeText) {
  PDEVICE_EXTENSION extension = (PDEVICE_EXTENSION)DeviceObject->DeviceExtension;
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
  // The data sits in the request's second buffer, the one the MDL describes, for both directions.
  // Its size is therefore the output length even when the host is sending.
  ULONG length = stack->Parameters.DeviceIoControl.OutputBufferLength;
  ULONG index = 0;
  PUSBD_PIPE_INFORMATION pipe;
  PURB urb;
  NTSTATUS status;

  while ((pipe = NextPipe(extension->UsbInterface, &index, In)) != NULL) {
    // Steps past the pipe just found; without it, a pass that goes round again after a failed
    // allocation would find the same pipe each time.
    index++;
    urb = (PURB)ExAllocatePool(NonPagedPool, sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER));
    if (urb == NULL) continue;
    RtlZeroMemory(urb, sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER));
    urb->UrbHeader.Length = sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER);
    urb->UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    urb->UrbBulkOrInterruptTransfer.PipeHandle = pipe->PipeHandle;
    // Short transfers are accepted on input, so a device that answers a 512-byte read with 13
    // bytes still completes it, and 13 is the count reported.
    urb->UrbBulkOrInterruptTransfer.TransferFlags = In ? (USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK) : 0;
    urb->UrbBulkOrInterruptTransfer.TransferBufferLength = length;
    // The MDL alone describes the memory, so the plain pointer stays NULL.
    urb->UrbBulkOrInterruptTransfer.TransferBuffer = NULL;
    urb->UrbBulkOrInterruptTransfer.TransferBufferMDL = Irp->MdlAddress;
    urb->UrbBulkOrInterruptTransfer.UrbLink = NULL;
    status = UsbCallUSBDI(DeviceObject, urb);
    // The bus driver has replaced the requested length with the bytes really moved. When the
    // transfer fails, Information keeps the 0 that USB_IOCTL stored, and that count is how the
    // caller can tell. It must be read before the URB is freed.
    if (NT_SUCCESS(status)) Irp->IoStatus.Information = urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
    ExFreePool(urb);
    return STATUS_SUCCESS;
  }
  DbgPrint("%s", NoPipeText);
  return STATUS_UNSUCCESSFUL;
}

// Checks that the interface has been selected and has pipes, then leaves the pipe choice and the
// transfer to BulkTransfer. The status it returns is put into the request by USB_IOCTL, which also
// completes it.
NTSTATUS UsbSendData(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
  PDEVICE_EXTENSION extension;
  PIO_STACK_LOCATION stack;

  if (DeviceObject == NULL || Irp == NULL || DeviceObject->DeviceExtension == NULL) {
    DbgPrint("SendData parameters error\n");
    return STATUS_INVALID_PARAMETER;
  }
  extension = (PDEVICE_EXTENSION)DeviceObject->DeviceExtension;
  stack = IoGetCurrentIrpStackLocation(Irp);
  // UsbInterface stays NULL until a start has selected the configuration, so a request that comes
  // earlier ends here.
  if (extension->UsbInterface == NULL) {
    DbgPrint("UsbSendData interface null error\n");
    return STATUS_UNSUCCESSFUL;
  }
  if (extension->UsbInterface->NumberOfPipes == 0) {
    DbgPrint("UsbSendData pipe null error\n");
    return STATUS_INVALID_PARAMETER;
  }
  if (stack->FileObject == NULL) {
    DbgPrint("UsbSendData irp stack file object null error\n");
    return STATUS_INVALID_PARAMETER;
  }
  return BulkTransfer(DeviceObject, Irp, FALSE, "UsbSendData pipe num error \n");
}

// Passes the same gates as UsbSendData, then also tests that the caller's pages can be written,
// because here the device fills them.
NTSTATUS RecvData(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
  PDEVICE_EXTENSION extension;
  PIO_STACK_LOCATION stack;
  NTSTATUS status = STATUS_SUCCESS;

  if (DeviceObject == NULL || Irp == NULL || DeviceObject->DeviceExtension == NULL) {
    DbgPrint("RecvData pipe object null error \n");
    return STATUS_INVALID_PARAMETER;
  }
  extension = (PDEVICE_EXTENSION)DeviceObject->DeviceExtension;
  stack = IoGetCurrentIrpStackLocation(Irp);
  if (extension->UsbInterface == NULL) {
    DbgPrint("RecvData interface null error \n");
    return STATUS_UNSUCCESSFUL;
  }
  if (extension->UsbInterface->NumberOfPipes == 0) {
    DbgPrint("RecvData pipe number zero error \n");
    return STATUS_INVALID_PARAMETER;
  }
  if (stack->FileObject == NULL) {
    DbgPrint("RecvData irp stack file ojbect null error \n");
    return STATUS_INVALID_PARAMETER;
  }
  /* The in-direct method has the I/O manager check only that the caller may read the buffer:
     the device must not write into pages the caller cannot write. */
  if (Irp->MdlAddress != NULL) {
    // ProbeForWrite reports a bad range by raising an exception, which the handler turns into a
    // status. The MDL's virtual address is the caller's own, so the probe has meaning only in the
    // context of the calling process. Alignment 1 accepts a buffer at any address.
    __try {
      ProbeForWrite(MmGetMdlVirtualAddress(Irp->MdlAddress), MmGetMdlByteCount(Irp->MdlAddress), 1);
    } __except (EXCEPTION_EXECUTE_HANDLER) {
      status = GetExceptionCode();
    }
    if (!NT_SUCCESS(status)) {
      DbgPrint("RecvData output buffer not writable 0x%x\n", status);
      Irp->IoStatus.Information = 0;
      return status;
    }
  }
  return BulkTransfer(DeviceObject, Irp, TRUE, "RecvData NumberOfPipes error \n");
}

// Answers from the interface copy kept in the extension, without asking the device. The reply is
// built in the system buffer that brought the query and then copied through the MDL to the
// caller's output buffer. Information is not set here, so it stays at the 0 from USB_IOCTL.
NTSTATUS QueryInfo(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
  PDEVICE_EXTENSION extension;
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
  PQUERY_INFO record = (PQUERY_INFO)Irp->AssociatedIrp.SystemBuffer;
  ULONG outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
  PUSBD_INTERFACE_INFORMATION interface;
  PUSBD_PIPE_INFORMATION pipe;
  PUCHAR output;

  // Has to come first: the steps below read the query from this record and write their result code
  // into it.
  if (record == NULL || stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(QUERY_INFO)) {
    DbgPrint("QueryInfo QUERY_INFO input too small\n");
    return STATUS_INVALID_PARAMETER;
  }
  extension = (PDEVICE_EXTENSION)DeviceObject->DeviceExtension;
  if (extension == NULL) {
    record->Result = QUERY_INFO_NO_EXTENSION;
    DbgPrint("QueryInfo DEVICE_EXTENSION null error\n");
    return STATUS_UNSUCCESSFUL;
  }
  interface = extension->UsbInterface;
  if (interface == NULL) {
    record->Result = QUERY_INFO_NO_INTERFACE;
    DbgPrint("QueryInfo interface null error\n");
    return STATUS_UNSUCCESSFUL;
  }
  if (record->Query == eQueryInterfaceInfo) {
    if (interface->NumberOfPipes == 0) {
      record->NumberOfPipes = 0;
      record->Result = QUERY_INFO_NO_PIPES;
      DbgPrint("QueryInfo QueryInterface fail, pipe number 0\n");
      return STATUS_UNSUCCESSFUL;
    }
    // A zero-length output buffer has no MDL, so both the size and the pointer are tested before
    // the mapping.
    if (outputLength < sizeof(QUERY_INFO) || Irp->MdlAddress == NULL) {
      DbgPrint("QueryInfo QueryInterface output too small\n");
      return STATUS_BUFFER_TOO_SMALL;
    }
    // The mapping can fail when the system is short of address space, and it then returns NULL. It
    // is made before the record is filled in, so a failure leaves the record as it came.
    output = (PUCHAR)MmGetSystemAddressForMdlSafe(Irp->MdlAddress, NormalPagePriority);
    if (output == NULL) return STATUS_INSUFFICIENT_RESOURCES;
    record->InterfaceLength = interface->Length;
    record->InterfaceNumber = interface->InterfaceNumber;
    record->AlternateSetting = interface->AlternateSetting;
    record->Class = interface->Class;
    record->SubClass = interface->SubClass;
    record->Protocol = interface->Protocol;
    // Widened through ULONG_PTR so that the field is 64 bits wide whatever the pointer size, with
    // no sign extension.
    record->InterfaceHandle = (ULONGLONG)(ULONG_PTR)interface->InterfaceHandle;
    record->NumberOfPipes = interface->NumberOfPipes;
    record->Result = QUERY_INFO_DONE;
    // Copies the whole record, so the caller also gets back the fields it sent in, with Result
    // already set.
    RtlCopyMemory(output, record, sizeof(QUERY_INFO));
    return STATUS_SUCCESS;
  }
  if (record->Query == eQueryPipeInfo) {
    if (interface->NumberOfPipes == 0) {
      record->Result = QUERY_INFO_PIPE_QUERY_NO_PIPES;
      DbgPrint("QueryInfo eQueryPipeInfo pipe zero error\n");
      return STATUS_UNSUCCESSFUL;
    }
    // Besides refusing absent pipes, this keeps PipeIndex + 1 below from wrapping round to 0.
    if (record->PipeIndex >= interface->NumberOfPipes) {
      record->Result = QUERY_INFO_PIPE_OUT_OF_RANGE;
      DbgPrint("QueryInfo eQueryPipeInfo pipe value out of range error\n");
      return STATUS_UNSUCCESSFUL;
    }
    // Checks that the stored block really reaches the end of the wanted entry, whatever
    // NumberOfPipes claims. On 64-bit the header before Pipes takes 24 bytes and an entry 24:
    // index 1 needs 24 + 2 * 24 = 72 bytes, so a block with Length 48 is refused and one of 72
    // passes.
    if (offsetof(USBD_INTERFACE_INFORMATION, Pipes) + (record->PipeIndex + 1) * sizeof(USBD_PIPE_INFORMATION) >
        interface->Length) {
      record->Result = QUERY_INFO_PIPE_INFO_MISSING;
      DbgPrint("QueryInfo eQueryPipeInfo pipe info null error\n");
      return STATUS_UNSUCCESSFUL;
    }
    pipe = &interface->Pipes[record->PipeIndex];
    if (pipe->PipeHandle == NULL) {
      record->Result = QUERY_INFO_PIPE_OBJECT_MISSING;
      DbgPrint("QueryInfo eQueryPipeInfo pipe objcet null error\n");
      return STATUS_UNSUCCESSFUL;
    }
    if (outputLength < sizeof(PKG_PIPE_INFO) || Irp->MdlAddress == NULL) {
      DbgPrint("QueryInfo eQueryPipeInfo output too small\n");
      return STATUS_BUFFER_TOO_SMALL;
    }
    output = (PUCHAR)MmGetSystemAddressForMdlSafe(Irp->MdlAddress, NormalPagePriority);
    if (output == NULL) return STATUS_INSUFFICIENT_RESOURCES;
    record->Pipe.MaximumPacketSize = pipe->MaximumPacketSize;
    record->Pipe.EndpointAddress = pipe->EndpointAddress;
    record->Pipe.Interval = pipe->Interval;
    record->Pipe.PipeType = (ULONG)pipe->PipeType;
    record->Pipe.PipeHandle = (ULONGLONG)(ULONG_PTR)pipe->PipeHandle;
    record->Pipe.MaximumTransferSize = pipe->MaximumTransferSize;
    record->Pipe.PipeFlags = pipe->PipeFlags;
    record->Result = QUERY_INFO_DONE;
    // Only the Pipe part goes out here, not the whole record as in the interface query, which is
    // why the size test above uses PKG_PIPE_INFO.
    RtlCopyMemory(output, &record->Pipe, sizeof(PKG_PIPE_INFO));
    return STATUS_SUCCESS;
  }
  // A query value that is neither of the two succeeds without writing to the output buffer.
  record->Result = QUERY_INFO_DONE;
  return STATUS_SUCCESS;
}

/* The buffered codes need a system buffer. */
static BOOLEAN HasSystemBuffer(PVOID Buffer, const char *CodeName) {
  if (Buffer != NULL) return TRUE;
  DbgPrint("USB_IOCTL %s IoBuffer is null \n", CodeName);
  return FALSE;
}

// Takes the remove lock, runs the handler for the code and completes the request in one place at
// the end. Handlers only return a status and, where bytes moved, set Information; they must not
// complete the request themselves.
NTSTATUS USB_IOCTL(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
  PDEVICE_EXTENSION extension = (PDEVICE_EXTENSION)DeviceObject->DeviceExtension;
  PIO_STACK_LOCATION stack;
  PVOID ioBuffer;
  ULONG inputLength;
  ULONG outputLength;
  ULONG code;
  ULONG count;
  NTSTATUS status = STATUS_SUCCESS;

  // A failed LockDevice has already taken its count back, so this path must not call UnlockDevice.
  if (!LockDevice(extension)) {
    DbgPrint("USB_IOCTL LockDevice fail \n");
    Irp->IoStatus.Information = 0;
    Irp->IoStatus.Status = STATUS_DELETE_PENDING;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    return STATUS_DELETE_PENDING;
  }
  // Default result: a handler that fails or moves nothing can leave the count alone.
  Irp->IoStatus.Information = 0;
  Irp->IoStatus.Status = STATUS_SUCCESS;
  stack = IoGetCurrentIrpStackLocation(Irp);
  if (stack == NULL) {
    DbgPrint("USB_IOCTL get current irp stack fail \n");
    status = STATUS_UNSUCCESSFUL;
    Irp->IoStatus.Status = status;
    UnlockDevice(extension);
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    return status;
  }
  ioBuffer = Irp->AssociatedIrp.SystemBuffer;
  inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
  outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
  code = stack->Parameters.DeviceIoControl.IoControlCode;

  switch (code) {
    case IOCTL_PKG_GET_DEVICE_DESCRIPTOR:
      if (!HasSystemBuffer(ioBuffer, "IOCTL_PKG_GET_DEVICE_DESCRIPTOR")) {
        status = STATUS_UNSUCCESSFUL;
      } else if (outputLength < sizeof(USB_DEVICE_DESCRIPTOR)) {
        DbgPrint("USB_IOCTL IOCTL_PKG_GET_DEVICE_DESCRIPTOR output buffer too small \n");
        status = STATUS_BUFFER_TOO_SMALL;
      } else {
        // Asks for exactly the descriptor's 18 bytes, however large the caller's buffer is; the
        // test above made sure they fit.
        Irp->IoStatus.Information = GetDeviceDescriptor(DeviceObject, ioBuffer, sizeof(USB_DEVICE_DESCRIPTOR));
      }
      break;
    case IOCTL_PKG_GET_CONFIGURATION_DESCRIPTOR:
      // The caller's own length is the limit, so a short buffer is allowed here and can be used to
      // fetch just the head of the descriptor. A count of 0 still ends in success, unlike for the
      // string descriptor.
      if (!HasSystemBuffer(ioBuffer, "IOCTL_PKG_GET_CONFIGURATION_DESCRIPTOR"))
        status = STATUS_UNSUCCESSFUL;
      else
        Irp->IoStatus.Information = GetConfigDescriptor(DeviceObject, ioBuffer, outputLength);
      break;
    case IOCTL_PKG_GET_STRING_DESCRIPTOR:
      // The input size must match exactly, and an empty output buffer is refused since it could
      // hold no part of a string.
      if (inputLength != sizeof(GET_STRING_DESCRIPTOR_IN) || outputLength == 0) {
        DbgPrint("USB_IOCTL GET_STRING_DESCRIPTOR_IN invalid \n");
        status = STATUS_INVALID_PARAMETER;
      } else if (!HasSystemBuffer(ioBuffer, "IOCTL_PKG_GET_STRING_DESCRIPTOR")) {
        status = STATUS_UNSUCCESSFUL;
      } else {
        PGET_STRING_DESCRIPTOR_IN request = (PGET_STRING_DESCRIPTOR_IN)ioBuffer;
        // The same buffer holds the request and receives the string. Index and LanguageId are
        // passed by value, so they are read before anything can overwrite them.
        count = GetStringDescriptor(DeviceObject, request->Index, request->LanguageId, ioBuffer, outputLength);
        if (count == 0) {
          DbgPrint("USB_IOCTL GetStringDescriptor invalid \n");
          status = STATUS_UNSUCCESSFUL;
        } else {
          Irp->IoStatus.Information = count;
        }
      }
      break;
    case IOCTL_PKG_VENDOR_REQUEST:
      // The tests run in this order because the last one reads fields of the request, which needs
      // a buffer that exists and holds a whole VENDOR_REQUEST_IN. Only a request with direction
      // set is measured against the output: wLength 64 with a 32-byte output buffer is refused.
      if (!HasSystemBuffer(ioBuffer, "IOCTL_PKG_VENDOR_REQUEST")) {
        status = STATUS_UNSUCCESSFUL;
      } else if (inputLength < sizeof(VENDOR_REQUEST_IN)) {
        DbgPrint("USB_IOCTL VENDOR_REQUEST_IN too small \n");
        status = STATUS_INVALID_PARAMETER;
      } else if (((PVENDOR_REQUEST_IN)ioBuffer)->direction && ((PVENDOR_REQUEST_IN)ioBuffer)->wLength > outputLength) {
        DbgPrint("USB_IOCTL VendorRequest output buffer too small \n");
        status = STATUS_BUFFER_TOO_SMALL;
      } else {
        // Both pointers name the same memory, so the fields of the request have to be taken before
        // data is written over them.
        count = VendorRequest(DeviceObject, (PVENDOR_REQUEST_IN)ioBuffer, ioBuffer);
        if (count == 0) {
          DbgPrint("USB_IOCTL VendorRequest invalid \n");
          status = STATUS_UNSUCCESSFUL;
        } else {
          Irp->IoStatus.Information = count;
        }
      }
      break;
    // The three codes of each direction share one handler, which never looks at the code, so they
    // behave alike.
    case IOCTL_PKG_BULK_OUT:
    case IOCTL_PKG_BULK_OUT_808:
    case IOCTL_PKG_BULK_OUT_80A: status = UsbSendData(DeviceObject, Irp); break;
    case IOCTL_PKG_BULK_IN:
    case IOCTL_PKG_BULK_IN_809:
    case IOCTL_PKG_BULK_IN_80B: status = RecvData(DeviceObject, Irp); break;
    case IOCTL_PKG_QUERY_INFO: status = QueryInfo(DeviceObject, Irp); break;
    default: status = STATUS_INVALID_PARAMETER; break;
  }
  Irp->IoStatus.Status = status;
  // The extension must not be touched after this, as a waiting removal may now delete the device.
  // The completion that follows uses only the request.
  UnlockDevice(extension);
  IoCompleteRequest(Irp, IO_NO_INCREMENT);
  return status;
}
