/*
 * Fills the one buffer that goes to the hub and comes back from it, then cuts the descriptor out
 * of the answered copy.
 */
#include "platform/usb/usb_hub_request.h"

#include <QtEndian>

namespace platform {

QByteArray make_usb_descriptor_request(std::uint32_t connection_index, std::uint8_t type, std::uint8_t index,
                                       std::uint16_t w_index) {
  QByteArray request(usb_descriptor_request_size, '\0');
  auto *p = reinterpret_cast<uchar *>(request.data());
  qToLittleEndian<quint32>(connection_index, p);
  p[4] = 0x80;  // device to host, standard, device
  p[5] = 6;     // GET_DESCRIPTOR
  // The type lands in the high byte: type 3 with index 2 gives 0x0302, stored as the bytes 02 03.
  qToLittleEndian<quint16>(static_cast<quint16>(type << 8 | index), p + 6);
  qToLittleEndian<quint16>(w_index, p + 8);
  qToLittleEndian<quint16>(usb_descriptor_data_size, p + 10);
  return request;
}

bool usb_descriptor_from_reply(const QByteArray &buffer, std::uint32_t bytes_returned, QByteArray &out) {
  if (bytes_returned < usb_descriptor_request_header_size + 2u) return false;
  // With this check the length below cannot run past the buffer; a count of 30 yields 18
  // descriptor bytes.
  if (bytes_returned > static_cast<std::uint64_t>(buffer.size())) return false;
  out = buffer.mid(usb_descriptor_request_header_size,
                   static_cast<qsizetype>(bytes_returned) - usb_descriptor_request_header_size);
  return true;
}

}  // namespace platform
