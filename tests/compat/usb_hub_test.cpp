// USB hubs as devices: the descriptor request's checks and cuts, and the hubs of the device
// tree, which are served only while they are in the tree and answer through the device host.
#include <compat/device_nodes.h>
#include <compat/usb_hub.h>
#include <gtest/gtest.h>
#include <usbioctl.h>
#include <windows.h>

#include <cstring>
#include <map>
#include <tuple>
#include <vector>

namespace {

// A hub with one device on port 3 that has an 18-byte device descriptor and nothing else.
class one_device_hub final : public compat::usb_hub_file {
 protected:
  // Notes the request before deciding on it, so refused requests are recorded too. The answer
  // counts up from 0xA0 to 0xB1, which makes a shifted or wrongly cut copy visible; an empty
  // optional stands for a stalled request.
  std::optional<std::string> descriptor(std::uint32_t port, std::uint8_t type, std::uint8_t index,
                                        std::uint16_t language) override {
    asked.emplace_back(port, type, index, language);
    if (port != 3 || type != 1 || index != 0) return std::nullopt;
    std::string device(18, '\0');
    for (size_t i = 0; i < device.size(); ++i) device[i] = static_cast<char>(0xA0 + i);
    return device;
  }

 public:
  std::vector<std::tuple<std::uint32_t, std::uint8_t, std::uint8_t, std::uint16_t>> asked;
};

// Lays out the caller's buffer: a 12-byte header, made of the 4-byte port and the 8-byte setup
// packet, then room zero bytes for the descriptor. With a room of 4 the buffer is 16 bytes long.
std::vector<char> request_of(ULONG port, USHORT value, USHORT index, USHORT length, size_t room) {
  std::vector<char> buffer(12 + room, 0);
  USB_DESCRIPTOR_REQUEST request{};
  request.ConnectionIndex = port;
  request.SetupPacket.bmRequest = 0x80;
  request.SetupPacket.bRequest = 6;
  request.SetupPacket.wValue = value;
  request.SetupPacket.wIndex = index;
  request.SetupPacket.wLength = length;
  std::memcpy(buffer.data(), &request, 12);
  return buffer;
}

TEST(usb_hub_file, descriptor_requests_are_checked_cut_and_answered_after_the_header) {
  struct case_s {
    const char *what;
    DWORD code;
    ULONG port;
    // The high byte of value is the descriptor type and the low byte its index: 0x0100 asks for
    // type 1, index 0, which the test hub has, and 0x0200 for type 2, which it refuses.
    USHORT value, length;
    size_t room;    // bytes after the header in the caller's buffer
    DWORD in_size;  // 0: the whole buffer
    DWORD error;    // ERROR_SUCCESS: answered
    DWORD returned;
  };
  // The returned size counts the header as well, and the smallest limit decides the cut: 12 + 18 =
  // 30 for the whole descriptor, 12 + 8 = 20 when wLength is 8, and 12 + 4 = 16 when the buffer
  // has room for 4 more bytes. Failures return 0 bytes.
  const std::vector<case_s> cases = {
      {"whole descriptor", IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, 3, 0x0100, 8192, 8192, 0, ERROR_SUCCESS, 30},
      {"cut to wLength", IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, 3, 0x0100, 8, 8192, 0, ERROR_SUCCESS, 20},
      {"cut to the buffer", IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, 3, 0x0100, 8192, 4, 0, ERROR_SUCCESS, 16},
      {"stalled descriptor", IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, 3, 0x0200, 8192, 8192, 0, ERROR_GEN_FAILURE,
       0},
      {"empty port", IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, 4, 0x0100, 8192, 8192, 0, ERROR_GEN_FAILURE, 0},
      {"other control code", IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION + 4, 3, 0x0100, 8192, 8192, 0,
       ERROR_INVALID_FUNCTION, 0},
      {"request shorter than its header", IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, 3, 0x0100, 8192, 8192, 11,
       ERROR_INVALID_PARAMETER, 0},
  };
  for (const case_s &c : cases) {
    one_device_hub hub;
    std::vector<char> buffer = request_of(c.port, c.value, 0, c.length, c.room);
    // Input and output share one buffer, so a copy is needed to compare the header afterwards.
    const std::vector<char> sent = buffer;
    // Starts at a value no row expects, so a failing request must actively set it to 0.
    DWORD returned = 99;
    SetLastError(0);
    // An in_size of 11 is one byte less than the header, although the buffer behind it is full
    // size.
    const bool ok = hub.ioctl(c.code, buffer.data(), c.in_size ? c.in_size : static_cast<DWORD>(buffer.size()),
                              buffer.data(), static_cast<DWORD>(buffer.size()), &returned);
    EXPECT_EQ(ok, c.error == ERROR_SUCCESS) << c.what;
    EXPECT_EQ(returned, c.returned) << c.what;
    if (!ok) {
      EXPECT_EQ(GetLastError(), c.error) << c.what;
      continue;
    }
    EXPECT_EQ(std::memcmp(buffer.data(), sent.data(), 12), 0) << c.what;
    // The descriptor starts right behind the header: byte 12 is 0xA0, and in the row cut to 8
    // bytes the last one, byte 19, is 0xA7.
    for (DWORD i = 12; i < returned; ++i) EXPECT_EQ(static_cast<unsigned char>(buffer[i]), 0xA0 + (i - 12)) << c.what;
  }
  // The setup packet's fields reach the device: type and index from wValue, language from wIndex.
  one_device_hub hub;
  std::vector<char> buffer = request_of(7, 0x0302, 0x0409, 255, 255);
  DWORD returned = 0;
  // The hub has nothing on port 7 and refuses, but it has noted the request by then, so the result
  // is not looked at.
  hub.ioctl(IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, buffer.data(), static_cast<DWORD>(buffer.size()),
            buffer.data(), static_cast<DWORD>(buffer.size()), &returned);
  ASSERT_EQ(hub.asked.size(), 1u);
  // 0x0302 splits into type 3 and index 2.
  EXPECT_EQ(hub.asked[0], std::make_tuple(7u, std::uint8_t{3}, std::uint8_t{2}, std::uint16_t{0x0409}));
}

// The instance id saved below in lower case, with "#" in place of the backslashes, followed by the
// interface class.
const char *const hub_path = "\\\\?\\usb#root_hub30#5&77&0&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";

// Saves the hub and a device below it, tied to it by the parent id. The device is saved whether or
// not the hub is present.
void save_hub(bool present) {
  compat::device_node_s hub;
  hub.instance_id = "USB\\ROOT_HUB30\\5&77&0&0";
  hub.class_name = "USB";
  hub.present = present;
  hub.interfaces.push_back({GUID_DEVINTERFACE_USB_HUB, hub_path});
  ASSERT_TRUE(compat::save_device_node(hub));
  compat::device_node_s device;
  device.instance_id = "USB\\VID_1111&PID_2222\\S1";
  device.parent = hub.instance_id;
  device.class_name = "USB";
  // The hub port the device sits on.
  device.address = 1;
  ASSERT_TRUE(compat::save_device_node(device));
}

TEST(usb_hub_tree, hubs_of_the_device_tree_open_while_present_and_stall_without_a_device_host) {
  struct case_s {
    const char *what;
    const char *path;
    bool in_tree, present;
    DWORD error;  // of CreateFile
  };
  const std::vector<case_s> cases = {
      {"hub not in the tree", hub_path, false, false, ERROR_FILE_NOT_FOUND},
      {"hub known but not present", hub_path, true, false, ERROR_FILE_NOT_FOUND},
      {"present hub", hub_path, true, true, ERROR_SUCCESS},
      {"present hub in other letter case", "\\\\?\\USB#ROOT_HUB30#5&77&0&0#{F18A0E88-C30C-11D0-8815-00A0C906BED8}",
       true, true, ERROR_SUCCESS},
      {"a path of another interface class", "\\\\?\\usb#root_hub30#5&77&0&0#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
       true, true, ERROR_FILE_NOT_FOUND},
  };
  for (const case_s &c : cases) {
    // Nodes saved for one row are still there in the next, so each row starts by emptying the
    // tree.
    for (const auto &node : compat::load_device_nodes()) compat::remove_device_node(node.instance_id);
    if (c.in_tree) save_hub(c.present);
    // Clears what the previous row left, so that a stale error cannot satisfy the check below.
    SetLastError(0);
    HANDLE hub = CreateFileA(c.path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (c.error != ERROR_SUCCESS) {
      EXPECT_EQ(hub, INVALID_HANDLE_VALUE) << c.what;
      EXPECT_EQ(GetLastError(), c.error) << c.what;
      continue;
    }
    ASSERT_NE(hub, INVALID_HANDLE_VALUE) << c.what;
    // No device host runs: the device on port 1 cannot answer, port 2 has none.
    for (ULONG port : {1u, 2u}) {
      std::vector<char> buffer = request_of(port, 0x0100, 0, 8192, 8192);
      DWORD returned = 0;
      // The hub opens without a device host, but its requests fail. Both ports give the error that
      // a stalled descriptor gives in the test above.
      EXPECT_FALSE(DeviceIoControl(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, buffer.data(),
                                   static_cast<DWORD>(buffer.size()), buffer.data(), static_cast<DWORD>(buffer.size()),
                                   &returned, nullptr))
          << c.what;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE)) << c.what;
    }
    CloseHandle(hub);
  }
}

}  // namespace
