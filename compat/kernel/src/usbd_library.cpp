// The USBD library: interfaces in a configuration descriptor and the select-configuration URB.
#include "kernel_state.h"

#include <usbdlib.h>

#include <cstring>

namespace {

// Size of an interface record with `pipes` pipe entries.
ULONG interface_size(ULONG pipes) {
  // Counting from the offset of Pipes rather than from sizeof leaves out the pipe entry already
  // declared in the structure, so 0 pipes give the bare header and 3 pipes give the header plus
  // exactly three entries.
  return static_cast<ULONG>(offsetof(USBD_INTERFACE_INFORMATION, Pipes) + pipes * sizeof(USBD_PIPE_INFORMATION));
}

}  // namespace

// Walks the descriptors by their own length bytes and returns the first interface that meets all
// five criteria, where -1 accepts any value. The descriptor at start is itself tested, so a caller
// looking for the next match must pass a position after the previous one.
extern "C" PUSB_INTERFACE_DESCRIPTOR NTAPI
USBD_ParseConfigurationDescriptorEx(PUSB_CONFIGURATION_DESCRIPTOR configuration, PVOID start, LONG number,
                                    LONG alternate, LONG interface_class, LONG subclass, LONG protocol) {
  if (!configuration) return nullptr;
  auto *base = reinterpret_cast<PUCHAR>(configuration);
  PUCHAR end = base + configuration->wTotalLength;
  PUCHAR at = start ? static_cast<PUCHAR>(start) : base;
  // A start outside the configuration is refused, because the walk checks only the upper end after
  // this.
  if (at < base || at >= end) return nullptr;
  while (at + 2 <= end) {
    UCHAR length = at[0];
    // A length below 2 cannot cover the length and type bytes, and a length of 0 would keep the
    // walk on the same spot for ever.
    if (length < 2 || at + length > end) return nullptr;
    if (at[1] == USB_INTERFACE_DESCRIPTOR_TYPE && length >= sizeof(USB_INTERFACE_DESCRIPTOR)) {
      auto *interface = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(at);
      if ((number == -1 || interface->bInterfaceNumber == number) &&
          (alternate == -1 || interface->bAlternateSetting == alternate) &&
          (interface_class == -1 || interface->bInterfaceClass == interface_class) &&
          (subclass == -1 || interface->bInterfaceSubClass == subclass) &&
          (protocol == -1 || interface->bInterfaceProtocol == protocol))
        return interface;
    }
    at += length;
  }
  return nullptr;
}

extern "C" PUSB_INTERFACE_DESCRIPTOR NTAPI
USBD_ParseConfigurationDescriptor(PUSB_CONFIGURATION_DESCRIPTOR configuration, UCHAR number, UCHAR alternate) {
  // The UCHAR arguments widen to 0 to 255, so they never act as the -1 wildcard: 0xFF looks for
  // number 255.
  return USBD_ParseConfigurationDescriptorEx(configuration, configuration, number, alternate, -1, -1, -1);
}

// Goes over the list twice, first to add up the size and then to fill the records, so both passes
// must use the same pipe counts. The list ends at the entry with a null InterfaceDescriptor. The
// caller receives the pool block.
extern "C" PURB NTAPI USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR configuration,
                                                        PUSBD_INTERFACE_LIST_ENTRY list) {
  if (!configuration || !list) return nullptr;
  ULONG size = offsetof(struct _URB_SELECT_CONFIGURATION, Interface);
  for (PUSBD_INTERFACE_LIST_ENTRY entry = list; entry->InterfaceDescriptor; ++entry)
    size += interface_size(entry->InterfaceDescriptor->bNumEndpoints);
  // An empty list still yields a block large enough for the whole declared structure.
  if (size < sizeof(struct _URB_SELECT_CONFIGURATION)) size = sizeof(struct _URB_SELECT_CONFIGURATION);
  // The URB header keeps its length in a USHORT, so a larger size would be cut off there.
  if (size > 0xFFFF) return nullptr;
  auto *urb = static_cast<PURB>(ExAllocatePool(NonPagedPool, size));
  if (!urb) return nullptr;
  memset(urb, 0, size);
  urb->UrbHeader.Length = static_cast<USHORT>(size);
  urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
  urb->UrbSelectConfiguration.ConfigurationDescriptor = configuration;
  auto *at = reinterpret_cast<PUCHAR>(&urb->UrbSelectConfiguration.Interface);
  for (PUSBD_INTERFACE_LIST_ENTRY entry = list; entry->InterfaceDescriptor; ++entry) {
    auto *interface = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(at);
    ULONG pipes = entry->InterfaceDescriptor->bNumEndpoints;
    interface->Length = static_cast<USHORT>(interface_size(pipes));
    interface->InterfaceNumber = entry->InterfaceDescriptor->bInterfaceNumber;
    interface->AlternateSetting = entry->InterfaceDescriptor->bAlternateSetting;
    interface->NumberOfPipes = pipes;
    for (ULONG i = 0; i < pipes; ++i) interface->Pipes[i].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
    // The list entry points into the URB's own block and is valid only as long as that block.
    entry->Interface = interface;
    at += interface->Length;
  }
  return urb;
}
