// The USB bus driver below every function driver: one physical device object per device on the
// simulated bus, answering URBs from the device (usb_function_i) and the plug-and-play and
// power requests that reach the bottom of the stack. A bulk or interrupt transfer can be
// cancelled while the device keeps it waiting: the request's cancel routine cancels it.
#include "kernel_state.h"

#include <usbdlib.h>

#include <atomic>
#include <list>
#include <new>

namespace compat::kernel {

namespace {

// Acts as the lowest driver of each USB device stack. create_usb_pdo makes device objects of one
// shared bus driver, whose dispatch routines answer URBs, plug-and-play and power requests without
// leaving any pending. A URB runs from bus_internal_control through submit to the device's
// usb_function_i; its result is stored in the URB and translated into the IRP's status. Selecting
// a configuration creates the pipes, and their addresses are the handles that bulk_transfer later
// looks up. The device lock guards the pipe lists, and the `gone` flag turns away URBs after the
// device left the bus.
struct pipe_s {
  UCHAR endpoint = 0;
  USBD_PIPE_TYPE type = UsbdPipeTypeBulk;
  ULONG maximum_transfer = 0;
};

// The physical device object's extension.
struct bus_device_s {
  std::shared_ptr<usb_function_i> function;
  // Only ever goes from false to true. It is atomic because submit reads it without the lock.
  std::atomic<bool> gone{false};
  std::mutex lock;
  // A list never moves its elements, so adding pipes for a new configuration leaves the addresses
  // already given out as handles valid.
  std::list<pipe_s> pipes;              // every pipe ever handed out: a stale handle stays readable
  // Points into `pipes`; a handle is accepted only while it is in here.
  std::vector<const pipe_s *> current;  // the pipes of the selected configuration
  UCHAR interface_handle_tag = 0;
};

bus_device_s *bus_of(PDEVICE_OBJECT pdo) { return static_cast<bus_device_s *>(pdo->DeviceExtension); }

NTSTATUS complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  // Returns the argument and does not read the IRP again, because its owner may free it as soon as
  // it is completed.
  return status;
}

// The transfer buffer of a URB: its own pointer or its MDL.
UCHAR *transfer_buffer(PVOID buffer, PMDL mdl, ULONG length, bool write) {
  // A zero length may give null, so callers treat null as an error only when there are bytes to
  // move.
  if (buffer || length == 0) return static_cast<UCHAR *>(buffer);
  return mdl_span(mdl, length, write);
}

USBD_STATUS select_configuration(bus_device_s &bus, struct _URB_SELECT_CONFIGURATION &urb) {
  // Held to the end, including the calls into the device, so two selections cannot mix their
  // pipes.
  std::lock_guard<std::mutex> guard(bus.lock);
  // A URB without a descriptor unconfigures the device: its pipes stop being valid and the device
  // gets configuration 0.
  if (!urb.ConfigurationDescriptor) {
    bus.current.clear();
    urb.ConfigurationHandle = nullptr;
    return bus.function->set_configuration(0);
  }
  PUSB_CONFIGURATION_DESCRIPTOR configuration = urb.ConfigurationDescriptor;
  // Collected aside, so that a request rejected halfway leaves the current pipes in use.
  std::vector<const pipe_s *> selected;
  auto *at = reinterpret_cast<PUCHAR>(&urb.Interface);
  PUCHAR end = reinterpret_cast<PUCHAR>(&urb) + urb.Hdr.Length;
  // The interface entries are packed one after another, each as long as its own Length says. Each
  // step first checks that the fixed part lies inside the URB, then that Length holds the claimed
  // number of pipes and does not run past the end.
  while (at + offsetof(USBD_INTERFACE_INFORMATION, Pipes) <= end) {
    auto *interface = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(at);
    if (interface->Length < offsetof(USBD_INTERFACE_INFORMATION, Pipes) || at + interface->Length > end ||
        interface->Length <
            offsetof(USBD_INTERFACE_INFORMATION, Pipes) + interface->NumberOfPipes * sizeof(USBD_PIPE_INFORMATION))
      return USBD_STATUS_INVALID_PARAMETER;
    PUSB_INTERFACE_DESCRIPTOR descriptor = USBD_ParseConfigurationDescriptorEx(
        configuration, configuration, interface->InterfaceNumber, interface->AlternateSetting, -1, -1, -1);
    if (!descriptor || descriptor->bNumEndpoints < interface->NumberOfPipes) return USBD_STATUS_INVALID_PARAMETER;
    interface->Class = descriptor->bInterfaceClass;
    interface->SubClass = descriptor->bInterfaceSubClass;
    interface->Protocol = descriptor->bInterfaceProtocol;
    // A distinct non-null value for each interface number, not a pointer to an object: interface 0
    // gets the device's address plus 1.
    interface->InterfaceHandle =
        reinterpret_cast<USBD_INTERFACE_HANDLE>(reinterpret_cast<uintptr_t>(&bus) + 1 + interface->InterfaceNumber);
    auto *walk = reinterpret_cast<PUCHAR>(descriptor) + descriptor->bLength;
    PUCHAR descriptors_end = reinterpret_cast<PUCHAR>(configuration) + configuration->wTotalLength;
    for (ULONG pipe = 0; pipe < interface->NumberOfPipes; ++pipe) {
      // Byte 0 of a descriptor is its length and byte 1 its type. Other descriptors between the
      // interface and its endpoints are skipped, but reaching the next interface means that this
      // one has too few. A length below 2 ends the loop, since a zero would never advance it.
      while (walk + 2 <= descriptors_end && walk[0] >= 2 && walk[1] != USB_ENDPOINT_DESCRIPTOR_TYPE) {
        if (walk[1] == USB_INTERFACE_DESCRIPTOR_TYPE) return USBD_STATUS_INVALID_PARAMETER;
        walk += walk[0];
      }
      if (walk + sizeof(USB_ENDPOINT_DESCRIPTOR) > descriptors_end || walk[0] < sizeof(USB_ENDPOINT_DESCRIPTOR))
        return USBD_STATUS_INVALID_PARAMETER;
      auto *endpoint = reinterpret_cast<PUSB_ENDPOINT_DESCRIPTOR>(walk);
      USBD_PIPE_INFORMATION &info = interface->Pipes[pipe];
      // If a later check fails, this entry stays in the list but never gets into `current`, so its
      // handle is refused.
      pipe_s &made = bus.pipes.emplace_back();
      made.endpoint = endpoint->bEndpointAddress;
      // The low two bits of bmAttributes are the transfer type: 0x02 is bulk and 0x03 interrupt,
      // with the same values as USBD_PIPE_TYPE.
      made.type = static_cast<USBD_PIPE_TYPE>(endpoint->bmAttributes & 3);
      made.maximum_transfer = info.MaximumTransferSize;
      info.MaximumPacketSize = endpoint->wMaxPacketSize;
      info.EndpointAddress = endpoint->bEndpointAddress;
      info.Interval = endpoint->bInterval;
      info.PipeType = made.type;
      info.PipeHandle = const_cast<pipe_s *>(&made);
      selected.push_back(&made);
      walk += walk[0];
    }
    at += interface->Length;
  }
  // The device is asked first; if it refuses, the former pipes stay current.
  USBD_STATUS status = bus.function->set_configuration(configuration->bConfigurationValue);
  if (!USBD_SUCCESS(status)) return status;
  bus.current = std::move(selected);
  urb.ConfigurationHandle = reinterpret_cast<USBD_CONFIGURATION_HANDLE>(reinterpret_cast<uintptr_t>(&bus) + 0x100);
  return USBD_STATUS_SUCCESS;
}

USBD_STATUS bulk_transfer(bus_device_s &bus, struct _URB_BULK_OR_INTERRUPT_TRANSFER &urb, transfer_cancel_s &cancel) {
  // A copy, so the lock can be released before the transfer: the device may hold a transfer for
  // long, and other transfers and selections need the lock meanwhile.
  pipe_s pipe;
  {
    std::lock_guard<std::mutex> guard(bus.lock);
    const pipe_s *found = nullptr;
    // The handle is only compared, not dereferenced, so a stale or foreign value ends as an
    // invalid handle.
    for (const pipe_s *candidate : bus.current)
      if (candidate == urb.PipeHandle) found = candidate;
    if (!found) return USBD_STATUS_INVALID_PIPE_HANDLE;
    pipe = *found;
  }
  const bool in = USB_ENDPOINT_DIRECTION_IN(pipe.endpoint);
  const ULONG requested = urb.TransferBufferLength;
  // Cleared first so that each error return below reports no bytes; `requested` keeps the original
  // length.
  urb.TransferBufferLength = 0;
  if ((pipe.type != UsbdPipeTypeBulk && pipe.type != UsbdPipeTypeInterrupt) ||
      in != ((urb.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0) || requested > pipe.maximum_transfer)
    return USBD_STATUS_INVALID_PARAMETER;
  // Not marked as written yet, because the number of bytes is known only after the transfer;
  // mark_mdl_written does it below.
  UCHAR *buffer = transfer_buffer(urb.TransferBuffer, urb.TransferBufferMDL, requested, false);
  if (!buffer && requested) return USBD_STATUS_INVALID_PARAMETER;
  ULONG moved = requested;
  USBD_STATUS status = in ? bus.function->bulk_in(pipe.endpoint, buffer, moved, cancel)
                          : bus.function->bulk_out(pipe.endpoint, buffer, moved, cancel);
  // The device gets the room in `moved` and leaves its count there. The limit keeps a larger count
  // from reaching past the buffer.
  if (moved > requested) moved = requested;
  if (in && moved && !urb.TransferBuffer) mark_mdl_written(urb.TransferBufferMDL, 0, moved);
  if (!USBD_SUCCESS(status)) return status;
  // With 512 bytes requested and 64 received, the URB succeeds with length 64 if short transfers
  // are allowed; otherwise it fails and its length stays 0.
  if (in && moved < requested && !(urb.TransferFlags & USBD_SHORT_TRANSFER_OK))
    return static_cast<USBD_STATUS>(0xC0000012L);  // USBD_STATUS_DATA_UNDERRUN
  urb.TransferBufferLength = moved;
  return USBD_STATUS_SUCCESS;
}

USBD_STATUS submit(bus_device_s &bus, PURB urb, transfer_cancel_s &cancel) {
  // Checked once, before the device is called; a transfer already inside the device is not stopped
  // by this flag.
  if (bus.gone) return USBD_STATUS_DEVICE_GONE;
  switch (urb->UrbHeader.Function) {
    case URB_FUNCTION_SELECT_CONFIGURATION:
      // Only the part before Interface is required, because a URB that unconfigures the device
      // needs no interface entries.
      if (urb->UrbHeader.Length < offsetof(struct _URB_SELECT_CONFIGURATION, Interface))
        return USBD_STATUS_INVALID_PARAMETER;
      return select_configuration(bus, urb->UrbSelectConfiguration);
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
      if (urb->UrbHeader.Length < sizeof(struct _URB_BULK_OR_INTERRUPT_TRANSFER)) return USBD_STATUS_INVALID_PARAMETER;
      return bulk_transfer(bus, urb->UrbBulkOrInterruptTransfer, cancel);
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: {
      auto &request = urb->UrbControlDescriptorRequest;
      if (urb->UrbHeader.Length < sizeof request) return USBD_STATUS_INVALID_PARAMETER;
      ULONG length = request.TransferBufferLength;
      UCHAR *buffer = transfer_buffer(request.TransferBuffer, request.TransferBufferMDL, length, true);
      request.TransferBufferLength = 0;
      if (!buffer && length) return USBD_STATUS_INVALID_PARAMETER;
      USBD_STATUS status =
          bus.function->get_descriptor(request.DescriptorType, request.Index, request.LanguageId, buffer, length);
      if (USBD_SUCCESS(status)) request.TransferBufferLength = length;
      return status;
    }
    case URB_FUNCTION_VENDOR_DEVICE: {
      auto &request = urb->UrbControlVendorClassRequest;
      if (urb->UrbHeader.Length < sizeof request) return USBD_STATUS_INVALID_PARAMETER;
      const bool in = request.TransferFlags & USBD_TRANSFER_DIRECTION_IN;
      ULONG length = request.TransferBufferLength;
      // The length field of a USB control request has 16 bits, so 65535 is the largest transfer it
      // can express.
      if (length > 0xFFFF) return USBD_STATUS_INVALID_PARAMETER;
      UCHAR *buffer = transfer_buffer(request.TransferBuffer, request.TransferBufferMDL, length, in);
      request.TransferBufferLength = 0;
      if (!buffer && length) return USBD_STATUS_INVALID_PARAMETER;
      USBD_STATUS status =
          bus.function->vendor_request(in, request.Request, request.Value, request.Index, buffer, length);
      if (USBD_SUCCESS(status)) request.TransferBufferLength = length;
      return status;
    }
    default: return USBD_STATUS_INVALID_PARAMETER;
  }
}

// The cancel routine of a transfer the device holds; runs with the cancel spin lock held.
void cancel_transfer(PDEVICE_OBJECT, PIRP irp) {
  // The context points to a local of bus_internal_control, which does not return before this
  // routine has released the cancel lock.
  static_cast<transfer_cancel_s *>(irp->Tail.Overlay.DriverContext[0])->cancel();
  IoReleaseCancelSpinLock(irp->CancelIrql);
}

NTSTATUS bus_internal_control(PDEVICE_OBJECT pdo, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->Parameters.DeviceIoControl.IoControlCode != IOCTL_INTERNAL_USB_SUBMIT_URB)
    return complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  auto *urb = static_cast<PURB>(stack->Parameters.Others.Argument1);
  if (!urb) return complete(irp, STATUS_INVALID_PARAMETER);
  bus_device_s &bus = *bus_of(pdo);
  // The request can be cancelled from the moment the cancel routine is set: a cancel that came
  // before finds no routine, so the transfer is cancelled here instead.
  transfer_cancel_s cancel;
  // Must be stored before the routine is set, since the routine may run at once and reads it.
  irp->Tail.Overlay.DriverContext[0] = &cancel;
  IoSetCancelRoutine(irp, cancel_transfer);
  // Whoever takes the routine out of the IRP owns the cancellation. A non-null result here means
  // cancel_transfer will not run, so this thread cancels; null means that it already has the
  // request.
  if (__atomic_load_n(&irp->Cancel, __ATOMIC_ACQUIRE) && IoSetCancelRoutine(irp, nullptr)) cancel.cancel();
  USBD_STATUS status = cancel.cancelled() ? USBD_STATUS_CANCELED : submit(bus, urb, cancel);
  if (!IoSetCancelRoutine(irp, nullptr)) {
    // The cancel routine took the request: it lets go of `cancel` before the cancel lock.
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    IoReleaseCancelSpinLock(irql);
  }
  irp->Tail.Overlay.DriverContext[0] = nullptr;
  // Written before completion, because the URB's owner may free it once the IRP is completed.
  urb->UrbHeader.Status = status;
  if (USBD_SUCCESS(status)) return complete(irp, STATUS_SUCCESS);
  if (status == USBD_STATUS_CANCELED) return complete(irp, STATUS_CANCELLED);
  return complete(irp, status == USBD_STATUS_DEVICE_GONE ? STATUS_DEVICE_NOT_CONNECTED : STATUS_UNSUCCESSFUL);
}

NTSTATUS bus_pnp(PDEVICE_OBJECT pdo, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE: return complete(irp, STATUS_SUCCESS);
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_REMOVE_DEVICE: bus_of(pdo)->gone = true; return complete(irp, STATUS_SUCCESS);
    case IRP_MN_QUERY_CAPABILITIES: {
      PDEVICE_CAPABILITIES capabilities = stack->Parameters.DeviceCapabilities.Capabilities;
      if (!capabilities) return complete(irp, STATUS_INVALID_PARAMETER);
      // Only these two fields are answered; the others keep what the sender or the drivers above
      // put there.
      capabilities->Removable = 1;
      capabilities->UniqueID = 0;
      return complete(irp, STATUS_SUCCESS);
    }
    default: {
      // Requests the bus does not handle keep the status they came with.
      NTSTATUS status = irp->IoStatus.Status;
      // The status was read beforehand because the IRP may be gone after this call. A request from
      // pnp_request that no driver handled thus ends with STATUS_NOT_SUPPORTED.
      IoCompleteRequest(irp, IO_NO_INCREMENT);
      return status;
    }
  }
}

