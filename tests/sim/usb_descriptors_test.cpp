// A simulated camera's USB descriptors read as a host reads them: the device descriptor's ids and
// serial index, the serial string, and the extension units of the video-control interface; and
// the payload of the host's descriptor verb.
#include "camera_controls/usb_descriptors.h"
#include "devhost/scenario.h"

#include <compat/devhost.h>
#include <compat/guid_text.h>
#include <gtest/gtest.h>

#include <optional>

namespace {

// The descriptor as the bytes a hub request carries.
std::optional<std::string> usb_descriptor(const compat::devhost::camera_s &camera, uint8_t type, uint8_t index,
                                          uint16_t language) {
  // An empty result becomes nullopt, which the tests read as the camera stalling the request, so
  // an absent descriptor stays distinct from one that is present but empty.
  auto bytes = sim_camera::usb_descriptor(camera, type, index, language);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// The cast to unsigned char stops sign extension where char is signed: byte 0xFF reads as 255, not
// 4294967295. Because of at(), a descriptor that is too short throws instead of being read past
// its end.
unsigned byte_at(const std::string &data, size_t offset) { return static_cast<unsigned char>(data.at(offset)); }
unsigned word_at(const std::string &data, size_t offset) {
  // USB words are little-endian, and the shift binds tighter than the OR: bytes 09 04 give 0x09 |
  // 0x04 << 8 = 0x0409.
  return byte_at(data, offset) | byte_at(data, offset + 1) << 8;
}

std::u16string string_text(const std::string &descriptor) {
  std::u16string text;
  // Byte 0 is the descriptor's own length and byte 1 its type, so the UTF-16 text starts at 2. A
  // length of 8 yields the units at 2, 4 and 6; an odd last byte is dropped.
  for (size_t i = 2; i + 1 < byte_at(descriptor, 0); i += 2) text += static_cast<char16_t>(word_at(descriptor, i));
  return text;
}

struct unit_s {
  unsigned id;
  std::string guid;
  unsigned num_controls;
  std::string controls;
  unsigned source;
};

// Walks the configuration as a class driver does and collects the extension units.
std::vector<unit_s> extension_units(const std::string &configuration) {
  std::vector<unit_s> units;
  // The walk stops at the smaller of the bytes received and the total length the configuration
  // declares, so neither a short reply nor trailing bytes mislead it.
  size_t limit = std::min<size_t>(configuration.size(), word_at(configuration, 2));
  for (size_t at = 0; at + 2 <= limit;) {
    unsigned length = byte_at(configuration, at);
    // A length below 2 cannot hold its own length and type bytes, and 0 would keep the loop in
    // place forever. The units found so far are still returned.
    if (length < 2 || at + length > limit) break;
    // Type 0x24 with subtype 6 is an extension unit within the video-control interface; in a
    // streaming interface the same pair is an MJPEG format of 11 bytes. The minimum of 24 is a
    // unit without pins or control bytes, and it keeps the fixed-offset reads below inside the
    // descriptor.
    if (byte_at(configuration, at + 1) == 0x24 && byte_at(configuration, at + 2) == 6 && length >= 24) {
      unsigned pins = byte_at(configuration, at + 21);
      // The list of source pins starts at 22 and shifts whatever follows it. With 1 pin and 2
      // control bytes, the size is at 23, the bitmap at 24 and 25, and the string index at 26, so
      // the length is 27.
      unsigned size = byte_at(configuration, at + 22 + pins);
      EXPECT_EQ(length, 24 + pins + size);
      GUID guid;
      // Copied because the GUID can start at any byte offset, where reading it through a GUID
      // pointer could be misaligned.
      memcpy(&guid, configuration.data() + at + 4, sizeof guid);
      units.push_back({byte_at(configuration, at + 3), compat::guid_to_text(guid), byte_at(configuration, at + 20),
                       configuration.substr(at + 23 + pins, size), byte_at(configuration, at + 22)});
    }
    at += length;
  }
  return units;
}

devhost::scenario_s sample() {
  devhost::scenario_s scenario;
  std::string error;
  // EXPECT rather than ASSERT, since a fatal assertion returns without a value and does not
  // compile in a function that returns one.
  EXPECT_TRUE(devhost::load_scenario(DEVHOST_SAMPLE_SCENARIO, scenario, error)) << error;
  return scenario;
}

TEST(usb_descriptors, device_descriptor_and_serial_string_of_each_sample_camera) {
  // The loop's range refers to a data member of the temporary scenario, which keeps the whole
  // scenario alive until the loop ends.
  for (const auto &served : sample().cameras) {
    const auto &camera = served.device;
    auto device = usb_descriptor(camera, 1, 0, 0);
    ASSERT_TRUE(device);
    ASSERT_EQ(device->size(), 18u);
    EXPECT_EQ(word_at(*device, 8), camera.vid) << camera.name;
    EXPECT_EQ(word_at(*device, 10), camera.pid) << camera.name;
    unsigned serial_index = byte_at(*device, 16);
    // Index 0 means that there is no such string. Requesting it anyway would fetch string 0, the
    // table of languages, so the loop moves on to the next camera.
    if (camera.serial.empty()) {
      EXPECT_EQ(serial_index, 0u) << camera.name;
      continue;
    }
    auto serial = usb_descriptor(camera, 3, static_cast<uint8_t>(serial_index), 0x0409);
    ASSERT_TRUE(serial) << camera.name;
    // Each char widens to one UTF-16 unit, so this comparison suits ASCII text; a character of two
    // UTF-8 bytes would become two units.
    EXPECT_EQ(string_text(*serial), std::u16string(camera.serial.begin(), camera.serial.end()));
    auto product = usb_descriptor(camera, 3, static_cast<uint8_t>(byte_at(*device, 15)), 0x0409);
    ASSERT_TRUE(product);
    EXPECT_EQ(string_text(*product), std::u16string(camera.name.begin(), camera.name.end()));
  }
}

TEST(usb_descriptors, configuration_declares_the_scenario_extension_units_in_a_chain) {
  const auto scenario = sample();
  const auto &c614 = scenario.cameras[0].device;
  auto configuration = usb_descriptor(c614, 2, 0, 0);
  ASSERT_TRUE(configuration);
  EXPECT_EQ(byte_at(*configuration, 1), 2u);
  EXPECT_EQ(word_at(*configuration, 2), configuration->size());
  auto units = extension_units(*configuration);
  // Fatal on a mismatch, because the loop below indexes both lists with the same i.
  ASSERT_EQ(units.size(), c614.extension_units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    EXPECT_EQ(units[i].id, static_cast<unsigned>(c614.extension_units[i].unit_id));
    EXPECT_EQ(units[i].guid, compat::guid_to_text(c614.extension_units[i].guid));
    EXPECT_EQ(units[i].num_controls, static_cast<unsigned>(c614.extension_units[i].num_controls));
    EXPECT_EQ(units[i].controls,
              std::string(c614.extension_units[i].controls.begin(), c614.extension_units[i].controls.end()));
  }
  EXPECT_EQ(units[1].source, units[0].id);  // the second unit follows the first
  // The unknown camera declares none.
  EXPECT_TRUE(extension_units(*usb_descriptor(scenario.cameras[3].device, 2, 0, 0)).empty());
}

TEST(usb_descriptors, descriptors_the_camera_lacks_stall) {
  const auto scenario = sample();
  const auto &generic = scenario.cameras[3].device;  // no serial number
  struct case_s {
    uint8_t type, index;
    uint16_t language;
    bool present;
  };
  // Strings are looked up by index and language together: string 2 exists in 0x0409 but not in
  // 0x0804, while string 0 is requested with language 0. Type 4, an interface, exists only inside
  // the configuration and cannot be requested alone.
  const std::vector<case_s> cases = {{1, 0, 0, true},       {1, 1, 0, false},      {2, 0, 0, true},
                                     {2, 1, 0, false},      {3, 0, 0, true},       {3, 2, 0x0409, true},
                                     {3, 3, 0x0409, false}, {3, 2, 0x0804, false}, {4, 0, 0, false}};
  for (const case_s &c : cases)
    EXPECT_EQ(usb_descriptor(generic, c.type, c.index, c.language).has_value(), c.present)
        << int(c.type) << "/" << int(c.index) << "/" << c.language;
}

TEST(usb_descriptors, extension_units_follow_the_video_control_interface_header) {
  const auto scenario = sample();
  const auto &c614 = scenario.cameras[0].device;
  const auto described = usb_descriptor(c614, 2, 0, 0);
  ASSERT_TRUE(described);
  const std::string &configuration = *described;
  // Descriptor types in order: the interface carrying each class-specific descriptor must be the
  // video-control interface (class 0x0E, subclass 1), and the header (subtype 1) comes first.
  int interface_subclass = -1;
  bool header_seen = false;
  size_t units = 0;
  // Starts after the configuration descriptor itself, by that descriptor's own length.
  for (size_t at = byte_at(configuration, 0); at + 2 <= configuration.size(); at += byte_at(configuration, at)) {
    const unsigned type = byte_at(configuration, at + 1);
    // Offset 6 holds the interface's subclass, which applies to the descriptors after it until the
    // next interface. The initial -1 makes a class-specific descriptor ahead of any interface
    // fail.
    if (type == 4) interface_subclass = static_cast<int>(byte_at(configuration, at + 6));
    if (type != 0x24) continue;
    EXPECT_EQ(interface_subclass, 1) << "class-specific descriptor at " << at;
    const unsigned subtype = byte_at(configuration, at + 2);
    if (subtype == 1) {
      header_seen = true;
      // wTotalLength of the header covers itself and every unit and terminal after it.
      size_t end = at;
      while (end < configuration.size() && byte_at(configuration, end + 1) == 0x24) end += byte_at(configuration, end);
      // For example, a 13-byte header followed by one 27-byte unit must declare 40.
      EXPECT_EQ(word_at(configuration, at + 5), end - at);
    }
    if (subtype == 6) {
      EXPECT_TRUE(header_seen);
      ++units;
    }
  }
  EXPECT_EQ(units, c614.extension_units.size());
}

TEST(usb_descriptor_request, payload_is_type_index_and_language_and_nothing_else) {
  EXPECT_EQ(compat::devhost::usb_descriptor_request(3, 2, 0x0409), std::string("\x03\x02\x09\x04", 4));
  struct case_s {
    std::string payload;
    bool valid;
    uint8_t type, index;
    uint16_t language;
  };
  // The explicit lengths matter: built from the literal alone, a string would end at its first
  // zero byte. Index 255 shows that a high byte survives unsigned, and payloads of 3 and 5 bytes
  // fail on either side of the exact 4.
  const std::vector<case_s> cases = {{std::string("\x01\x00\x00\x00", 4), true, 1, 0, 0},
                                     {std::string("\x03\xff\x04\x08", 4), true, 3, 255, 0x0804},
                                     {std::string("\x01\x00\x00", 3), false, 0, 0, 0},
                                     {std::string("\x01\x00\x00\x00\x00", 5), false, 0, 0, 0},
                                     {"", false, 0, 0, 0}};
  for (const case_s &c : cases) {
    uint8_t type = 0, index = 0;
    uint16_t language = 0;
    ASSERT_EQ(compat::devhost::parse_usb_descriptor_request(c.payload, type, index, language), c.valid)
        << c.payload.size();
    // What the parser leaves in the outputs after a refusal is not checked.
    if (!c.valid) continue;
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(language, c.language);
  }
}

}  // namespace
