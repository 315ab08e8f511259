// Device-notice registration and broadcasts inside one process (the cross-process case is in
// message_process_test.cpp).
#include <gtest/gtest.h>
#include <windows.h>
#include <dbt.h>
#include <compat/device_events.h>
#include <compat/window_bridge.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Interface class the narrow window registers for. describe() prints " pkg" for it and " other"
// for the rest.
const GUID pkg_usb = {0xD21B9083, 0x2A1B, 0x4E22, {0xBF, 0x72, 0xAF, 0x14, 0x00, 0xE9, 0x62, 0xFA}};
const GUID camera_class = {0xE5323777, 0xF976, 0x4F5B, {0x9B, 0x55, 0xB9, 0x46, 0x99, 0xC4, 0x6E, 0x44}};

// What the windows of this test heard: "<window> <event> <type> <name or mask>".
std::vector<std::string> heard;

std::string describe(const char *window, WPARAM event, LPARAM lparam, bool wide) {
  auto *header = reinterpret_cast<const DEV_BROADCAST_HDR *>(lparam);
  std::string line = std::string(window) + ' ' + std::to_string(event) + ' ' + std::to_string(header->dbch_devicetype);
  if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
    if (wide) {
      auto *record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W *>(header);
      // The name is cut to one byte per UTF-16 unit below, which is lossless only for the ASCII
      // paths used here.
      std::u16string name(record->dbcc_name);
      line += ' ' + std::string(name.begin(), name.end());
      line += IsEqualGUID(record->dbcc_classguid, pkg_usb) ? " pkg" : " other";
    } else {
      auto *record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A *>(header);
      line += ' ' + std::string(record->dbcc_name);
      line += IsEqualGUID(record->dbcc_classguid, pkg_usb) ? " pkg" : " other";
    }
  } else if (header->dbch_devicetype == DBT_DEVTYP_VOLUME) {
    // Bit n of the mask stands for the n-th drive letter counted from A, so 1u << 5 prints as 32.
    line += ' ' + std::to_string(reinterpret_cast<const DEV_BROADCAST_VOLUME *>(header)->dbcv_unitmask);
  }
  return line;
}

LRESULT CALLBACK listener_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DEVICECHANGE) {
    // The window's user data says which record layout to expect. It is 0 in a new window, so a
    // listener counts as narrow until the test sets it to 1.
    heard.push_back(describe(GetWindowLongPtrW(hwnd, GWLP_USERDATA) ? "wide" : "narrow", wparam, lparam,
                             GetWindowLongPtrW(hwnd, GWLP_USERDATA) != 0));
    return TRUE;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Every call registers the same class again and ignores the result. Only the first call has to
// succeed, since later windows find the class already there.
HWND make_listener(const char16_t *title, HWND parent) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = listener_proc;
  wc.lpszClassName = u"WinHotplugListenerMsgWnd";
  RegisterClassW(&wc);
  return CreateWindowExW(0, u"WinHotplugListenerMsgWnd", title, 0, 0, 0, 0, 0, parent, nullptr, nullptr, nullptr);
}

// Serves the queue as messages arrive until `count` notices were heard (or two seconds passed
// without one).
void pump_until(size_t count) {
  MSG msg;
  pollfd queue{compat_message_queue_fd(), POLLIN, 0};
  while (heard.size() < count) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    // poll() gives 1 only when the queue has something to read, so a timeout (0) or an error (-1)
    // ends the wait. The inner loop empties the whole queue, so `heard` may end up longer than
    // `count`, and an exact comparison by the caller still catches extra notices.
    if (heard.size() >= count || poll(&queue, 1, 2000) != 1) break;
  }
}

