// The Qt bridge: a Qt program (offscreen) receives, from another process, posted and sent
// messages in a widget's nativeEvent, device notices in a plain window procedure and messages in
// a bridge message window, all while the Qt event loop runs.
#include <gtest/gtest.h>
#include <windows.h>
#include <dbt.h>
#include <compat/device_events.h>
#include <compat_qt/bridge.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace {

using namespace std::chrono_literals;

constexpr UINT burn_progress_message = 0x0C04;
constexpr UINT msg_triple = WM_USER + 1;
const GUID camera_class = {0xE5323777, 0xF976, 0x4F5B, {0x9B, 0x55, 0xB9, 0x46, 0x99, 0xC4, 0x6E, 0x44}};

struct application {
  int argc = 1;
  char name[16] = "bridge_test";
  char *argv[2] = {name, nullptr};
  QApplication app{(qputenv("QT_QPA_PLATFORM", "offscreen"), argc), argv};
};

// Runs the Qt event loop until the child ends; returns its exit code (-1 on time-out).
int run_until_child_ends(QApplication &app, pid_t child) {
  int code = -1;
  QElapsedTimer clock;
  clock.start();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      app.exit(0);
    } else if (clock.elapsed() > 10000) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      app.exit(0);
    }
  });
  poll.start(5);
  app.exec();
  return code;
}

HWND wait_for_window(const char *title) {
  for (int i = 0; i < 5000; ++i) {
    if (HWND hwnd = FindWindowA(nullptr, title)) return hwnd;
    std::this_thread::sleep_for(2ms);
  }
  return nullptr;
}

// The tool's side: posts progress, then sends and checks the answer.
CHILD_ROLE(progress_peer) {
  HWND host = wait_for_window(args.at(0).c_str());
  if (!host) return 10;
  if (!PostMessageA(host, burn_progress_message, 0, 51)) return 11;
  return SendMessageA(host, msg_triple, 14, 0) == 42 ? 0 : 12;
}

// The device host's side: waits for the program's window, broadcasts, then talks to it.
CHILD_ROLE(device_peer) {
  HWND host = wait_for_window("bridge peer");
  if (!host) return 10;
  if (compat_broadcast_device_interface(DBT_DEVICEARRIVAL, &camera_class, "\\\\?\\usb#vid_0c45#cam") != 1) return 11;
  if (!PostMessageA(host, WM_USER + 7, 0, 3)) return 12;
  return SendMessageA(host, msg_triple, 5, 0) == 15 ? 0 : 13;
}

class host_widget : public QWidget {
 public:
  std::vector<std::string> heard;

 protected:
  bool nativeEvent(const QByteArray &type, void *message, qintptr *result) override {
    auto *msg = static_cast<MSG *>(message);
    if (type != "windows_generic_MSG") return false;
    if (msg->message == burn_progress_message) {
      heard.push_back("progress " + std::to_string(static_cast<int>(msg->lParam)));
      *result = 0;
      return true;
    }
    if (msg->message == msg_triple) {
      heard.push_back("triple " + std::to_string(msg->wParam));
      *result = static_cast<qintptr>(msg->wParam * 3);
      return true;
    }
    return QWidget::nativeEvent(type, message, result);
  }
};

TEST(qt_bridge, widget_receives_posted_and_sent_messages_from_another_process) {
  application a;
  host_widget host;
  host.setWindowTitle(QStringLiteral("vistorcam_tarnbolt_host"));
  host.setFixedSize(1, 1);
  WId id = host.winId();  // never shown
  HWND hwnd = compat_qt::window_of(&host);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(FindWindowA(nullptr, "vistorcam_tarnbolt_host"), hwnd);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  // The widget's own id names the same window, as winId() does on the platform.
  EXPECT_TRUE(SetWindowTextW(reinterpret_cast<HWND>(id), u"vistorcam_tarnbolt_host"));
  std::string cls = "Qt" + QString::fromLatin1(qVersion()).remove(QLatin1Char('.')).toStdString() + "QWindowIcon";
  EXPECT_EQ(FindWindowA(cls.c_str(), nullptr), hwnd);

  pid_t child = test_support::spawn_child("progress_peer", {"vistorcam_tarnbolt_host"});
  EXPECT_EQ(run_until_child_ends(a.app, child), 0);
  std::sort(host.heard.begin(), host.heard.end());
  EXPECT_EQ(host.heard, (std::vector<std::string>{"progress 51", "triple 14"}));

  // The widget's title and visibility follow into the table.
  host.setWindowTitle(QStringLiteral("renamed"));
  EXPECT_EQ(FindWindowA(nullptr, "renamed"), hwnd);
  host.show();
  EXPECT_TRUE(IsWindowVisible(hwnd));
  host.hide();
  EXPECT_FALSE(IsWindowVisible(hwnd));
}

