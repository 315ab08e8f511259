// The hot-plug listener in a Qt program, with the device host in its own process: unplugging
// and plugging a camera reach the listener as one device_event each, and a program that
// enumerates on the event already sees the change.
#include "devhost_fixture.h"
#include "platform/windows/devices/dshow_device_enumerator.h"
#include "platform/hotplug_listener_i.h"

#include <compat/device_events.h>
#include <dbt.h>
#include <windows.h>

#include <QCoreApplication>
#include <QTest>

#include <cstring>
#include <vector>

namespace {

using platform::hotplug_event_e;
using platform_devices_test::devhost_fixture;

// Starts a device host and a hot-plug listener for each fixture test, then changes the host's
// devices by command and checks which events come back. The handler records every event together
// with the cameras enumerated at that moment. Since the notices come from another process, the
// tests must run the Qt event loop between a command and its checks. One test instead sends window
// messages straight to the listener's window to cover codes and records that the commands do not
// produce.
const QString b717_path = QStringLiteral(
    "\\\\?\\usb#vid_7a51&pid_b717&mi_00#7&11d3e5a7&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");

// Creates the application on the first call and returns the same one afterwards, since Qt allows a
// single instance per process. argc and argv are static because QCoreApplication refers to them
// for as long as it lives.
QCoreApplication &application() {
  static int argc = 1;
  static char name[] = "platform_hotplug_tests";
  static char *argv[] = {name, nullptr};
  static QCoreApplication *app = new QCoreApplication(argc, argv);
  return *app;
}

struct heard_s {
  hotplug_event_e event;
  QString path;
  QStringList cameras;  // what enumeration showed inside the handler
};

class hotplug_listener : public devhost_fixture {
 protected:
  void SetUp() override {
    // The application has to exist before the listener and before any wait, because the waits
    // process its events.
    application();
    serve(DEVHOST_SAMPLE_SCENARIO);
    listener_ = platform::make_hotplug_listener();
    ASSERT_TRUE(listener_);
    QObject::connect(listener_.get(), &platform::hotplug_listener_i::device_event,
                     [this](hotplug_event_e event, const QString &path) {
                       // Enumerating here and not after the wait is what proves that the change is
                       // already visible when the event is delivered.
                       QStringList cameras;
                       for (const auto &camera : platform::list_cameras()) cameras << camera.name;
                       heard_.push_back({event, path, cameras});
                     });
  }

  // Returns the exit code of the devhost command. The tests assert 0 before waiting, so a refused
  // command is not mistaken for a missing event.
  int devhost_command(const std::vector<std::string> &args) {
    return devhost::run_devhost(test_support::program_folder(), args);
  }

  // Waits for `count` events, then a little longer so that a duplicate would show.
  void wait_for(size_t count) {
    (void)QTest::qWaitFor([&] { return heard_.size() >= count; }, 5000);
    settle();
  }
  // Lets anything that is on its way arrive (a notice crosses processes within milliseconds).
  void settle() { QTest::qWait(300); }

  // Looks the listener's window up by class name and title, and gives null when there is none. The
  // tests use this to see that stop() removed the window and to send messages to it directly.
  HWND listener_window() { return FindWindowW(u"WinHotplugListenerMsgWnd", u"WinHotplugListener"); }

