// Reading a camera's USB descriptors: its serial number and the extension units that its
// video-control interface declares. The descriptors come from a reader that the platform
// layer binds to the camera's USB device node (the hub's descriptor request).
#pragma once

#include <cstdint>
#include <functional>

#include <QByteArray>
#include <QList>
#include <QString>

#include "platform/usb/xu_unit.h"

namespace platform {

inline constexpr std::uint8_t usb_device_descriptor_type = 1;
inline constexpr std::uint8_t usb_configuration_descriptor_type = 2;
inline constexpr std::uint8_t usb_string_descriptor_type = 3;
inline constexpr std::uint16_t usb_language_en_us = 0x0409;

// Reads descriptor `type` with `index`; `w_index` is the language of string descriptors, else
// 0. True with the descriptor's bytes in `out`.
using usb_descriptor_reader =
    std::function<bool(std::uint8_t type, std::uint8_t index, std::uint16_t w_index, QByteArray &out)>;

// The extension units of a configuration descriptor, in descriptor order, node unknown and
// nothing probed. Empty for anything that is not a configuration descriptor.
QList<xu_unit_s> xu_units_of_configuration(const QByteArray &configuration);

// The text of a string descriptor: its UTF-16 code units after the 2-byte header, limited by
// both the bytes present and bLength, trimmed.
QString string_descriptor_text(const QByteArray &descriptor);

// The serial number named by the device descriptor's iSerialNumber; empty when unknown.
QString usb_serial_number(const usb_descriptor_reader &read);

// The extension units of configuration 0; empty when it cannot be read.
QList<xu_unit_s> usb_xu_units(const usb_descriptor_reader &read);

}  // namespace platform
