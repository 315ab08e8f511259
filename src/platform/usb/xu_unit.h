// One video-control extension unit of a camera, as its USB descriptor declares it and as the
// capture filter's topology answers for it.
#pragma once

#include <cstdint>

#include <guiddef.h>

#include <QByteArray>
#include <QList>

namespace platform {

// A selector that answered the basic-support probe.
struct xu_probe_s {
  std::uint8_t selector = 0;
  std::uint32_t access_mask = 0;  // bit 0 readable, bit 1 writable
  bool listed = false;            // also declared in the descriptor's control bitmap
};

struct xu_unit_s {
  GUID guid{};                          // guidExtensionCode
  std::uint8_t descriptor_unit_id = 0;  // bUnitID
  std::int32_t node_id = -1;            // node in the capture filter's topology; -1 unknown
  std::uint8_t num_controls = 0;        // bNumControls
  std::uint8_t num_input_pins = 0;      // bNrInPins
  std::uint8_t control_size = 0;        // bControlSize
  std::uint8_t extension_string = 0;    // iExtension; 0 when the descriptor ends before it
  QByteArray controls_bitmap;           // bmControls
  QByteArray listed_selectors;          // selectors 1..num_controls set in the bitmap
  QList<xu_probe_s> probed;

  // Low byte 1 when the selector can be read, high byte 1 when it can be written. A probe
  // answer wins; a selector that was only declared counts as readable and writable.
  std::uint16_t selector_support(int selector) const;
};

// Each selector i from 1 to num_controls whose bit i - 1 is set (bit 0 of byte 0 is selector
// 1), in rising order.
QByteArray listed_selectors_of(std::uint8_t num_controls, const QByteArray &controls_bitmap);

}  // namespace platform
