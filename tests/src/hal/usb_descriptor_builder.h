// Builds USB descriptors byte by byte, the way a camera's firmware lays them out.
#pragma once

#include <cstdint>
#include <initializer_list>

#include <guiddef.h>

#include <QByteArray>

namespace hal_test {

inline QByteArray bytes(std::initializer_list<int> values) {
  QByteArray b;
  for (int v : values) b.append(char(v));
  return b;
}

inline void put16(QByteArray &b, int value) {
  b.append(char(value & 0xFF));
  b.append(char((value >> 8) & 0xFF));
}

inline QByteArray guid_bytes(const GUID &g) {
  QByteArray b;
  for (int i = 0; i < 4; ++i) b.append(char((g.Data1 >> (8 * i)) & 0xFF));
  put16(b, g.Data2);
  put16(b, g.Data3);
  b.append(reinterpret_cast<const char *>(g.Data4), 8);
  return b;
}

inline QByteArray interface_descriptor(int number, int cls, int subclass) {
  return bytes({9, 4, number, 0, 1, cls, subclass, 0, 0});
}

// A video-control extension unit descriptor. Without `extension_string` the descriptor ends
// right after bmControls; `length` overrides bLength.
inline QByteArray extension_unit(int unit_id, const GUID &guid, int num_controls, std::initializer_list<int> input_pins,
                                 QByteArray bitmap, int extension_string = -1, int length = -1) {
  QByteArray d;
  d.append(char(0));  // bLength, filled below
  d.append(char(0x24));
  d.append(char(0x06));
  d.append(char(unit_id));
  d.append(guid_bytes(guid));
  d.append(char(num_controls));
  d.append(char(input_pins.size()));
  for (int pin : input_pins) d.append(char(pin));
  d.append(char(bitmap.size()));
  d.append(bitmap);
  if (extension_string >= 0) d.append(char(extension_string));
  d[0] = char(length >= 0 ? length : d.size());
  return d;
}

// A configuration descriptor around `body`; `total` overrides wTotalLength.
inline QByteArray configuration(const QByteArray &body, int total = -1) {
  QByteArray d;
  d.append(char(9));
  d.append(char(2));
  put16(d, total >= 0 ? total : 9 + body.size());
  d.append(bytes({2, 1, 0, 0x80, 250}));
  return d + body;
}

}  // namespace hal_test