std::vector<std::string> plain_heard;

LRESULT CALLBACK hotplug_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DEVICECHANGE && lparam) {
    auto *record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W *>(lparam);
    std::u16string path(record->dbcc_name);
    plain_heard.push_back(std::to_string(wparam) + ' ' + std::string(path.begin(), path.end()));
    return TRUE;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

TEST(qt_bridge, plain_and_bridge_windows_are_served_by_the_qt_loop) {
  application a;
  // A hidden window made the plain platform way on the GUI thread, like the hot-plug listener's.
  WNDCLASSW wc{};
  wc.lpfnWndProc = hotplug_proc;
  wc.lpszClassName = u"WinHotplugListenerMsgWnd";
  RegisterClassW(&wc);
  HWND plain = CreateWindowExW(0, u"WinHotplugListenerMsgWnd", u"WinHotplugListener", 0, 0, 0, 0, 0, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(plain, nullptr);
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = 32;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  ASSERT_NE(
      RegisterDeviceNotificationW(plain, &filter, DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES),
      nullptr);

  std::vector<std::string> bridged;
  compat_qt::message_window window(
      QStringLiteral("bridge peer"), [&](const QByteArray &type, void *message, qintptr *result) {
        auto *msg = static_cast<MSG *>(message);
        if (type != "windows_generic_MSG" || msg->message < WM_USER) return false;
        bridged.push_back(std::to_string(msg->message - WM_USER) + ' ' + std::to_string(msg->lParam));
        *result = static_cast<qintptr>(msg->wParam * 3);
        return true;
      });
  ASSERT_NE(window.hwnd(), nullptr);
  compat_qt::message_window hidden(QStringLiteral("bridge peer"), nullptr,
                                   compat_qt::message_window::kind::message_only);
  EXPECT_EQ(FindWindowA(nullptr, "bridge peer"), window.hwnd());  // the message-only one is not found

  plain_heard.clear();
  pid_t child = test_support::spawn_child("device_peer");
  EXPECT_EQ(run_until_child_ends(a.app, child), 0);
  EXPECT_EQ(plain_heard, (std::vector<std::string>{"32768 \\\\?\\usb#vid_0c45#cam"}));
  std::sort(bridged.begin(), bridged.end());
  EXPECT_EQ(bridged, (std::vector<std::string>{"1 0", "7 3"}));

  // A quit request on the GUI thread ends the Qt loop with its code.
  PostQuitMessage(5);
  EXPECT_EQ(a.app.exec(), 5);
  DestroyWindow(plain);
}

TEST(qt_bridge, the_loop_follows_the_queue_to_a_new_machine_root) {
  application a;
  // The application started under the test's root; the program now moves to another one.
  std::string moved = std::string(getenv("COMPAT_ROOT")) + "/moved";
  ASSERT_EQ(mkdir(moved.c_str(), 0700), 0);
  std::string previous = getenv("COMPAT_ROOT");
  setenv("COMPAT_ROOT", moved.c_str(), 1);
  std::vector<std::string> heard;
  compat_qt::message_window window(QStringLiteral("moved host"),
                                   [&](const QByteArray &, void *message, qintptr *result) {
                                     auto *msg = static_cast<MSG *>(message);
                                     heard.push_back(std::to_string(msg->message) + ' ' + std::to_string(msg->lParam));
                                     *result = static_cast<qintptr>(msg->wParam * 3);
                                     return true;
                                   });
  pid_t child = test_support::spawn_child("progress_peer", {"moved host"});
  EXPECT_EQ(run_until_child_ends(a.app, child), 0);
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (std::vector<std::string>{std::to_string(msg_triple) + " 0",
                                             std::to_string(burn_progress_message) + " 51"}));
  setenv("COMPAT_ROOT", previous.c_str(), 1);
}

}  // namespace
