/* Requests to a USB hub: the descriptor of the device on one of its ports, and the interface
   class under which hubs publish their device paths. */
#pragma once
#include <minwindef.h>
#include <guiddef.h>
#include <winioctl.h>
#include <usbspec.h>

/* {F18A0E88-C30C-11D0-8815-00A0C906BED8} */
DEFINE_GUID(GUID_DEVINTERFACE_USB_HUB, 0xf18a0e88, 0xc30c, 0x11d0, 0x88, 0x15, 0x00, 0xa0, 0xc9, 0x06, 0xbe, 0xd8);

#define USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION 260
/* CTL_CODE(FILE_DEVICE_USB, 260, METHOD_BUFFERED, FILE_ANY_ACCESS) = 0x220410 */
#define IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION \
  CTL_CODE(FILE_DEVICE_USB, USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, METHOD_BUFFERED, FILE_ANY_ACCESS)

#pragma pack(push, 1)
/* Input and output of the descriptor request: the port, the setup packet of GET_DESCRIPTOR and,
   after it, the room for the descriptor (Data is the first byte of that room). */
typedef struct _USB_DESCRIPTOR_REQUEST {
  ULONG ConnectionIndex;
  struct {
    UCHAR bmRequest;
    UCHAR bRequest;
    USHORT wValue;
    USHORT wIndex;
    USHORT wLength;
  } SetupPacket;
  UCHAR Data[1];
} USB_DESCRIPTOR_REQUEST, *PUSB_DESCRIPTOR_REQUEST;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(offsetof(USB_DESCRIPTOR_REQUEST, Data) == 12, "the descriptor follows a 12-byte header");
static_assert(IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION == 0x220410, "hub descriptor request code");
#endif
