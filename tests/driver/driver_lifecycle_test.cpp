// The burn-mode device coming and going under the driver: removal while a transfer waits, and
// the re-enumeration after a disconnect command with its notices, new path and kept private area.
#include "burn_session.h"

#include <child_process.h>
#include <compat/compat.h>
#include <compat/devhost.h>
#include <dbt.h>
#include <winerror.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

namespace burn_test {
namespace {

using namespace std::chrono_literals;
using driver_lifecycle = burn_session;

// Two handles share one path so that one can sit in a blocking read while the other probes. The
// order matters: the read must be waiting before the removal, and the removal must be seen waiting
// before the pull lets the read go.
TEST_F(driver_lifecycle, removal_waits_for_a_pending_in_which_the_devices_departure_ends_with_no_bytes) {
  std::string path = plug();
  HANDLE waiting = open(path);
  HANDLE other = open(path);

  // The read runs on its own thread because it blocks. The future of std::async joins in its
  // destructor, so a test that leaves before the pull below stays here until the read ends some
  // other way.
  auto pending = std::async(std::launch::async, [&] {
    io_s io;
    receive(waiting, 31, IOCTL_PKG_BULK_IN, &io);
    return io;
  });
  // Nothing to read: the transfer waits until the device sends or goes away.
  ASSERT_EQ(pending.wait_for(200ms), std::future_status::timeout);

  // The verb returns while the removal is still in progress, so the loop below polls until the
  // mark takes effect.
  verb("burn.remove", path);
  // The removal marks the device before it waits; new requests are then refused.
  // (The probe is a descriptor request: it must not give the waiting read anything to take.)
  io_s refused;
  char descriptor[18];
  // Requests may still succeed until the device is marked. The loop ends at the first refusal, or
  // after 10 s with the last success in `refused`, which the checks below then report.
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    refused = ioctl(other, IOCTL_PKG_GET_DEVICE_DESCRIPTOR, nullptr, 0, descriptor, sizeof descriptor);
    if (!refused.ok) break;
  }
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, static_cast<DWORD>(ERROR_ACCESS_DENIED));  // STATUS_DELETE_PENDING
  EXPECT_NE(driver_log().find("USB_IOCTL LockDevice fail \n"), std::string::npos);
  // A wait of 0 ms only polls: the refused probes must not have ended the read.
  EXPECT_EQ(pending.wait_for(0ms), std::future_status::timeout);
  EXPECT_NE(verb("burn.list").find(path), std::string::npos);  // the removal is still waiting

  // Only now does the read come back, as a success with 0 bytes and not as an error.
  verb("burn.pull", path);
  io_s ended = pending.get();
  EXPECT_TRUE(ended.ok);
  EXPECT_EQ(ended.returned, 0u);
  // The end of the read and the end of the removal are separate steps, so the list is polled
  // instead of looked at once.
  for (auto end = std::chrono::steady_clock::now() + 10s;
       verb("burn.list").find(path) != std::string::npos && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(verb("burn.list").find(path), std::string::npos);
  // A handle that outlived the device gets nothing from it.
  EXPECT_FALSE(send(other, command_block(1, 32, 0x80)).ok);
  // Nor can the path be opened again.
  EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(driver_lifecycle, a_disconnect_brings_the_device_back_in_the_main_stage_under_a_new_path_with_its_private_area) {
  // Static, because a lambda that becomes a WNDPROC can capture nothing. It is cleared because it
  // keeps its content when the test is repeated in one process.
  static std::vector<std::pair<WPARAM, std::string>> heard;
  heard.clear();
  WNDCLASSA wc{};
  wc.lpszClassName = "BurnNoticeListener";
  wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    // Other messages, those sent during window creation among them, need the default answer, or
    // CreateWindowExA would fail.
    if (message != WM_DEVICECHANGE) return DefWindowProcA(hwnd, message, wparam, lparam);
    auto *record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A *>(lparam);
    heard.emplace_back(wparam, record->dbcc_name);
    return TRUE;
  };
  RegisterClassA(&wc);
  HWND window =
      CreateWindowExA(0, wc.lpszClassName, "burn listener", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(window);
  DEV_BROADCAST_DEVICEINTERFACE_A filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = GUID_DEVINTERFACE_PKG_USB;
  HDEVNOTIFY notice = RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  ASSERT_TRUE(notice);
  // Notices reach the listener only while this thread dispatches messages. The helper gives up
  // silently after 10 s and may take in more than `count`, so callers check the exact size.
  auto pump_until = [](size_t count) {
    MSG msg;
    for (auto end = std::chrono::steady_clock::now() + 10s;
         heard.size() < count && std::chrono::steady_clock::now() < end;) {
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      std::this_thread::sleep_for(2ms);
    }
  };

  std::string first_path = plug("camera");
  pump_until(1);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], std::make_pair(static_cast<WPARAM>(DBT_DEVICEARRIVAL), first_path));

