#include "hal/device_model.h"

#include <cstdint>
#include <optional>

#include <QMetaEnum>
#include <QRegularExpression>

namespace hal {

namespace {

constexpr std::uint32_t velk_vendor_id = 0x7A51;

device_model_e model_of_ids(std::uint32_t vendor, std::uint32_t product) {
  if (vendor != velk_vendor_id) return device_model_e::UNKNOWN;
  switch (product) {
    case 0xC614: return device_model_e::C614;
    case 0xB717: return device_model_e::B717;
    case 0xD473: return device_model_e::D473;
    default: return device_model_e::UNKNOWN;
  }
}

// Strict hexadecimal reading: digits only, no sign, blanks or second prefix, and the value
// must fit in 32 bits (leading zeros do not count against that).
std::optional<std::uint32_t> parse_hex32(QStringView digits) {
  if (digits.isEmpty()) return std::nullopt;
  std::uint64_t value = 0;
  for (QChar c : digits) {
    int digit;
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
      digit = u - u'0';
    } else if (u >= u'a' && u <= u'f') {
      digit = u - u'a' + 10;
    } else if (u >= u'A' && u <= u'F') {
      digit = u - u'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

device_model_e device_model_of(const QString &text) {
  if (text.isEmpty()) return device_model_e::UNKNOWN;

  // DirectShow paths of USB cameras carry "vid_7a51&pid_b717" in lower case; other sources
  // write it in upper case, so the match ignores case.
  static const QRegularExpression usb_ids(QStringLiteral("VID_([0-9A-Fa-f]{4})&PID_([0-9A-Fa-f]{4})"),
                                          QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = usb_ids.match(text);
  if (match.hasMatch()) {
    const auto vendor = parse_hex32(match.capturedView(1));
    const auto product = parse_hex32(match.capturedView(2));
    return model_of_ids(*vendor, *product);
  }

  if (!text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) return device_model_e::UNKNOWN;
  const auto value = parse_hex32(QStringView(text).mid(2));
  if (!value) return device_model_e::UNKNOWN;
  return model_of_ids(*value >> 16, *value & 0xFFFFu);
}

QString device_model_key(device_model_e model) {
  const char *key = QMetaEnum::fromType<device_model_e>().valueToKey(static_cast<int>(model));
  return QString::fromLatin1(key ? key : "UNKNOWN");
}

}  // namespace hal
