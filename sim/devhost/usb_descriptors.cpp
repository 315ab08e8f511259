#include "devhost/usb_descriptors.h"

#include <cstring>

namespace devhost {

namespace {

constexpr uint8_t cs_interface = 0x24;
constexpr uint8_t camera_terminal_id = 1;
constexpr uint8_t processing_unit_id = 2;
constexpr uint8_t output_terminal_id = 0x7F;
constexpr uint16_t language_en_us = 0x0409;

void put16(std::string &out, uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void put32(std::string &out, uint32_t value) {
  put16(out, static_cast<uint16_t>(value & 0xFFFF));
  put16(out, static_cast<uint16_t>(value >> 16));
}

std::string bytes(std::initializer_list<uint8_t> values) {
  std::string out;
  for (uint8_t value : values) out += static_cast<char>(value);
  return out;
}

std::string device_descriptor(const compat::devhost::camera_s &camera) {
  std::string out = bytes({18, usb_device_descriptor});
  put16(out, 0x0200);                      // bcdUSB
  out += bytes({0xEF, 0x02, 0x01, 64});    // composite device with interface associations
  put16(out, camera.vid);
  put16(out, camera.pid);
  put16(out, 0x0100);                      // bcdDevice
  out += bytes({1, 2, static_cast<uint8_t>(camera.serial.empty() ? 0 : 3), 1});
  return out;
}

std::string extension_unit(const compat::devhost::extension_unit_s &unit, uint8_t source) {
  std::string out = bytes({static_cast<uint8_t>(24 + 1 + unit.controls.size()), cs_interface, 0x06,
                           static_cast<uint8_t>(unit.unit_id)});
  char guid[16];
  memcpy(guid, &unit.guid, sizeof guid);  // GUID memory layout, as the descriptor carries it
  out.append(guid, sizeof guid);
  out += bytes({static_cast<uint8_t>(unit.num_controls), 1, source, static_cast<uint8_t>(unit.controls.size())});
  for (uint8_t control : unit.controls) out += static_cast<char>(control);
  out += static_cast<char>(0);  // iExtension
  return out;
}

std::string configuration_descriptor(const compat::devhost::camera_s &camera) {
  // Video-control interface: terminal and units chained in signal order.
  std::string units;
  units += bytes({18, cs_interface, 0x02, camera_terminal_id, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0x0A, 0x0A, 0x00});
  units += bytes({13, cs_interface, 0x05, processing_unit_id, camera_terminal_id, 0, 0, 3, 0x5F, 0x17, 0x00, 0, 0});
  uint8_t source = processing_unit_id;
  for (const auto &unit : camera.extension_units) {
    units += extension_unit(unit, source);
    source = static_cast<uint8_t>(unit.unit_id);
  }
  units += bytes({9, cs_interface, 0x03, output_terminal_id, 0x01, 0x01, 0, source, 0});

  std::string header = bytes({13, cs_interface, 0x01});
  put16(header, 0x0110);  // UVC 1.1
  put16(header, static_cast<uint16_t>(13 + units.size()));
  put32(header, 48000000);
  header += bytes({1, 1});

  std::string body;
  body += bytes({8, 0x0B, 0, 2, 0x0E, 0x03, 0x00, 2});       // association: video, 2 interfaces
  body += bytes({9, 0x04, 0, 0, 0, 0x0E, 0x01, 0x00, 2});    // video control
  body += header + units;
  body += bytes({9, 0x04, 1, 0, 0, 0x0E, 0x02, 0x00, 0});    // video streaming, alternate 0

  std::string out = bytes({9, usb_configuration_descriptor});
  put16(out, static_cast<uint16_t>(9 + body.size()));
  out += bytes({2, 1, 0, 0x80, 250});  // 2 interfaces, configuration 1, bus powered, 500 mA
  return out + body;
}

std::string string_descriptor(const std::string &utf8) {
  std::string out = bytes({0, usb_string_descriptor});
  // The texts of the scenario are ASCII or UTF-8; code points above U+FFFF do not occur in them.
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t code = c;
    size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (length > 1) code = c & (0xFF >> (length + 1));
    for (size_t k = 1; k < length && i + k < utf8.size(); ++k)
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    put16(out, static_cast<uint16_t>(code > 0xFFFF ? 0xFFFD : code));
    i += length;
    if (out.size() >= 254) break;
  }
  out[0] = static_cast<char>(out.size());
  return out;
}

}  // namespace

std::optional<std::string> usb_descriptor(const compat::devhost::camera_s &camera, uint8_t type, uint8_t index,
                                          uint16_t language) {
  switch (type) {
    case usb_device_descriptor:
      if (index == 0) return device_descriptor(camera);
      return std::nullopt;
    case usb_configuration_descriptor:
      if (index == 0) return configuration_descriptor(camera);
      return std::nullopt;
    case usb_string_descriptor:
      if (index == 0) {
        std::string out = bytes({4, usb_string_descriptor});
        put16(out, language_en_us);
        return out;
      }
      if (language != language_en_us) return std::nullopt;
      if (index == 1) return string_descriptor("Velk");
      if (index == 2) return string_descriptor(camera.name);
      if (index == 3 && !camera.serial.empty()) return string_descriptor(camera.serial);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::string usb_descriptor_request(uint8_t type, uint8_t index, uint16_t language) {
  std::string out = bytes({type, index});
  put16(out, language);
  return out;
}

bool parse_usb_descriptor_request(const std::string &payload, uint8_t &type, uint8_t &index, uint16_t &language) {
  if (payload.size() != 4) return false;
  type = static_cast<uint8_t>(payload[0]);
  index = static_cast<uint8_t>(payload[1]);
  language = static_cast<uint16_t>(static_cast<uint8_t>(payload[2]) | (static_cast<uint8_t>(payload[3]) << 8));
  return true;
}

}  // namespace devhost
