#include "platform/usb/usb_descriptors.h"

#include <algorithm>
#include <cstring>

#include <QtEndian>

namespace platform {

namespace {

constexpr std::uint8_t interface_descriptor_type = 0x04;
constexpr std::uint8_t cs_interface_descriptor_type = 0x24;
constexpr std::uint8_t vc_extension_unit_subtype = 0x06;
constexpr std::uint8_t video_interface_class = 0x0E;
constexpr std::uint8_t video_control_subclass = 0x01;
constexpr int extension_unit_fixed_size = 24;  // with no input pin and no control byte

std::uint8_t byte_at(const QByteArray &bytes, qsizetype offset) { return static_cast<std::uint8_t>(bytes.at(offset)); }

xu_unit_s extension_unit_of(const QByteArray &d, qsizetype at, int length, int pins, int control_size) {
  xu_unit_s unit;
  unit.descriptor_unit_id = byte_at(d, at + 3);
  const auto *g = reinterpret_cast<const uchar *>(d.constData() + at + 4);
  unit.guid.Data1 = qFromLittleEndian<quint32>(g);
  unit.guid.Data2 = qFromLittleEndian<quint16>(g + 4);
  unit.guid.Data3 = qFromLittleEndian<quint16>(g + 6);
  std::memcpy(unit.guid.Data4, g + 8, 8);
  unit.num_controls = byte_at(d, at + 20);
  unit.num_input_pins = static_cast<std::uint8_t>(pins);
  unit.control_size = static_cast<std::uint8_t>(control_size);
  const int bitmap_offset = 23 + pins;
  unit.controls_bitmap = d.mid(at + bitmap_offset, control_size);
  const int string_offset = bitmap_offset + control_size;
  unit.extension_string = length > string_offset ? byte_at(d, at + string_offset) : 0;
  unit.node_id = -1;
  unit.listed_selectors = listed_selectors_of(unit.num_controls, unit.controls_bitmap);
  return unit;
}

}  // namespace

QList<xu_unit_s> xu_units_of_configuration(const QByteArray &d) {
  QList<xu_unit_s> units;
  if (d.size() <= 8 || byte_at(d, 1) != 2) return units;
  const qsizetype total = qFromLittleEndian<quint16>(d.constData() + 2);
  const qsizetype limit = std::min(d.size(), total);

  // Class-specific descriptors only mean an extension unit inside the video-control
  // interface: the audio-control interface of a camera's microphone uses the same subtype for
  // its feature units. Before any interface descriptor nothing is ruled out.
  bool in_other_interface = false;
  qsizetype at = 0;
  while (limit - at >= 2) {
    const int length = byte_at(d, at);
    if (length < 2 || at + length > limit) break;
    const std::uint8_t type = byte_at(d, at + 1);
    if (type == interface_descriptor_type && length >= 7) {
      in_other_interface =
          !(byte_at(d, at + 5) == video_interface_class && byte_at(d, at + 6) == video_control_subclass);
    } else if (type == cs_interface_descriptor_type && !in_other_interface && length >= extension_unit_fixed_size &&
               byte_at(d, at + 2) == vc_extension_unit_subtype) {
      const int pins = byte_at(d, at + 21);
      if (length >= pins + 23) {
        const int control_size = byte_at(d, at + 22 + pins);
        if (length >= pins + control_size + 23) {
          units.append(extension_unit_of(d, at, length, pins, control_size));
        }
      }
    }
    at += length;
  }
  return units;
}

QString string_descriptor_text(const QByteArray &descriptor) {
  if (descriptor.size() < 2) return {};
  const int declared = byte_at(descriptor, 0);
  const qsizetype units =
      std::max<qsizetype>(0, std::min((descriptor.size() - 2) / 2, static_cast<qsizetype>((declared - 2) / 2)));
  QString text;
  text.reserve(units);
  const auto *p = reinterpret_cast<const uchar *>(descriptor.constData() + 2);
  for (qsizetype i = 0; i < units; ++i) {
    text.append(QChar(qFromLittleEndian<quint16>(p + 2 * i)));
  }
  return text.trimmed();
}

QString usb_serial_number(const usb_descriptor_reader &read) {
  if (!read) return {};
  QByteArray device;
  if (!read(usb_device_descriptor_type, 0, 0, device) || device.size() < 18) return {};
  const std::uint8_t serial_index = byte_at(device, 16);
  if (serial_index == 0) return {};
  QByteArray string;
  if (!read(usb_string_descriptor_type, serial_index, usb_language_en_us, string)) return {};
  return string_descriptor_text(string);
}

QList<xu_unit_s> usb_xu_units(const usb_descriptor_reader &read) {
  if (!read) return {};
  QByteArray configuration;
  if (!read(usb_configuration_descriptor_type, 0, 0, configuration)) return {};
  return xu_units_of_configuration(configuration);
}

}  // namespace platform