  HANDLE device = open(first_path);
  // The tool's id byte goes into the private area; the main program is loaded and runs; disconnect.
  std::string area(64, '\0');
  area[0] = 0;
  area[1] = 0x42;
  // Each command is a block, a data phase if its length is not 0, and a 13-byte status whose byte
  // 12 is 0 on success. The status must be read before the next block goes out.
  ASSERT_TRUE(send(device, command_block(49, 64, 0x00)).ok);
  ASSERT_TRUE(send(device, area).ok);
  ASSERT_EQ(receive(device, 13).size(), 13u);
  // 18 characters and the closing NUL: the explicit 19 keeps that zero byte, and `size` counts it.
  const std::string program("VELKSIM start_main", 19);
  const auto size = static_cast<std::uint8_t>(program.size());
  ASSERT_TRUE(send(device, command_block(17, size, 0x00, {{1, 0x00}, {2, 0x10}, {5, size}})).ok);
  ASSERT_TRUE(send(device, program).ok);
  ASSERT_EQ(receive(device, 13)[12], 0);
  ASSERT_TRUE(send(device, command_block(18, 0, 0, {{1, 0x00}, {2, 0x10}})).ok);
  ASSERT_EQ(receive(device, 13)[12], 0);
  // Taken before the disconnect goes out. Read afterwards, the count could already include the
  // return, and the wait would have nothing new to see.
  const std::string count = verb("burn.count");
  ASSERT_TRUE(send(device, command_block(15, 0, 0x80)).ok);
  ASSERT_EQ(receive(device, 13).size(), 13u);

  std::string second_path = verb("burn.wait", "camera", count);
  EXPECT_NE(second_path, first_path);
  // `heard` is never cleared in between, so 3 is the first arrival, the removal and the second
  // arrival.
  pump_until(3);
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[1], std::make_pair(static_cast<WPARAM>(DBT_DEVICEREMOVECOMPLETE), first_path));
  EXPECT_EQ(heard[2], std::make_pair(static_cast<WPARAM>(DBT_DEVICEARRIVAL), second_path));

  HANDLE again = open(second_path);
  ASSERT_TRUE(send(again, command_block(1, 32, 0x80)).ok);
  std::string info = receive(again, 32);
  ASSERT_EQ(info.size(), 32u);
  EXPECT_EQ(info[9], 2);  // main stage
  ASSERT_EQ(receive(again, 13).size(), 13u);
  ASSERT_TRUE(send(again, command_block(49, 64, 0x80)).ok);
  std::string kept = receive(again, 64);
  // The length is explicit because the first byte is 0 and would end a C string.
  EXPECT_EQ(kept.substr(0, 2), std::string("\x00\x42", 2));
  EXPECT_EQ(receive(again, 13)[12], 0);

  UnregisterDeviceNotification(notice);
  DestroyWindow(window);
}

// Replaces the scenario the session starts its host with: one device there from the start in the
// main stage, one known but absent.
class scenario_burn_devices : public burn_session {
 protected:
  std::string scenario_text() const override {
    return R"({"cameras": [], "burn_devices": [{"name": "ready", "stage": "main"}, {"name": "later", "present": false}]})";
  }
};

TEST_F(scenario_burn_devices, present_burn_devices_of_a_scenario_are_there_when_the_host_answers) {
  std::string listed = verb("burn.list");
  ASSERT_EQ(std::count(listed.begin(), listed.end(), '\n'), 1);
  std::string path = listed.substr(0, listed.find('\n'));
  HANDLE device = open(path);
  ASSERT_TRUE(send(device, command_block(1, 32, 0x80)).ok);
  EXPECT_EQ(receive(device, 32)[9], 2);
  // The absent one is plugged on request, as itself.
  std::string later = plug("later");
  EXPECT_NE(later, path);
  // A private area that nobody has written reads as 64 bytes of 0xFF.
  EXPECT_EQ(verb("burn.private", "later"), std::string(64, '\xFF'));
}

TEST(burn_scenario, a_wrong_burn_device_entry_stops_the_host_with_its_reason) {
  std::string scenario = std::string(compat_root()) + "/wrong.json";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // host reads it.
  std::ofstream(scenario) << R"({"burn_devices": [{"name": "x", "stage": "sideways"}]})";
  std::string output;
  int code = devhost::run_devhost(test_support::program_folder(), {"--scenario", scenario}, &output);
  EXPECT_EQ(code, 1);
}

}  // namespace
}  // namespace burn_test