TEST(device_notify, broadcasts_reach_the_registered_windows_with_their_records) {
  HWND wide = make_listener(u"WinHotplugListener", nullptr);
  HWND narrow = make_listener(u"burn tool", nullptr);
  HWND hidden = make_listener(u"message only", HWND_MESSAGE);
  ASSERT_TRUE(wide && narrow && hidden);
  // Has to come before the first broadcast, or the wide record would be read as a narrow one.
  SetWindowLongPtrW(wide, GWLP_USERDATA, 1);
  DEV_BROADCAST_DEVICEINTERFACE_W all{};
  // 28 bytes of fixed fields plus a one-character name, padded to a multiple of 4. That gives 32
  // for the wide and the narrow record alike.
  all.dbcc_size = 32;
  all.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  // With the all-classes flag the class in the filter does not matter, so it is left unset.
  HDEVNOTIFY all_notice =
      RegisterDeviceNotificationW(wide, &all, DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
  DEV_BROADCAST_DEVICEINTERFACE_A pkg{};
  pkg.dbcc_size = 32;
  pkg.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  pkg.dbcc_classguid = pkg_usb;
  HDEVNOTIFY pkg_notice = RegisterDeviceNotificationA(narrow, &pkg, DEVICE_NOTIFY_WINDOW_HANDLE);
  ASSERT_TRUE(all_notice && pkg_notice);

  heard.clear();
  // The result is the number of windows reached: `wide` hears every class and `narrow` asked for
  // this one.
  EXPECT_EQ(compat_broadcast_device_interface(DBT_DEVICEARRIVAL, &pkg_usb, "\\\\?\\usb#burn"), 2);
  // Another class, so only the all-classes registration matches.
  EXPECT_EQ(compat_broadcast_device_interface(DBT_DEVICEREMOVECOMPLETE, &camera_class, "\\\\?\\usb#cam"), 1);
  // Volume notices go to the top-level windows whether they registered or not.
  EXPECT_EQ(compat_broadcast_volume(DBT_DEVICEARRIVAL, 1u << 5, 0), 2);
  // 2 + 1 + 2 notices from the three broadcasts above.
  pump_until(5);
  std::vector<std::string> expected{"wide 32768 5 \\\\?\\usb#burn pkg", "narrow 32768 5 \\\\?\\usb#burn pkg",
                                    "wide 32772 5 \\\\?\\usb#cam other", "wide 32768 2 32", "narrow 32768 2 32"};
  // Both lists are sorted because the order in which windows are served is not part of the check.
  std::sort(expected.begin(), expected.end());
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, expected);

  EXPECT_TRUE(UnregisterDeviceNotification(all_notice));
  // The registration left is for pkg_usb, so a camera notice finds no one.
  EXPECT_EQ(compat_broadcast_device_interface(DBT_DEVICEARRIVAL, &camera_class, "\\\\?\\usb#cam"), 0);
  for (HWND hwnd : {wide, narrow, hidden}) DestroyWindow(hwnd);
  // The class matches the narrow registration, but its window is destroyed and the registration
  // went with it.
  EXPECT_EQ(compat_broadcast_device_interface(DBT_DEVICEARRIVAL, &pkg_usb, "\\\\?\\usb#burn"), 0);
  EXPECT_FALSE(UnregisterDeviceNotification(pkg_notice));  // went with its window
}

TEST(device_notify, registration_refuses_bad_filters_and_handles) {
  HWND hwnd = make_listener(u"local", nullptr);
  ASSERT_NE(hwnd, nullptr);
  DEV_BROADCAST_DEVICEINTERFACE_A filter{};
  // One refused registration: the arguments that vary, and the last error it must leave.
  struct row {
    HANDLE recipient;
    bool with_filter;
    DWORD size;
    DWORD type;
    DWORD flags;
    DWORD error;
  };
  // Its address is a non-null pointer that is neither a window nor a notice handle, and it serves
  // below as both.
  int not_a_window = 0;
  // Each row spoils one argument of a call that would otherwise work: no filter, a size of 12 that
  // covers only the three-DWORD header, a volume filter, the service flag, and a recipient that is
  // no window.
  const row rows[] = {
      {hwnd, false, 32, DBT_DEVTYP_DEVICEINTERFACE, DEVICE_NOTIFY_WINDOW_HANDLE, ERROR_INVALID_PARAMETER},
      {hwnd, true, 12, DBT_DEVTYP_DEVICEINTERFACE, DEVICE_NOTIFY_WINDOW_HANDLE, ERROR_INVALID_DATA},
      {hwnd, true, 32, DBT_DEVTYP_VOLUME, DEVICE_NOTIFY_WINDOW_HANDLE, ERROR_INVALID_DATA},
      {hwnd, true, 32, DBT_DEVTYP_DEVICEINTERFACE, DEVICE_NOTIFY_SERVICE_HANDLE, ERROR_INVALID_PARAMETER},
      {&not_a_window, true, 32, DBT_DEVTYP_DEVICEINTERFACE, DEVICE_NOTIFY_WINDOW_HANDLE, ERROR_INVALID_WINDOW_HANDLE},
  };
  for (const row &r : rows) {
    filter.dbcc_size = r.size;
    filter.dbcc_devicetype = r.type;
    EXPECT_EQ(RegisterDeviceNotificationA(r.recipient, r.with_filter ? &filter : nullptr, r.flags), nullptr);
    EXPECT_EQ(GetLastError(), r.error) << r.size << ' ' << r.type;
  }
  EXPECT_FALSE(UnregisterDeviceNotification(nullptr));
  EXPECT_FALSE(UnregisterDeviceNotification(&not_a_window));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The loop left the last row's values in the filter, so the good ones are written out again
  // before the call that must succeed.
  filter.dbcc_size = 32;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  HDEVNOTIFY notice = RegisterDeviceNotificationA(hwnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(UnregisterDeviceNotification(notice));
  // A handle is good for one unregistration. The second try fails like any unknown handle.
  EXPECT_FALSE(UnregisterDeviceNotification(notice));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // A missing class or a missing path makes the broadcast return 0 instead of reading through the
  // null pointer.
  EXPECT_EQ(compat_broadcast_device_interface(DBT_DEVICEARRIVAL, nullptr, "x"), 0);
  EXPECT_EQ(compat_broadcast_device_interface(DBT_DEVICEARRIVAL, &pkg_usb, nullptr), 0);
  DestroyWindow(hwnd);
}

}  // namespace