  std::unique_ptr<platform::hotplug_listener_i> listener_;
  std::vector<heard_s> heard_;
};

TEST_F(hotplug_listener, unplug_and_plug_of_a_camera_give_one_event_each) {
  ASSERT_TRUE(listener_->start());
  ASSERT_EQ(devhost_command({"--unplug", "VelkCam B717"}), 0);
  wait_for(1);
  ASSERT_EQ(heard_.size(), 1u);
  EXPECT_EQ(heard_[0].event, hotplug_event_e::REMOVED);
  EXPECT_EQ(heard_[0].path, b717_path);
  EXPECT_EQ(heard_[0].cameras, (QStringList{"VelkCam C614", "VelkCam D473", "USB2.0 HD UVC WebCam"}));

  ASSERT_EQ(devhost_command({"--plug", "VelkCam B717"}), 0);
  wait_for(2);
  ASSERT_EQ(heard_.size(), 2u);
  EXPECT_EQ(heard_[1].event, hotplug_event_e::ARRIVED);
  EXPECT_EQ(heard_[1].path, b717_path);
  // Only membership is checked, so the test does not depend on where a camera plugged in again
  // stands in the list.
  EXPECT_TRUE(heard_[1].cameras.contains(QStringLiteral("VelkCam B717")));
}

TEST_F(hotplug_listener, second_start_keeps_one_registration_and_stop_ends_the_events) {
  ASSERT_TRUE(listener_->start());
  // A second start succeeds but must not register again. With two registrations the unplug below
  // would be heard twice, and the extra wait in wait_for() gives the second event time to show.
  ASSERT_TRUE(listener_->start());
  ASSERT_EQ(devhost_command({"--unplug", "Microphone (VelkCam C614)"}), 0);
  wait_for(1);
  ASSERT_EQ(heard_.size(), 1u);
  EXPECT_EQ(heard_[0].event, hotplug_event_e::REMOVED);
  EXPECT_TRUE(heard_[0].path.startsWith(QStringLiteral("\\\\?\\SWD#MMDEVAPI#")));

  listener_->stop();
  EXPECT_EQ(listener_window(), nullptr);
  // Besides showing that a stopped listener hears nothing, this leaves the camera unplugged, so
  // that plugging it in after the restart has an arrival to report.
  ASSERT_EQ(devhost_command({"--unplug", "VelkCam D473"}), 0);
  settle();
  EXPECT_EQ(heard_.size(), 1u);

  // A stopped listener starts again with a new window.
  ASSERT_TRUE(listener_->start());
  ASSERT_EQ(devhost_command({"--plug", "VelkCam D473"}), 0);
  wait_for(2);
  ASSERT_EQ(heard_.size(), 2u);
  EXPECT_EQ(heard_[1].event, hotplug_event_e::ARRIVED);
}

TEST_F(hotplug_listener, only_completed_interface_arrivals_and_removals_are_events) {
  ASSERT_TRUE(listener_->start());
  HWND window = listener_window();
  ASSERT_NE(window, nullptr);

  // The fixed fields of the interface record take 28 bytes: three DWORDs and a 16-byte class GUID,
  // which stays zero here. The path follows as seven characters and a terminating zero, 16 bytes
  // more, so the record and its size field come to 44.
  std::vector<char> interface_record(28 + 8 * sizeof(char16_t), 0);
  DEV_BROADCAST_HDR header{static_cast<DWORD>(interface_record.size()), DBT_DEVTYP_DEVICEINTERFACE, 0};
  memcpy(interface_record.data(), &header, sizeof header);
  memcpy(interface_record.data() + 28, u"\\\\?\\x#1", 8 * sizeof(char16_t));
  // A record of another device type, made of the header alone. The listener has to look at the
  // type before it reads a path, since there is none here.
  DEV_BROADCAST_HDR port{sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_PORT, 0};
  auto lparam = [](const void *record) { return reinterpret_cast<LPARAM>(record); };

  struct case_s {
    WPARAM code;
    LPARAM record;
    bool event;
  };
  const std::vector<case_s> cases = {
      {DBT_DEVICEQUERYREMOVE, lparam(interface_record.data()), false},
      {DBT_DEVICEREMOVEPENDING, lparam(interface_record.data()), false},
      {DBT_DEVNODES_CHANGED, 0, false},
      {DBT_DEVICEARRIVAL, 0, false},
      {DBT_DEVICEARRIVAL, lparam(&port), false},
      {DBT_DEVICEARRIVAL, lparam(interface_record.data()), true},
      {DBT_DEVICEREMOVECOMPLETE, lparam(interface_record.data()), true},
  };
  size_t expected = 0;
  for (const case_s &c : cases) {
    // SendMessageW returns only after the window has handled the message, so the count can be
    // checked at once without waiting. The answer is TRUE for every code, including the removal
    // query, where it grants the request.
    EXPECT_EQ(SendMessageW(window, WM_DEVICECHANGE, c.code, c.record), TRUE) << c.code;
    if (c.event) ++expected;
    // The count is cumulative: it stays 0 over the first five cases, then becomes 1 and 2.
    EXPECT_EQ(heard_.size(), expected) << "code " << c.code;
  }
  ASSERT_EQ(heard_.size(), 2u);
  EXPECT_EQ(heard_[0].path, QStringLiteral("\\\\?\\x#1"));
  EXPECT_EQ(heard_[1].event, hotplug_event_e::REMOVED);

  // Volume notices go to every top-level window but are no device interfaces.
  compat_broadcast_volume(DBT_DEVICEARRIVAL, 1u << 4, 0);
  // Checking that nothing arrives needs this wait; without it the count would be read before a
  // wrong event had a chance to come.
  settle();
  EXPECT_EQ(heard_.size(), 2u);
}

TEST(hotplug_listener_lifecycle, stop_without_start_and_destruction_are_harmless) {
  application();
  auto listener = platform::make_hotplug_listener();
  // The listener was never started, and the second call repeats the stop on one already stopped.
  // Neither may leave a window behind or fail.
  listener->stop();
  listener->stop();
  EXPECT_EQ(FindWindowW(u"WinHotplugListenerMsgWnd", u"WinHotplugListener"), nullptr);
  listener.reset();
}

}  // namespace
