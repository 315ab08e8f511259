// The device host as a process: its command line, its published devices, the device-change
// notices its plugging sends to windows of other processes, the cameras' device nodes and hub,
// and how it ends.
#include "devhost/host_process.h"

#include <cfgmgr32.h>
#include <child_process.h>
#include <time_scale.h>
#include <compat/compat.h>
#include <compat/devhost.h>
#include <compat/device_nodes.h>
#include <compat/driver_store.h>
#include <dbt.h>
#include <gtest/gtest.h>
#include <usbioctl.h>
#include <windows.h>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Every character is ASCII and in lower case. The notice test widens it byte by byte and compares
// exactly, and the plug-number test matches it against published paths, so both depend on this
// spelling.
const std::string b717_path =
    "\\\\?\\usb#vid_7a51&pid_b717&mi_00#7&11d3e5a7&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";

// Each test runs against a host process of its own, started from the sample scenario. The tests
// change it through command-line runs and then check the result from outside: in the published
// state, in replies to requests, in window messages or in the device nodes.
class devhost_process : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A fatal failure here keeps the test body from running, so no test goes on without a host.
    ASSERT_TRUE(host_.start(test_support::program_folder(), DEVHOST_SAMPLE_SCENARIO, error)) << error;
  }

  // Returns the exit code of one run of the host's program. The cases below expect 0 for a request
  // carried out, 1 for one refused and 2 for an unknown option. Leave output null when the code
  // alone matters.
  int command(const std::vector<std::string> &args, std::string *output = nullptr) {
    return devhost::run_devhost(test_support::program_folder(), args, output);
  }

  // Reads the published state, not a reply to a command. A missing state gives the same empty list
  // as a state without cameras, so tests that must tell the two apart call read_state themselves.
  std::vector<std::string> camera_names() {
    std::vector<std::string> names;
    auto state = compat::devhost::read_state();
    if (state)
      for (const auto &camera : state->cameras) names.push_back(camera.name);
    return names;
  }

  // googletest builds a new fixture object for each test, so a camera unplugged in one test does
  // not stay unplugged for the next.
  devhost::host_process host_;
};

TEST_F(devhost_process, command_line_plugs_and_unplugs_and_reports_failures) {
  using names = std::vector<std::string>;
  EXPECT_EQ(camera_names(), (names{"VelkCam C614", "VelkCam B717", "VelkCam D473", "USB2.0 HD UVC WebCam"}));

  // cameras_after is the complete list in order, so a step also fails if it disturbs a camera it
  // did not name.
  struct step_s {
    std::vector<std::string> args;
    int exit_code;
    names cameras_after;
  };
  // The steps build on one another and must stay in this order. The second unplug is refused
  // because the first took the camera away, and the last plug because the camera is back. The
  // returning camera takes its old second place instead of going to the end.
  const std::vector<step_s> steps = {
      {{"--unplug", "VelkCam B717"}, 0, {"VelkCam C614", "VelkCam D473", "USB2.0 HD UVC WebCam"}},
      {{"--unplug", "VelkCam B717"}, 1, {"VelkCam C614", "VelkCam D473", "USB2.0 HD UVC WebCam"}},
      {{"--plug", "No Such Camera"}, 1, {"VelkCam C614", "VelkCam D473", "USB2.0 HD UVC WebCam"}},
      // a device path names the device as well as its name, in any letter case
      {{"--plug",
        "\\\\?\\USB#VID_7A51&PID_B717&MI_00#7&11D3E5A7&0&0000#{65E8773D-8F56-11D0-A3B9-00A0C9223196}"
        "\\GLOBAL"},
       0,
       {"VelkCam C614", "VelkCam B717", "VelkCam D473", "USB2.0 HD UVC WebCam"}},
      {{"--plug", "VelkCam B717"}, 1, {"VelkCam C614", "VelkCam B717", "VelkCam D473", "USB2.0 HD UVC WebCam"}},
      {{"--bogus"}, 2, {"VelkCam C614", "VelkCam B717", "VelkCam D473", "USB2.0 HD UVC WebCam"}},
  };
  for (const step_s &step : steps) {
    // "--bogus" stands alone, so the message looks at the size before it reads a second argument.
    EXPECT_EQ(command(step.args), step.exit_code) << step.args[0] << " " << (step.args.size() > 1 ? step.args[1] : "");
    EXPECT_EQ(camera_names(), step.cameras_after) << step.args[0];
  }

  std::string listed;
  // The listing is in the format of the published state, so parse_state can read it. The pid check
  // ties the answer to the host this test started.
  ASSERT_EQ(command({"--list"}, &listed), 0);
  auto state = compat::devhost::parse_state(listed);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->cameras.size(), 4u);
  EXPECT_EQ(state->host_pid, host_.pid());
}

