#include "hal/guid_util.h"

#include <cstdio>

#include <QtEndian>

namespace hal {

QString guid_to_text(const GUID &g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(g.Data1),
                static_cast<unsigned>(g.Data2), static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2],
                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return QString::fromLatin1(text);
}

bool guid_from_text(const QString &text, GUID &guid) {
  const QString trimmed = text.trimmed();
  if (trimmed.size() < 32) return false;
  const QByteArray latin = trimmed.toLatin1();
  unsigned int d1 = 0, d2 = 0, d3 = 0, b[8] = {};
  const int fields = std::sscanf(latin.constData(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0],
                                 &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]);
  if (fields != 11) return false;
  guid.Data1 = d1;
  guid.Data2 = static_cast<std::uint16_t>(d2);
  guid.Data3 = static_cast<std::uint16_t>(d3);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<std::uint8_t>(b[i]);
  return true;
}

QByteArray guid_to_bytes(const GUID &guid) {
  QByteArray bytes(16, '\0');
  auto *p = reinterpret_cast<uchar *>(bytes.data());
  qToLittleEndian<quint32>(guid.Data1, p);
  qToLittleEndian<quint16>(guid.Data2, p + 4);
  qToLittleEndian<quint16>(guid.Data3, p + 6);
  for (int i = 0; i < 8; ++i) p[8 + i] = guid.Data4[i];
  return bytes;
}

bool guid_names_unit(const GUID &guid) { return guid.Data1 != 0 || guid.Data2 != 0 || guid.Data3 != 0; }

bool guid_is_zero(const GUID &guid) {
  if (guid_names_unit(guid)) return false;
  for (auto b : guid.Data4) {
    if (b != 0) return false;
  }
  return true;
}

}  // namespace hal
