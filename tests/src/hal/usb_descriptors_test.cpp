// Reading the camera's serial number and extension units from its USB descriptors, and the
// hub request that fetches them.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "platform/usb/usb_descriptors.h"
#include "platform/usb/usb_hub_request.h"
#include "usb_descriptor_builder.h"

namespace {

using hal_test::bytes;
using hal_test::configuration;
using hal_test::extension_unit;
using hal_test::interface_descriptor;

const GUID vendor_guid = {0x9D1638E3, 0x1E6E, 0x71FB, {0x91, 0xED, 0xC4, 0xC0, 0xDF, 0x70, 0xFF, 0x37}};
const GUID other_guid = {0x0F3F95DC, 0x2632, 0x4C4E, {0x92, 0xC9, 0xA0, 0x47, 0x82, 0xF4, 0x3B, 0xC8}};

QByteArray video_control() { return interface_descriptor(0, 0x0E, 0x01); }

TEST(xu_units_of_configuration, reads_every_field_of_each_unit_in_descriptor_order) {
  const QByteArray config =
      configuration(video_control() + extension_unit(4, vendor_guid, 10, {2, 3}, bytes({0xFF, 0x03, 0x00}), 5) +
                    bytes({7, 0x24, 0x02, 1, 0, 0, 0}) +  // another class-specific descriptor
                    extension_unit(6, other_guid, 3, {4}, bytes({0x11})));

  const auto units = platform::xu_units_of_configuration(config);

  ASSERT_EQ(units.size(), 2);
  const platform::xu_unit_s &first = units[0];
  EXPECT_EQ(first.guid, vendor_guid);
  EXPECT_EQ(first.descriptor_unit_id, 4);
  EXPECT_EQ(first.node_id, -1);
  EXPECT_EQ(first.num_controls, 10);
  EXPECT_EQ(first.num_input_pins, 2);
  EXPECT_EQ(first.control_size, 3);
  EXPECT_EQ(first.controls_bitmap, bytes({0xFF, 0x03, 0x00}));
  EXPECT_EQ(first.extension_string, 5);
  EXPECT_EQ(first.listed_selectors, bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_TRUE(first.probed.isEmpty());

  const platform::xu_unit_s &second = units[1];
  EXPECT_EQ(second.guid, other_guid);
  EXPECT_EQ(second.descriptor_unit_id, 6);
  EXPECT_EQ(second.num_input_pins, 1);
  EXPECT_EQ(second.extension_string, 0) << "the descriptor ends before iExtension";
  // Bits 0 and 4 are set, but only selectors up to bNumControls are declared.
  EXPECT_EQ(second.listed_selectors, bytes({1}));
}

TEST(xu_units_of_configuration, malformed_unit_descriptors_are_skipped) {
  QByteArray too_short = extension_unit(1, other_guid, 1, {}, bytes({0x01}));
  too_short.chop(1);
  too_short[0] = char(23);
  // bControlSize 4 claims more bitmap than bLength holds.
  QByteArray bitmap_overrun = extension_unit(2, other_guid, 1, {}, bytes({0x01, 0, 0, 0}));
  bitmap_overrun[0] = char(bitmap_overrun.size() - 1);
  bitmap_overrun.chop(1);
  // bNrInPins 200 would put bControlSize past the descriptor.
  QByteArray pins_overrun = extension_unit(3, other_guid, 1, {}, bytes({0x01}), 0);
  pins_overrun[21] = char(200);

  const auto units =
      platform::xu_units_of_configuration(configuration(video_control() + too_short + bitmap_overrun + pins_overrun +
                                                        extension_unit(9, vendor_guid, 2, {}, bytes({0x03}), 0)));

  ASSERT_EQ(units.size(), 1);
  EXPECT_EQ(units[0].descriptor_unit_id, 9);
}

TEST(xu_units_of_configuration, walk_stops_at_a_broken_length_or_the_total_length) {
  const QByteArray unit_a = extension_unit(1, vendor_guid, 1, {}, bytes({1}), 0);
  const QByteArray unit_b = extension_unit(2, other_guid, 1, {}, bytes({1}), 0);

  const QByteArray zero_length = bytes({0, 0x24});
  EXPECT_EQ(platform::xu_units_of_configuration(configuration(video_control() + unit_a + zero_length + unit_b)).size(),
            1);

  // wTotalLength ends inside the second unit.
  const int total = 9 + video_control().size() + unit_a.size() + 10;
  EXPECT_EQ(platform::xu_units_of_configuration(configuration(video_control() + unit_a + unit_b, total)).size(), 1);

  // A reply cut short ends the walk the same way.
  QByteArray cut = configuration(video_control() + unit_a + unit_b);
  cut.chop(3);
  EXPECT_EQ(platform::xu_units_of_configuration(cut).size(), 1);
}

TEST(xu_units_of_configuration, only_configuration_descriptors_are_read) {
  QByteArray not_configuration = configuration(video_control() + extension_unit(1, vendor_guid, 1, {}, bytes({1})));
  not_configuration[1] = char(1);
  EXPECT_TRUE(platform::xu_units_of_configuration(not_configuration).isEmpty());
  EXPECT_TRUE(platform::xu_units_of_configuration(bytes({9, 2, 9, 0, 1, 1, 0, 0})).isEmpty());
  EXPECT_TRUE(platform::xu_units_of_configuration(QByteArray()).isEmpty());
}

// Harmless descriptors (endpoint type) that fill exactly `size` bytes, size >= 2.
QByteArray filler(int size) {
  QByteArray d;
  while (size > 0) {
    int chunk = size > 255 ? 255 : size;
    if (size - chunk == 1) chunk -= 2;  // never leave a single byte
    d += bytes({chunk, 0x05}) + QByteArray(chunk - 2, '\0');
    size -= chunk;
  }
  return d;
}

TEST(xu_units_of_configuration, only_the_first_8192_bytes_of_a_long_descriptor_are_scanned) {
  const QByteArray head = video_control() + extension_unit(1, vendor_guid, 1, {}, bytes({1}), 0);
  const QByteArray straddling = extension_unit(2, other_guid, 1, {}, bytes({1}), 0);
  const QByteArray body =
      head + filler(8192 - 10 - 9 - head.size()) + straddling + extension_unit(3, other_guid, 1, {}, bytes({1}), 0);
  const QByteArray whole = configuration(body);
  ASSERT_EQ(whole.indexOf(straddling), 8192 - 10);
  ASSERT_GT(whole.size(), 8192);

  // The hub request has room for 8192 bytes; that is all the reader can return.
  const auto units = platform::xu_units_of_configuration(whole.left(8192));

  ASSERT_EQ(units.size(), 1);
  EXPECT_EQ(units[0].descriptor_unit_id, 1);
  // The whole descriptor would have shown all three.
  EXPECT_EQ(platform::xu_units_of_configuration(whole).size(), 3);
}

TEST(xu_units_of_configuration, units_of_other_interfaces_are_not_the_cameras) {
  // A UAC2 feature unit of a four-channel microphone shares subtype 6 and is long enough to
  // pass for an extension unit.
  // Its bytes 21 and 22 happen to read as no input pin and a one-byte control bitmap.
  const QByteArray feature_unit = bytes({26, 0x24, 0x06, 2, 1}) + QByteArray(16, '\x0F') + bytes({0, 1, 0x0F, 0x0F, 0});
  const QByteArray config =
      configuration(extension_unit(1, vendor_guid, 1, {}, bytes({1}), 0) +  // before any interface
                    interface_descriptor(2, 0x01, 0x01) + feature_unit +    // audio control
                    video_control() + extension_unit(5, other_guid, 2, {}, bytes({3}), 0) +
                    interface_descriptor(1, 0x0E, 0x02) +  // video streaming
                    extension_unit(7, other_guid, 2, {}, bytes({3}), 0));

  const auto units = platform::xu_units_of_configuration(config);

  ASSERT_EQ(units.size(), 2);
  EXPECT_EQ(units[0].descriptor_unit_id, 1);
  EXPECT_EQ(units[1].descriptor_unit_id, 5);
}

// A USB device that answers descriptor requests from a table.
struct descriptor_table_s {
  std::map<std::tuple<int, int, int>, QByteArray> descriptors;
  std::vector<std::tuple<int, int, int>> requests;

  platform::usb_descriptor_reader reader() {
    return [this](std::uint8_t type, std::uint8_t index, std::uint16_t w_index, QByteArray &out) {
      requests.emplace_back(type, index, w_index);
      const auto it = descriptors.find({type, index, w_index});
      if (it == descriptors.end()) return false;
      out = it->second;
      return true;
    };
  }
};

QByteArray device_descriptor(int serial_index) {
  return bytes({18, 1, 0x00, 0x02, 0xEF, 0x02, 0x01, 64, 0x51, 0x7A, 0x17, 0xB7, 0x00, 0x01, 1, 2, serial_index, 1});
}

QByteArray string_descriptor(const QString &text, int declared = -1) {
  QByteArray d;
  d.append(char(declared >= 0 ? declared : 2 + 2 * text.size()));
  d.append(char(3));
  for (QChar c : text) hal_test::put16(d, c.unicode());
  return d;
}

TEST(usb_serial_number, read_from_the_string_that_the_device_descriptor_names) {
  descriptor_table_s device;
  device.descriptors[{1, 0, 0}] = device_descriptor(3);
  device.descriptors[{3, 3, 0x0409}] = string_descriptor(QStringLiteral("  VK2024-0042 "));

  EXPECT_EQ(platform::usb_serial_number(device.reader()), QStringLiteral("VK2024-0042"));
  EXPECT_EQ(device.requests.back(), std::make_tuple(3, 3, 0x0409));
}

TEST(usb_serial_number, string_length_is_the_smaller_of_bytes_present_and_blength) {
  descriptor_table_s device;
  device.descriptors[{1, 0, 0}] = device_descriptor(3);
  device.descriptors[{3, 3, 0x0409}] = string_descriptor(QStringLiteral("ABCDEFGH"), 2 + 2 * 4);
  EXPECT_EQ(platform::usb_serial_number(device.reader()), QStringLiteral("ABCD"));

  QByteArray cut = string_descriptor(QStringLiteral("ABCDEFGH"));
  cut.chop(5);  // 2 header bytes, then 5 whole code units and half of one
  device.descriptors[{3, 3, 0x0409}] = cut;
  EXPECT_EQ(platform::usb_serial_number(device.reader()), QStringLiteral("ABCDE"));

  device.descriptors[{3, 3, 0x0409}] = bytes({1, 3, 'A', 0});
  EXPECT_EQ(platform::usb_serial_number(device.reader()), QString());
}

TEST(usb_serial_number, empty_when_the_device_does_not_name_one) {
  descriptor_table_s no_serial;
  no_serial.descriptors[{1, 0, 0}] = device_descriptor(0);
  no_serial.descriptors[{3, 0, 0x0409}] = string_descriptor(QStringLiteral("languages?"));
  EXPECT_EQ(platform::usb_serial_number(no_serial.reader()), QString());
  EXPECT_EQ(no_serial.requests.size(), 1u) << "no string is asked for";

  descriptor_table_s short_descriptor;
  short_descriptor.descriptors[{1, 0, 0}] = device_descriptor(3).left(17);
  short_descriptor.descriptors[{3, 3, 0x0409}] = string_descriptor(QStringLiteral("X"));
  EXPECT_EQ(platform::usb_serial_number(short_descriptor.reader()), QString());

  descriptor_table_s no_string;
  no_string.descriptors[{1, 0, 0}] = device_descriptor(3);
  EXPECT_EQ(platform::usb_serial_number(no_string.reader()), QString());

  descriptor_table_s nothing;
  EXPECT_EQ(platform::usb_serial_number(nothing.reader()), QString());
  EXPECT_EQ(platform::usb_serial_number({}), QString());
}

TEST(usb_xu_units, reads_configuration_zero) {
  descriptor_table_s device;
  device.descriptors[{2, 0, 0}] = configuration(video_control() + extension_unit(4, vendor_guid, 2, {}, bytes({3}), 0));
  const auto units = platform::usb_xu_units(device.reader());
  ASSERT_EQ(units.size(), 1);
  EXPECT_EQ(units[0].guid, vendor_guid);

  descriptor_table_s unreadable;
  EXPECT_TRUE(platform::usb_xu_units(unreadable.reader()).isEmpty());
}

TEST(usb_hub_request, request_layout_for_a_string_descriptor) {
  const QByteArray request = platform::make_usb_descriptor_request(7, 3, 2, 0x0409);

  ASSERT_EQ(request.size(), 8204);
  EXPECT_EQ(request.left(12), bytes({7, 0, 0, 0, 0x80, 6, 2, 3, 0x09, 0x04, 0x00, 0x20}));
  EXPECT_EQ(request.mid(12), QByteArray(8192, '\0'));
  EXPECT_EQ(platform::ioctl_usb_get_descriptor_from_node_connection, 0x220410u);
}

TEST(usb_hub_request, answer_needs_at_least_two_descriptor_bytes) {
  QByteArray answer = platform::make_usb_descriptor_request(1, 1, 0, 0);
  answer.replace(12, 18, device_descriptor(3));
  QByteArray out = "untouched";

  EXPECT_FALSE(platform::usb_descriptor_from_reply(answer, 13, out));
  EXPECT_EQ(out, QByteArray("untouched"));
  EXPECT_FALSE(platform::usb_descriptor_from_reply(answer, 8205, out));

  ASSERT_TRUE(platform::usb_descriptor_from_reply(answer, 14, out));
  EXPECT_EQ(out, bytes({18, 1}));
  ASSERT_TRUE(platform::usb_descriptor_from_reply(answer, 12 + 18, out));
  EXPECT_EQ(out, device_descriptor(3));
}

}  // namespace