TEST_F(devhost_process, unplugging_sends_one_notice_to_every_registered_window_after_the_state_changed) {
  // A window procedure is a plain function pointer, so the lambda cannot capture anything and its
  // records have to be static. They are cleared because statics would carry over when the test is
  // repeated in one process.
  static std::vector<std::pair<WPARAM, std::u16string>> heard;
  static std::vector<size_t> cameras_seen;
  heard.clear();
  cameras_seen.clear();
  WNDCLASSW wc{};
  wc.lpszClassName = u"DevhostTestListener";
  wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (message != WM_DEVICECHANGE) return DefWindowProcW(hwnd, message, wparam, lparam);
    // The record is read while its message is being handled, and the name is copied into a string
    // of its own for the checks that come later.
    auto *record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W *>(lparam);
    heard.emplace_back(wparam, record->dbcc_name);
    // Reading the state inside the handler records what a listener sees at the moment of the
    // notice. Were the unplug notice sent before the new state was published, this would count 4
    // cameras instead of 3.
    auto state = compat::devhost::read_state();
    cameras_seen.push_back(state ? state->cameras.size() : 0);
    return TRUE;
  };
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, wc.lpszClassName, u"listener", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(window);
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  // The class guid can stay zero, because the flag for all interface classes makes the
  // registration ignore it. One registration thus hears both the camera and the microphone.
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  HDEVNOTIFY notice =
      RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
  ASSERT_TRUE(notice);

  // Messages are handled when this thread dispatches them, so the wait has to pump. The count is a
  // running total, since heard is not cleared between steps. After it is reached, a further 100 ms
  // and a last drain let a duplicate notice show up in the size check. If the 5 seconds run out,
  // the function just returns and that same check reports the missing notice.
  auto pump_until = [](size_t count) {
    MSG msg;
    for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      if (heard.size() >= count) break;
      std::this_thread::sleep_for(2ms);
    }
    // anything more would arrive by now
    std::this_thread::sleep_for(100ms);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  };

  ASSERT_EQ(command({"--unplug", "VelkCam B717"}), 0);
  pump_until(1);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].first, static_cast<WPARAM>(DBT_DEVICEREMOVECOMPLETE));
  // Building the wide string from the narrow iterators turns each byte into one UTF-16 unit, which
  // is right for ASCII text.
  EXPECT_EQ(heard[0].second, std::u16string(b717_path.begin(), b717_path.end()));
  EXPECT_EQ(cameras_seen[0], 3u);

  ASSERT_EQ(command({"--plug", "VelkCam B717"}), 0);
  pump_until(2);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[1].first, static_cast<WPARAM>(DBT_DEVICEARRIVAL));
  // The arrival carries the same path as the removal, so a listener can match the two.
  EXPECT_EQ(heard[1].second, heard[0].second);
  EXPECT_EQ(cameras_seen[1], 4u);

  // A microphone is a device of its own with its own interface.
  ASSERT_EQ(command({"--unplug", "Microphone (VelkCam D473)"}), 0);
  pump_until(3);
  ASSERT_EQ(heard.size(), 3u);
  // The interface class at the end of the path is what marks this as a microphone. The check looks
  // for that guid and leaves the rest of the path open.
  EXPECT_NE(heard[2].second.find(u"{2eef81be-33fa-4800-9670-1cd474972c3f}"), std::u16string::npos);

  UnregisterDeviceNotification(notice);
  DestroyWindow(window);
}

