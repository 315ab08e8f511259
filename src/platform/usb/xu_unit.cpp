/*
 * Turns a unit's declared control bitmap into a list of selectors, and answers from probe results,
 * or failing those from that list, whether a selector can be read or written.
 */
#include "platform/usb/xu_unit.h"

namespace platform {

std::uint16_t xu_unit_s::selector_support(int selector) const {
  for (const xu_probe_s &probe : probed) {
    if (probe.selector == selector) {
      const std::uint16_t read = (probe.access_mask & 1u) ? 0x0001 : 0;
      const std::uint16_t write = (probe.access_mask & 2u) ? 0x0100 : 0;
      return read | write;
    }
  }
  // The list holds selectors as char, so the range check must come before the narrowing cast;
  // otherwise 257 would match selector 1.
  if (selector >= 1 && selector <= 255 && listed_selectors.contains(static_cast<char>(selector))) {
    return 0x0101;
  }
  return 0;
}

QByteArray listed_selectors_of(std::uint8_t num_controls, const QByteArray &controls_bitmap) {
  QByteArray selectors;
  for (int selector = 1; selector <= num_controls; ++selector) {
    const int bit = selector - 1;
    if (bit / 8 >= controls_bitmap.size()) break;
    // Selector 10 is bit 9, found as bit 1 of byte 1.
    if (static_cast<std::uint8_t>(controls_bitmap.at(bit / 8)) & (1u << (bit % 8))) {
      selectors.append(static_cast<char>(selector));
    }
  }
  return selectors;
}

}  // namespace platform
