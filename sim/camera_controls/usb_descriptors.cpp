#include "usb_descriptors.h"

#include <cstring>

namespace sim_camera {

namespace {

using bytes_t = std::vector<std::uint8_t>;

constexpr std::uint8_t cs_interface = 0x24;
constexpr std::uint16_t language_en_us = 0x0409;

void put16(bytes_t &out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void append(bytes_t &out, std::initializer_list<std::uint8_t> values) { out.insert(out.end(), values); }

bytes_t device_descriptor(const compat::devhost::camera_s &camera) {
  bytes_t out = {18, 1};
  put16(out, 0x0200);
  append(out, {0xEF, 0x02, 0x01, 64});  // composite device with interface associations
  put16(out, camera.vid);
  put16(out, camera.pid);
  put16(out, 0x0100);
  append(out, {1, 2, static_cast<std::uint8_t>(camera.serial.empty() ? 0 : 3), 1});
  return out;
}

bytes_t extension_unit(const compat::devhost::extension_unit_s &unit, std::uint8_t source) {
  const auto control_size = static_cast<std::uint8_t>(unit.controls.size());
  bytes_t out = {static_cast<std::uint8_t>(24 + 1 + control_size), cs_interface, 0x06,
                 static_cast<std::uint8_t>(unit.unit_id)};
  std::uint8_t guid[16];
  std::memcpy(guid, &unit.guid, sizeof guid);  // the descriptor carries the GUID's memory layout
  out.insert(out.end(), guid, guid + 16);
  append(out, {static_cast<std::uint8_t>(unit.num_controls), 1, source, control_size});
  out.insert(out.end(), unit.controls.begin(), unit.controls.end());
  out.push_back(0);  // iExtension
  return out;
}

bytes_t configuration_descriptor(const compat::devhost::camera_s &camera) {
  bytes_t units = {18, cs_interface, 0x02, 1, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0x0A, 0x0A, 0x00};
  append(units, {13, cs_interface, 0x05, 2, 1, 0, 0, 3, 0x5F, 0x17, 0x00, 0, 0});
  std::uint8_t source = 2;
  for (const auto &unit : camera.extension_units) {
    bytes_t xu = extension_unit(unit, source);
    units.insert(units.end(), xu.begin(), xu.end());
    source = static_cast<std::uint8_t>(unit.unit_id);
  }
  append(units, {9, cs_interface, 0x03, 0x7F, 0x01, 0x01, 0, source, 0});

  bytes_t body = {8, 0x0B, 0, 2, 0x0E, 0x03, 0x00, 2};    // interface association: video, 2 interfaces
  append(body, {9, 0x04, 0, 0, 0, 0x0E, 0x01, 0x00, 2});  // video control
  append(body, {13, cs_interface, 0x01});
  put16(body, 0x0110);
  put16(body, static_cast<std::uint16_t>(13 + units.size()));
  append(body, {0x00, 0x6C, 0xDC, 0x02, 1, 1});  // 48 MHz clock, one streaming interface
  body.insert(body.end(), units.begin(), units.end());
  append(body, {9, 0x04, 1, 0, 0, 0x0E, 0x02, 0x00, 0});  // video streaming

  bytes_t out = {9, 2};
  put16(out, static_cast<std::uint16_t>(9 + body.size()));
  append(out, {2, 1, 0, 0x80, 250});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Scenario texts are ASCII or UTF-8 within the basic plane.
bytes_t string_descriptor(const std::string &utf8) {
  bytes_t out = {0, 3};
  for (size_t i = 0; i < utf8.size() && out.size() < 254;) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::uint32_t code = length == 1 ? c : c & (0xFFu >> (length + 1));
    for (size_t k = 1; k < length && i + k < utf8.size(); ++k)
      code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    put16(out, static_cast<std::uint16_t>(code > 0xFFFF ? 0xFFFD : code));
    i += length;
  }
  out[0] = static_cast<std::uint8_t>(out.size());
  return out;
}

}  // namespace

std::optional<bytes_t> usb_descriptor(const compat::devhost::camera_s &camera, std::uint8_t type, std::uint8_t index,
                                      std::uint16_t language) {
  if (type == 1 && index == 0) return device_descriptor(camera);
  if (type == 2 && index == 0) return configuration_descriptor(camera);
  if (type != 3) return std::nullopt;
  if (index == 0) {
    bytes_t out = {4, 3};
    put16(out, language_en_us);
    return out;
  }
  if (language != language_en_us) return std::nullopt;
  if (index == 1) return string_descriptor("Velk");
  if (index == 2) return string_descriptor(camera.name);
  if (index == 3 && !camera.serial.empty()) return string_descriptor(camera.serial);
  return std::nullopt;
}

}  // namespace sim_camera