TEST_F(devhost_process, usb_descriptors_are_answered_for_plugged_cameras_only) {
  // Type 1, index 0 and language 0 ask for the USB device descriptor, which is 18 bytes long.
  std::string request = compat::devhost::usb_descriptor_request(1, 0, 0);
  struct case_s {
    std::string target;
    std::string payload;
    uint32_t status;
  };
  // The first case names the camera by its path, the next two by its name. String 9 does not exist
  // on the camera, so that request fails like a stalled transfer, while the one-byte payload is
  // refused as malformed.
  const std::vector<case_s> cases = {
      {b717_path, request, ERROR_SUCCESS},
      {"VelkCam B717", compat::devhost::usb_descriptor_request(3, 9, 0x0409), ERROR_GEN_FAILURE},
      {"VelkCam B717", "\x01", ERROR_INVALID_PARAMETER},
      {"No Such Camera", request, ERROR_FILE_NOT_FOUND},
  };
  for (const case_s &c : cases) {
    compat::devhost::reply_s reply;
    // A true result means that the host answered. Whether it granted the request is in
    // reply.status, so a refusal still passes this line.
    ASSERT_TRUE(compat::devhost::request("usb.descriptor", c.target, c.payload, reply)) << c.target;
    EXPECT_EQ(reply.status, c.status) << c.target;
    if (c.status == ERROR_SUCCESS) {
      ASSERT_EQ(reply.payload.size(), 18u);
      // Bytes 10 and 11 hold the product id, low byte first: 0x17 | 0xB7 << 8 gives 0xB717.
      // Without the casts a signed char 0xB7 would be extended to a negative number and spoil the
      // result.
      EXPECT_EQ(static_cast<unsigned char>(reply.payload[10]) | static_cast<unsigned char>(reply.payload[11]) << 8,
                0xB717);
    }
  }
  ASSERT_EQ(command({"--unplug", "VelkCam B717"}), 0);
  compat::devhost::reply_s reply;
  ASSERT_TRUE(compat::devhost::request("usb.descriptor", "VelkCam B717", request, reply));
  // An unplugged camera is still known to the host, so its error differs from the one for a name
  // that the scenario does not have.
  EXPECT_EQ(reply.status, static_cast<uint32_t>(ERROR_DEVICE_NOT_CONNECTED));
  // An unknown verb gets a reply with an error status, so the caller is not left without an
  // answer.
  ASSERT_TRUE(compat::devhost::request("no.such.verb", "", "", reply));
  EXPECT_EQ(reply.status, static_cast<uint32_t>(ERROR_INVALID_FUNCTION));
}

// The hub that the sample cameras hang on, in scenario order from port 1.
const char *const hub_path = "\\\\?\\usb#root_hub30#4&1a2b3c4d&0&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
// The last part is the camera's serial number, the same text that the hub test below reads from
// port 2 as a string descriptor.
const char *const b717_device_id = "USB\\VID_7A51&PID_B717\\B717A2411000042";

// The normal locate flag finds devices that are present now, so the result turns false once the
// camera is unplugged. The id is widened into a local string because the call takes a pointer to
// writable text.
bool node_located(const std::string &instance_id) {
  DEVINST node = 0;
  std::u16string id(instance_id.begin(), instance_id.end());
  return CM_Locate_DevNodeW(&node, id.data(), CM_LOCATE_DEVNODE_NORMAL) == CR_SUCCESS;
}

// The hub's descriptor request from this process: the bytes after the request header, or the
// error code of a failed request.
struct hub_answer_s {
  // Holds the error of a failed open as well as that of a failed request. The data stays empty in
  // both cases.
  DWORD error = ERROR_SUCCESS;
  std::string data;
};

// The length goes into the request alone; the buffer keeps its full size. An answer cut to 8 bytes
// therefore shows that the requested length was honoured, not that the buffer was short.
hub_answer_s ask_hub(ULONG port, uint8_t type, uint8_t index, uint16_t language, USHORT length = 8192) {
  hub_answer_s answer;
  HANDLE hub =
      CreateFileA(hub_path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hub == INVALID_HANDLE_VALUE) {
    answer.error = GetLastError();
    return answer;
  }
  // The header takes 12 bytes, 4 for the port number and 8 for the setup packet, and the
  // descriptor follows it. One buffer serves for both input and output.
  std::vector<char> buffer(12 + 8192, 0);
  USB_DESCRIPTOR_REQUEST request{};
  request.ConnectionIndex = port;
  // 0x80 marks a standard request that reads from the device, and 6 is GET_DESCRIPTOR. wValue
  // carries the type in its high byte and the index in its low byte, so string 9 becomes 0x0309.
  request.SetupPacket.bmRequest = 0x80;
  request.SetupPacket.bRequest = 6;
  request.SetupPacket.wValue = static_cast<USHORT>(type << 8 | index);
  request.SetupPacket.wIndex = language;
  request.SetupPacket.wLength = length;
  memcpy(buffer.data(), &request, 12);
  DWORD returned = 0;
  if (!DeviceIoControl(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, buffer.data(),
                       static_cast<DWORD>(buffer.size()), buffer.data(), static_cast<DWORD>(buffer.size()), &returned,
                       nullptr)) {
    // The error is taken before the handle is closed, since a later call may overwrite it.
    answer.error = GetLastError();
  } else {
    EXPECT_EQ(memcmp(buffer.data(), &request, 12), 0) << "the request header comes back unchanged";
    // The returned count includes the header: an 18-byte device descriptor comes back as 30 bytes,
    // of which the last 18 are kept.
    answer.data.assign(buffer.data() + 12, returned - 12);
  }
  CloseHandle(hub);
  return answer;
}

