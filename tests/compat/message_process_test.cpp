// Windows and messages between two real processes under one machine root: finding a window by
// title, sent messages that wait for the owner, posted messages, the quit request and
// device-change broadcasts.
#include <gtest/gtest.h>
#include <windows.h>
#include <dbt.h>
#include <compat/compat.h>
#include <compat/device_events.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "wait_for_file.h"

namespace {

using namespace std::chrono_literals;

// A child process runs a window with a message loop, and the parent drives it by sending and
// posting messages. The window title is the ready signal: the child sets it after its setup, and
// the parent polls for it before doing anything else. Handlers record what they see in one
// per-process state object, which the child writes to a report file once its loop ends. Closing
// follows one path, from WM_CLOSE through WM_DESTROY to the quit request, so the parent waits for
// the child to exit before it reads the report.
constexpr UINT msg_compute = WM_USER + 1;       // sent: answers wParam * 2 + lParam after 300 ms
constexpr UINT msg_serial = WM_USER + 2;        // sent: answers wParam after 20 ms, counts overlap
constexpr UINT msg_most_at_once = WM_USER + 3;  // sent: answers the most handlers seen at once
constexpr UINT msg_stall = WM_USER + 4;         // sent: never answers in time
constexpr UINT msg_quit_1001 = WM_USER + 5;
constexpr UINT msg_quit_1003 = WM_USER + 6;
constexpr UINT msg_count = WM_USER + 7;
constexpr UINT msg_unregister = WM_USER + 8;
constexpr UINT burn_progress_message = 0x0C04;

const GUID pkg_usb = {0xD21B9083, 0x2A1B, 0x4E22, {0xBF, 0x72, 0xAF, 0x14, 0x00, 0xE9, 0x62, 0xFA}};
// A class the child never registers for by name, so only its window for all classes hears it.
const GUID other_class = {0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// Both processes derive the same path from the shared root and the title, so each test that reads
// a report needs its own title.
std::string report_path(const std::string &title) { return std::string(compat_root()) + "/report-" + title; }

// A missing report reads as an empty string, which then fails the caller's comparison.
std::string read_report(const std::string &title) {
  std::ifstream in(report_path(title));
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- the child: a window program with a message loop ----

struct host_state {
  int in_handler = 0;
  int most_at_once = 0;
  int counted = 0;
  // Kept in memory until the loop ends, so a child that is killed leaves no report.
  std::ostringstream report;
  HDEVNOTIFY narrow_notice = nullptr;
};
// Needs no lock: both windows of a child belong to the thread that runs the loop, and their
// procedures run there.
host_state host;

void record_device_change(const char *who, WPARAM event, LPARAM lparam) {
  auto *header = reinterpret_cast<const DEV_BROADCAST_HDR *>(lparam);
  // Only the event is printed in hex, so DBT_DEVICEARRIVAL appears as 8000; switching back to
  // decimal keeps the sizes and masks that follow readable.
  host.report << "dev " << who << ' ' << std::hex << event << std::dec;
  if (!header) {
    host.report << " none\n";
    return;
  }
  host.report << " type=" << header->dbch_devicetype << " size=" << header->dbch_size;
  if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
    // Both pointers view the same bytes. The two layouts agree up to the name, which is why the
    // class GUID can be read through the narrow one for either window.
    auto *narrow_record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A *>(header);
    auto *wide_record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W *>(header);
    std::string name;
    if (who[0] == 'A') {
      name = narrow_record->dbcc_name;
    } else {
      // Drops the high byte of each character, which loses nothing for the ASCII paths used here.
      for (const WCHAR *p = wide_record->dbcc_name; *p; ++p) name += static_cast<char>(*p);
    }
    host.report << " pkg=" << (IsEqualGUID(narrow_record->dbcc_classguid, pkg_usb) ? 1 : 0) << " name=" << name;
  } else if (header->dbch_devicetype == DBT_DEVTYP_VOLUME) {
    auto *volume = reinterpret_cast<const DEV_BROADCAST_VOLUME *>(header);
    host.report << " mask=" << volume->dbcv_unitmask << " flags=" << volume->dbcv_flags;
  }
  host.report << '\n';
}

LRESULT CALLBACK host_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // A stray line in the report breaks the exact comparison in the tests that read it.
  if (GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) host.report << "not on the owner thread\n";
  switch (message) {
    case msg_compute: std::this_thread::sleep_for(300ms); return static_cast<LRESULT>(wparam * 2 + lparam);
    case msg_serial: {
      // Counts itself in before sleeping, so a second handler entered meanwhile would raise the
      // maximum to 2.
      host.most_at_once = std::max(host.most_at_once, ++host.in_handler);
      std::this_thread::sleep_for(20ms);
      --host.in_handler;
      return static_cast<LRESULT>(wparam);
    }
    case msg_most_at_once: return host.most_at_once;
    case msg_stall: {
      // Tells the parent it is inside the handler (through the parent's pipe), then never answers.
      int said = open((std::string(compat_root()) + "/stalling").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (said >= 0) {
        (void)!write(said, "s", 1);
        close(said);
      }
      // Far longer than the 10 seconds the parent allows, so a send that merely waited for the
      // answer would fail the test.
      std::this_thread::sleep_for(30s);
      return 1;
    }
    case msg_quit_1001: PostQuitMessage(1001); return 0;
    case msg_quit_1003: PostQuitMessage(1003); return 0;
    case msg_count: ++host.counted; return 0;
    // Runs in the child because the notification handle belongs to it; the result travels back as
    // the answer to the sent message.
    case msg_unregister: return UnregisterDeviceNotification(host.narrow_notice);
    case burn_progress_message: host.report << "progress " << lparam << '\n'; return 0;
    case WM_DEVICECHANGE: record_device_change("A", wparam, lparam); return TRUE;
    // DefWindowProc turns WM_CLOSE into DestroyWindow, which leads here and ends the loop with
    // code 0.
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

LRESULT CALLBACK sink_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DEVICECHANGE) {
    record_device_change("W", wparam, lparam);
    return TRUE;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

int run_window_host(const std::vector<std::string> &args);

// args: title [notices|hold|thread]; with "thread" the window and its loop live on a second thread
CHILD_ROLE(window_host) {
  if (args.size() > 1 && args[1] == "thread") {
    int code = 94;
    // Joined at once, so capturing the locals by reference is sound. The window is created inside
    // this thread, which makes the thread its owner.
    std::thread([&] { code = run_window_host(args); }).join();
    return code;
  }
  return run_window_host(args);
}

int run_window_host(const std::vector<std::string> &args) {
  const std::string title = args.at(0);
  bool notices = args.size() > 1 && args[1] == "notices";
  WNDCLASSA wc{};
  wc.lpfnWndProc = host_proc;
  wc.lpszClassName = "HostWindow";
  if (!RegisterClassA(&wc)) return 90;
  // Starts under a placeholder title so that the parent can't find the window before the setup is
  // done.
  HWND hwnd = CreateWindowExA(0, "HostWindow", "starting", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd) return 91;
  if (notices) {
    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = pkg_usb;
    host.narrow_notice = RegisterDeviceNotificationA(hwnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    // A message-only window that hears every interface class, like the camera application's.
    WNDCLASSW sink{};
    sink.lpfnWndProc = sink_proc;
    sink.lpszClassName = u"Sink";
    RegisterClassW(&sink);
    HWND sink_window = CreateWindowExW(0, u"Sink", u"sink", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    DEV_BROADCAST_DEVICEINTERFACE_W all{};
    all.dbcc_size = sizeof all;
    all.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    if (!host.narrow_notice || !sink_window ||
        !RegisterDeviceNotificationW(sink_window, &all,
                                     DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES))
      return 92;
  }
  SetWindowTextA(hwnd, title.c_str());  // ready: the parent looks for this title
  if (args.size() > 1 && args[1] == "hold") {
    // Looks at its queue only once the parent has queued everything it wanted to.
    std::string go = std::string(compat_root()) + "/go-" + title;
    test_support::wait_for_file(go);
  }
  MSG msg;
  BOOL got;
  while ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0) DispatchMessageA(&msg);
  // The loop leaves WM_QUIT in msg, and its wParam carries the quit code. That code goes into the
  // report, while the process exit code only tells whether the loop ended normally.
  host.report << "counted " << host.counted << " quit " << static_cast<int>(msg.wParam) << '\n';
  // The temporary stream closes at the end of this statement, so the report is complete before the
  // process exits.
  std::ofstream(report_path(title)) << host.report.str();
  return got < 0 ? 93 : 0;
}

// args: title wparam -- sends msg_serial once and exits 0 when the answer is right
CHILD_ROLE(sender) {
  HWND hwnd = FindWindowA(nullptr, args.at(0).c_str());
  WPARAM value = std::stoul(args.at(1));
  // A failed send returns 0, so the value sent must not be 0 for the comparison to mean anything.
  return hwnd && SendMessageA(hwnd, msg_serial, value, 0) == static_cast<LRESULT>(value) ? 0 : 1;
}

// ---- the parent ----

HWND wait_for_window(const std::string &title) {
  // 5000 tries with 2 ms pauses give the child about ten seconds to start; after that the caller
  // gets null.
  for (int i = 0; i < 5000; ++i) {
    if (HWND hwnd = FindWindowA(nullptr, title.c_str())) return hwnd;
    std::this_thread::sleep_for(2ms);
  }
  return nullptr;
}

TEST(message_process, find_by_title_and_send_waits_for_the_owner) {
  pid_t child = test_support::spawn_child("window_host", {"vistorcam_tarnbolt_host"});
  HWND hwnd = wait_for_window("vistorcam_tarnbolt_host");
  ASSERT_NE(hwnd, nullptr);
  // A title must match as a whole; a prefix finds nothing.
  EXPECT_EQ(FindWindowA(nullptr, "vistorcam_tarnbolt"), nullptr);
  EXPECT_EQ(FindWindowA("HostWindow", "vistorcam_tarnbolt_host"), hwnd);
  DWORD pid = 0;
  EXPECT_NE(GetWindowThreadProcessId(hwnd, &pid), 0u);
  EXPECT_EQ(pid, static_cast<DWORD>(child));
  char title[64];
  EXPECT_EQ(GetWindowTextA(hwnd, title, sizeof title), 23);

  auto start = std::chrono::steady_clock::now();
  // The handler computes 20 * 2 + 2, and the elapsed time shows that the send waited for its 300
  // ms sleep.
  EXPECT_EQ(SendMessageA(hwnd, msg_compute, 20, 2), 42);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);

  // Senders from threads of this process and from another process, all at once.
  std::vector<std::thread> threads;
  std::atomic<int> right{0};
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] { right += SendMessageA(hwnd, msg_serial, 500 + i, 0) == 500 + i; });
  std::vector<pid_t> senders;
  for (int i = 0; i < 2; ++i)
    senders.push_back(test_support::spawn_child("sender", {"vistorcam_tarnbolt_host", std::to_string(700 + i)}));
  for (std::thread &t : threads) t.join();
  for (pid_t s : senders) EXPECT_EQ(test_support::wait_child(s), 0);
  EXPECT_EQ(right, 4);
  // Six senders overlapped above, yet the maximum stays at 1 because the owner thread takes their
  // messages in turn.
  EXPECT_EQ(SendMessageA(hwnd, msg_most_at_once, 0, 0), 1);  // one handler at a time

  EXPECT_TRUE(PostMessageA(hwnd, WM_CLOSE, 0, 0));
  EXPECT_EQ(test_support::wait_child(child), 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(FindWindowA(nullptr, "vistorcam_tarnbolt_host"), nullptr);
}

TEST(message_process, send_returns_zero_when_the_owner_dies_meanwhile) {
  pid_t child = test_support::spawn_child("window_host", {"doomed"});
  HWND hwnd = wait_for_window("doomed");
  ASSERT_NE(hwnd, nullptr);
  // The child is killed once it is inside the handler of the message sent to it.
  std::string stalling = std::string(compat_root()) + "/stalling";
  ASSERT_EQ(mkfifo(stalling.c_str(), 0600), 0);
  // The read end must be open before the message is sent, or the child's open for writing fails
  // and the killer gets no signal.
  int entered = open(stalling.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(entered, 0);
  // Needs its own thread, since the send below blocks this one until the child dies.
  std::thread killer([child, entered] {
    pollfd p{entered, POLLIN, 0};
    // The kill follows even when the poll times out, so the blocked send is still released.
    EXPECT_EQ(poll(&p, 1, 10000), 1) << "the child never entered the handler";
    kill(child, SIGKILL);
  });
  auto start = std::chrono::steady_clock::now();
  // The handler would have returned 1, so 0 can only mean that no answer came.
  EXPECT_EQ(SendMessageA(hwnd, msg_stall, 0, 0), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  killer.join();
  close(entered);
  // Its entry is stale even before the child is reaped: nothing finds it any more.
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(FindWindowA(nullptr, "doomed"), nullptr);
  // A live window would answer 1 * 2 + 1 = 3.
  EXPECT_EQ(SendMessageA(hwnd, msg_compute, 1, 1), 0);
  EXPECT_FALSE(PostMessageA(hwnd, burn_progress_message, 0, 1));
  // Reaped last on purpose, so the checks above run against a dead process that still has its
  // entry. Death by signal is reported as 128 plus the signal number, here 137.
  EXPECT_EQ(test_support::wait_child(child), 128 + SIGKILL);
}

TEST(message_process, posted_messages_arrive_in_order_on_the_owner_thread) {
  pid_t child = test_support::spawn_child("window_host", {"progress_host", "thread"});
  HWND hwnd = wait_for_window("progress_host");
  ASSERT_NE(hwnd, nullptr);
  // On Linux the main thread's id equals the process id, so a different value proves that the
  // second thread owns the window.
  EXPECT_NE(GetWindowThreadProcessId(hwnd, nullptr), static_cast<DWORD>(child));  // not the main thread
  std::string expected;
  for (int step = 1; step <= 100; ++step) {
    ASSERT_TRUE(PostMessageA(hwnd, burn_progress_message, 0, step));
    expected += "progress " + std::to_string(step) + "\n";
  }
  // Queued behind the 100 progress messages, so all of them are handled before the window goes
  // away.
  EXPECT_TRUE(PostMessageA(hwnd, WM_CLOSE, 0, 0));
  EXPECT_EQ(test_support::wait_child(child), 0);
  EXPECT_EQ(read_report("progress_host"), expected + "counted 0 quit 0\n");
}

TEST(message_process, quit_waits_for_queued_messages_and_the_last_code_wins) {
  pid_t child = test_support::spawn_child("window_host", {"quitting", "hold"});
  HWND hwnd = wait_for_window("quitting");
  ASSERT_NE(hwnd, nullptr);
  // Both quit requests come ahead of the three counted messages, and the child holds off its loop
  // until the file below appears, so the queue order is fixed.
  for (UINT m : {msg_quit_1001, msg_quit_1003, msg_count, msg_count, msg_count})
    ASSERT_TRUE(PostMessageA(hwnd, m, 0, 0));
  std::ofstream(std::string(compat_root()) + "/go-quitting") << "go";
  EXPECT_EQ(test_support::wait_child(child), 0);
  // All three are counted although quitting was requested first, because WM_QUIT is delivered only
  // once the queue is empty; by then 1003 has replaced 1001.
  EXPECT_EQ(read_report("quitting"), "counted 3 quit 1003\n");
}

TEST(message_process, device_change_broadcasts_reach_registered_windows_of_another_process) {
  pid_t child = test_support::spawn_child("window_host", {"notices", "notices"});
  HWND hwnd = wait_for_window("notices");
  ASSERT_NE(hwnd, nullptr);
  const char *path = "\\\\?\\USB#VID_1D6B&PID_0101#5&1a2b#{d21b9083-2a1b-4e22-bf72-af1400e962fa}";
  // The pkg class reaches the window registered for it and the one registered for all classes.
  EXPECT_EQ(compat_broadcast_device_interface(DBT_DEVICEARRIVAL, &pkg_usb, path), 2);
  EXPECT_EQ(compat_broadcast_device_interface(DBT_DEVICEREMOVECOMPLETE, &other_class, "\\\\?\\cam"), 1);
  // Volumes reach top-level windows, registered or not, never message-only ones.
  EXPECT_EQ(compat_broadcast_volume(DBT_DEVICEARRIVAL, 1u << 4, 0), 1);
  EXPECT_EQ(SendMessageA(hwnd, msg_unregister, 0, 0), TRUE);
  // With the narrow registration gone, only the window for all classes is left.
  EXPECT_EQ(compat_broadcast_device_interface(DBT_DEVICEARRIVAL, &pkg_usb, path), 1);
  EXPECT_TRUE(PostMessageA(hwnd, WM_CLOSE, 0, 0));
  EXPECT_EQ(test_support::wait_child(child), 0);

  std::string name = path;
  // 28 bytes precede the name: three 4-byte fields and the 16-byte GUID. The terminator is counted
  // too, and the wide form takes two bytes per character.
  std::string size_a = std::to_string(28 + name.size() + 1), size_w = std::to_string(28 + 2 * (name.size() + 1));
  // The narrow window is expected before the wide one, and the last broadcast has no A line
  // because that window had unregistered by then.
  EXPECT_EQ(read_report("notices"),
            "dev A 8000 type=5 size=" + size_a + " pkg=1 name=" + name + "\n" + "dev W 8000 type=5 size=" + size_w +
                " pkg=1 name=" + name + "\n" +
                "dev W 8004 type=5 size=" + std::to_string(28 + 2 * (strlen("\\\\?\\cam") + 1)) +
                " pkg=0 name=\\\\?\\cam\n" + "dev A 8000 type=2 size=20 mask=16 flags=0\n" +
                "dev W 8000 type=5 size=" + size_w + " pkg=1 name=" + name + "\n" + "counted 0 quit 0\n");
}

}  // namespace
