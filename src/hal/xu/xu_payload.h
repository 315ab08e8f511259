// Shaping of a payload to the length of the extension-unit control that receives it. The
// camera takes exactly the control's length; the platform transport learns that length from
// the driver and calls this before it sends.
#pragma once

#include <cstdint>
#include <optional>

#include <QByteArray>

namespace hal::xu {

// Zero-extends shorter data to the control length and cuts longer data to it, with the warning
// "uvc_xu_controller: SetXUProperty truncating payload for ID <selector> from <size> to
// <length> bytes" on Qt's log. Without a known length the data is returned unchanged.
QByteArray fit_payload(std::uint8_t selector, const QByteArray &data, std::optional<std::uint32_t> control_length);

}  // namespace hal::xu