// Reads a little-endian 16-bit value. at() throws on an answer that is too short, which fails the
// test instead of reading past the end.
unsigned word_of(const std::string &data, size_t at) {
  return static_cast<unsigned char>(data.at(at)) | static_cast<unsigned char>(data.at(at + 1)) << 8;
}

// Skips the length and type bytes, then narrows each UTF-16 unit to one char, which suits ASCII
// serials. A 15-character serial, such as the one on port 1, comes from a 32-byte descriptor.
std::string text_of(const std::string &string_descriptor) {
  std::string text;
  for (size_t i = 2; i + 1 < string_descriptor.size(); i += 2) text += static_cast<char>(word_of(string_descriptor, i));
  return text;
}

TEST_F(devhost_process, another_process_reads_each_cameras_descriptors_through_its_hub_port) {
  struct case_s {
    ULONG port;
    unsigned pid;
    std::string serial;  // empty: the device names no serial string
  };
  const std::vector<case_s> cases = {
      {1, 0xC614, "C614A2410000173"}, {2, 0xB717, "B717A2411000042"}, {3, 0xD473, "D473A2412000008"}, {4, 0x58B0, ""}};
  for (const case_s &c : cases) {
    // The device descriptor has to come first, because its byte 16 holds the index of the serial
    // string requested further down.
    hub_answer_s device = ask_hub(c.port, 1, 0, 0);
    ASSERT_EQ(device.error, static_cast<DWORD>(ERROR_SUCCESS)) << c.port;
    ASSERT_EQ(device.data.size(), 18u);
    EXPECT_EQ(word_of(device.data, 10), c.pid) << c.port;
    const auto serial_index = static_cast<uint8_t>(device.data[16]);
    if (c.serial.empty()) {
      EXPECT_EQ(serial_index, 0) << c.port;
      // Index 0 means that there is no serial string. Asking for string 0 would return the list of
      // languages instead.
      continue;
    }
    hub_answer_s serial = ask_hub(c.port, 3, serial_index, 0x0409);
    ASSERT_EQ(serial.error, static_cast<DWORD>(ERROR_SUCCESS)) << c.port;
    EXPECT_EQ(text_of(serial.data), c.serial);
  }
  // Cut to the request's length; descriptors and ports without a device stall.
  EXPECT_EQ(ask_hub(2, 1, 0, 0, 8).data.size(), 8u);
  EXPECT_EQ(ask_hub(2, 3, 9, 0x0409).error, static_cast<DWORD>(ERROR_GEN_FAILURE));
  // The four cameras take ports 1 to 4, so nothing hangs on port 5. Port 0 fails too, as hub ports
  // count from 1.
  EXPECT_EQ(ask_hub(5, 1, 0, 0).error, static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_EQ(ask_hub(0, 1, 0, 0).error, static_cast<DWORD>(ERROR_GEN_FAILURE));
}

TEST_F(devhost_process, device_nodes_and_hub_ports_follow_plugging_and_go_with_the_host) {
  EXPECT_TRUE(node_located(b717_device_id));
  compat::device_node_s node;
  ASSERT_TRUE(compat::load_device_node(b717_device_id, node));
  // The node's address is the hub port, the same 2 that ask_hub uses for this camera below.
  EXPECT_EQ(node.address, 2u);

  ASSERT_EQ(command({"--unplug", "VelkCam B717"}), 0);
  EXPECT_FALSE(node_located(b717_device_id));
  // The hub itself still opens and the empty port fails the request. Once the host has gone, the
  // open fails instead, as the end of this test shows.
  EXPECT_EQ(ask_hub(2, 1, 0, 0).error, static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_EQ(ask_hub(1, 1, 0, 0).error, static_cast<DWORD>(ERROR_SUCCESS)) << "the other cameras stay";

  ASSERT_EQ(command({"--plug", "VelkCam B717"}), 0);
  EXPECT_TRUE(node_located(b717_device_id));
  hub_answer_s device = ask_hub(2, 1, 0, 0);
  ASSERT_EQ(device.error, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(word_of(device.data, 10), 0xB717u);

  ASSERT_EQ(command({"--stop"}), 0);
  // Waiting for the process to end comes before the checks that follow, so they look at what is
  // left after the host has finished.
  EXPECT_EQ(host_.wait(5000), 0);
  EXPECT_TRUE(compat::load_device_nodes().empty());
  HANDLE hub = CreateFileA(hub_path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(hub, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// A camera that goes away and comes back is a new device: its published plug number changes
// with every plug, while the other cameras keep theirs.
TEST_F(devhost_process, every_plug_of_a_camera_gets_a_new_number) {
  // Gives no value both when there is no state and when the camera is not in it. The path is
  // compared exactly, letter case included.
  auto plug_of = [](const std::string &path) -> std::optional<uint64_t> {
    auto state = compat::devhost::read_state();
    if (!state) return std::nullopt;
    for (const auto &camera : state->cameras)
      if (camera.path == path) return camera.plug;
    return std::nullopt;
  };
  const std::string c614_path =
      "\\\\?\\usb#vid_7a51&pid_c614&mi_00#7&2f6a1c0d&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
  const auto first = plug_of(b717_path);
  const auto other = plug_of(c614_path);
  ASSERT_TRUE(first && other);
  EXPECT_NE(*first, *other);
  std::vector<uint64_t> seen{*first};
  // Each new number is compared with every earlier one, not just the last. With two rounds this
  // also catches a host that switches back and forth between two numbers.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(command({"--unplug", b717_path}), 0);
    EXPECT_FALSE(plug_of(b717_path));
    ASSERT_EQ(command({"--plug", b717_path}), 0);
    const auto again = plug_of(b717_path);
    ASSERT_TRUE(again);
    for (uint64_t earlier : seen) EXPECT_NE(*again, earlier);
    seen.push_back(*again);
  }
  // Both sides are optionals and other is known to hold a value, so this also fails if the second
  // camera has vanished.
  EXPECT_EQ(plug_of(c614_path), other);
}

// The host binds drivers as the plug-and-play manager does: a burn-mode device that arrives while
// no package lists it stays without a driver; once the shipped Ruvel package is staged, the next
// one to arrive is bound to it, and the machine's driver key says so.
TEST_F(devhost_process, an_arriving_burn_mode_device_is_bound_to_the_staged_ruvel_package) {
  // The reply's payload is the interface path of the new device, and the node is found by
  // searching every node's interfaces for it. A lambda that returns a value cannot use the fatal
  // assertions, so a miss is recorded and an empty node returned.
  const auto plug = [](const std::string &unit) {
    compat::devhost::reply_s reply;
    EXPECT_TRUE(compat::devhost::request("burn.plug", unit, "", reply) && reply.status == 0) << unit;
    for (const compat::device_node_s &node : compat::load_device_nodes())
      for (const compat::device_interface_s &item : node.interfaces)
        if (item.path == reply.payload) return node;
    ADD_FAILURE() << "no device node for " << reply.payload;
    return compat::device_node_s{};
  };
  const std::string class_key = "SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";
  // A missing key gives a marker text, while a key without the value gives an empty string, so the
  // two cases stay apart in the checks.
  const auto driver_value = [&](const char *name) {
    char value[256] = {};
    // One byte is held back so that the zeroed buffer always ends the text, even if the stored
    // value has no terminator.
    DWORD size = sizeof value - 1;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (class_key + "\\0000").c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
      return std::string("<no driver key>");
    RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE *>(value), &size);
    RegCloseKey(key);
    return std::string(value);
  };

  // This device has to arrive before the package is staged, or there would be no unbound case to
  // look at.
  const compat::device_node_s before = plug("before");
  EXPECT_EQ(before.hardware_ids.back(), "USB\\VID_6C1D&PID_2018");
  EXPECT_EQ(before.driver, "");
  EXPECT_EQ(driver_value("MatchingDeviceId"), "<no driver key>");

  std::string published;
  ASSERT_EQ(
      compat::add_driver_package(test_support::program_folder() + "/Tool/usb-driver/win10-x64/Ruvel.inf", published),
      static_cast<DWORD>(ERROR_SUCCESS));
  // A second unit is plugged because the binding is made on arrival. The driver key that was
  // missing before now exists as instance 0000.
  const compat::device_node_s after = plug("after");
  EXPECT_EQ(after.driver, "{36FC9E60-C465-11CF-8056-444553540000}\\0000");
  EXPECT_EQ(after.service, "Ruvel");
  // The matching id is the last hardware id checked above, written here in lower case.
  EXPECT_EQ(driver_value("MatchingDeviceId"), "usb\\vid_6c1d&pid_2018");
  EXPECT_EQ(driver_value("InfPath"), published);
}

TEST_F(devhost_process, stop_request_ends_the_host_and_withdraws_its_devices) {
  // Shows that a state existed, so that its absence after the stop means something.
  EXPECT_TRUE(compat::devhost::read_state());
  EXPECT_EQ(command({"--stop"}), 0);
  EXPECT_EQ(host_.wait(5000), 0);
  EXPECT_FALSE(compat::devhost::read_state());
  struct stat info {};
  // The socket file must be gone as well, not just unused. With no host to ask, the listing then
  // fails with 1.
  EXPECT_NE(stat(compat::devhost::socket_path().c_str(), &info), 0);
  EXPECT_EQ(command({"--list"}), 1);
}

TEST(devhost_process_root, host_ends_when_its_root_is_removed) {
  std::string root = std::string(getenv("COMPAT_ROOT")) + "/machine";
  std::filesystem::create_directories(root);
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  std::string outer = getenv("COMPAT_ROOT");
  setenv("COMPAT_ROOT", root.c_str(), 1);
  devhost::host_process host;
  std::string error;
  bool started = host.start(test_support::program_folder(), DEVHOST_SAMPLE_SCENARIO, error);
  // The host already has its environment by now. Restoring the variable before the assertion keeps
  // a failed start from leaving the wrong root to later tests.
  setenv("COMPAT_ROOT", outer.c_str(), 1);
  ASSERT_TRUE(started) << error;
  // No stop command is sent: the vanished folder is the host's one signal to end, and it must
  // still exit with 0.
  std::filesystem::remove_all(root);
  EXPECT_EQ(host.wait(5000), 0);
}

// Starts a host, hands its pid over and ends at once, as a test that crashes would: nothing stops
// the host.
CHILD_ROLE(start_host_and_vanish) {
  devhost::host_process host;
  std::string error;
  if (!host.start(test_support::program_folder(), DEVHOST_SAMPLE_SCENARIO, error)) return 1;
  // The temporary stream is destroyed at the end of this statement, which writes the pid to the
  // file. That has to happen before _exit, which flushes nothing.
  std::ofstream(args.at(0)) << host.pid();
  // Leaves without running destructors, so the host object gets no chance to clean up.
  _exit(0);
}

TEST(devhost_process_parent, host_ends_when_the_process_that_started_it_ends) {
  // The host left behind comes to this process, so that its end can be waited for.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::string pid_file = std::string(getenv("COMPAT_ROOT")) + "/host.pid";
  EXPECT_EQ(test_support::run_child("start_host_and_vanish", {pid_file}), 0);
  // Stays -1 if the file is missing or empty, and the check below keeps such a value from being
  // waited for as a pid.
  pid_t host = -1;
  std::ifstream(pid_file) >> host;
  // A plain branch instead of a fatal assertion, so that the subreaper setting is reset at the end
  // in either case.
  if (host > 0) {
    EXPECT_EQ(test_support::wait_child(host, test_support::scaled_ms(5000)), 0);
    EXPECT_FALSE(compat::devhost::read_state());
  } else {
    ADD_FAILURE() << "the child started no host";
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(devhost_process_start, a_broken_scenario_ends_the_host_with_a_failure) {
  // A camera without ids, and a scenario whose cameras are not a list.
  const char *scenarios[] = {R"({"cameras": [{"name": "A"}]})", R"({"cameras": 5})"};
  for (const char *text : scenarios) {
    std::string file = std::string(getenv("COMPAT_ROOT")) + "/broken.json";
    FILE *out = fopen(file.c_str(), "w");
    ASSERT_TRUE(out);
    fputs(text, out);
    // The file is closed before the host starts, so that the host finds the whole text on disk.
    fclose(out);
    devhost::host_process host;
    std::string error;
    EXPECT_FALSE(host.start(test_support::program_folder(), file, error)) << text;
    // The failure must come from the host's own exit. An error of another kind, such as a program
    // that could not be run, would lack this text.
    EXPECT_NE(error.find("exit code 1"), std::string::npos) << text << ": " << error;
  }
}

}  // namespace