NTSTATUS bus_power(PDEVICE_OBJECT, PIRP irp) { return complete(irp, STATUS_SUCCESS); }

PDRIVER_OBJECT bus_driver() {
  // A static local is initialised once even when threads race for it. The object is never freed
  // and serves each USB device of the process.
  static PDRIVER_OBJECT driver = [] {
    auto *object = new DRIVER_OBJECT{};
    auto *extension = new DRIVER_EXTENSION{};
    extension->DriverObject = object;
    object->DriverExtension = extension;
    // Must come before the assignments below, as it fills every dispatch entry with the default.
    init_driver_object(object);
    object->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = bus_internal_control;
    object->MajorFunction[IRP_MJ_PNP] = bus_pnp;
    object->MajorFunction[IRP_MJ_POWER] = bus_power;
    return object;
  }();
  return driver;
}

// The extension was built with placement new inside the device's memory, so only the destructor
// runs here; the memory goes with the device record.
void destroy_bus_device(device_record_s *record) { bus_of(&record->object)->~bus_device_s(); }

}  // namespace

PDEVICE_OBJECT create_usb_pdo(std::shared_ptr<usb_function_i> function, const std::string &instance_id,
                              NTSTATUS &status) {
  PDEVICE_OBJECT pdo = nullptr;
  status = IoCreateDevice(bus_driver(), sizeof(bus_device_s), nullptr, FILE_DEVICE_USB, 0, FALSE, &pdo);
  if (!NT_SUCCESS(status)) return nullptr;
  // The extension must be constructed before a request arrives, since the dispatch routines reach
  // it through bus_of.
  auto *bus = new (pdo->DeviceExtension) bus_device_s;
  bus->function = std::move(function);
  device_record_s *record = record_of(pdo);
  record->cleanup = destroy_bus_device;
  record->instance_id = instance_id;
  // Cleared last, when the extension and record are complete: drivers may attach to the device
  // from here on.
  pdo->Flags &= ~DO_DEVICE_INITIALIZING;
  return pdo;
}

void disconnect_usb_pdo(PDEVICE_OBJECT pdo) { bus_of(pdo)->gone = true; }

}  // namespace compat::kernel
