// The hub's descriptor request (IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION): one buffer
// used for input and output, a 12-byte header followed by room for the descriptor.
//   0  ConnectionIndex (32-bit): the camera's port on the hub
//   4  bmRequest 0x80, 5 bRequest 6 (GET_DESCRIPTOR)
//   6  wValue = type x 256 + index, 8 wIndex (language of string descriptors, else 0)
//   10 wLength = 8192, 12 data
#pragma once

#include <cstdint>

#include <QByteArray>

namespace platform {

inline constexpr std::uint32_t ioctl_usb_get_descriptor_from_node_connection = 0x220410;
inline constexpr int usb_descriptor_request_header_size = 12;
inline constexpr int usb_descriptor_data_size = 8192;
inline constexpr int usb_descriptor_request_size = usb_descriptor_request_header_size + usb_descriptor_data_size;

// The filled 8204-byte request buffer.
QByteArray make_usb_descriptor_request(std::uint32_t connection_index, std::uint8_t type, std::uint8_t index,
                                       std::uint16_t w_index);

// The descriptor in an answered request: the bytes after the header as far as the reported
// count reaches. False when fewer than 2 descriptor bytes came back or the count does not fit
// the buffer.
bool usb_descriptor_from_reply(const QByteArray &buffer, std::uint32_t bytes_returned, QByteArray &out);

}  // namespace platform
