// GUID helpers of the control layer: the braced upper-case text used in logs, its parser, and
// the 16-byte memory form that device records carry.
#pragma once

#include <guiddef.h>

#include <QByteArray>
#include <QString>

namespace hal {

// "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}"
QString guid_to_text(const GUID &guid);

// Reads that form back: the trimmed text must be at least 32 characters and all eleven fields
// must be read. False leaves `guid` untouched.
bool guid_from_text(const QString &text, GUID &guid);

// The GUID as Windows keeps it in memory: 32-, 16- and 16-bit fields little-endian, then the
// eight bytes.
QByteArray guid_to_bytes(const GUID &guid);

// A unit GUID whose first eight bytes are zero does not name a unit.
bool guid_names_unit(const GUID &guid);

bool guid_is_zero(const GUID &guid);

}  // namespace hal
