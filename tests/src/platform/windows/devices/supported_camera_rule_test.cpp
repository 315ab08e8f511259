// The supported-camera rule on records as enumeration hands them over.
#include "platform/windows/devices/dshow_device_enumerator.h"

#include <gtest/gtest.h>

namespace {

// Feeds hand-made camera records to the supported-camera rule and checks the order in which its
// conditions apply. A missing path or a virtual name rejects a camera for good, showing all
// cameras then accepts the rest, and only otherwise does xu_count decide. No device host is
// needed, but the show-all switch is state shared by the whole process, so it is set before each
// call and cleared at the end.
TEST(supported_camera_rule, path_then_virtual_name_then_show_all_then_topology_count) {
  struct case_s {
    const char *name;
    const char *path;
    int xu_count;
    bool show_all;
    bool supported;
  };
  // With show_all off, counts of 2 and more pass, 0 and 1 fail, and -1 passes too, so a plain
  // comparison with 2 would wrongly reject it.
  const std::vector<case_s> cases = {
      {"Cam", "\\\\?\\usb#a", 2, false, true},
      {"Cam", "\\\\?\\usb#a", 1, false, false},
      {"Cam", "\\\\?\\usb#a", 0, false, false},
      {"Cam", "\\\\?\\usb#a", -1, false, true},
      {"Cam", "\\\\?\\usb#a", 1, true, true},
      {"Cam", "", 5, false, false},  // no path: never
      {"Cam", "", 5, true, false},   // not even when showing all
      {"Velk Virtual Camera", "\\\\?\\root#a", 5, false, false},
      {"Velk Virtual Camera", "\\\\?\\root#a", 5, true, false},
      {"OBS-Virtual-Source", "\\\\?\\root#a", 3, false, false},
      {"my virtual cam", "\\\\?\\usb#a", 2, false, true},  // only the capitalised word rejects
  };
  for (const case_s &c : cases) {
    platform::camera_device_info_s camera;
    camera.name = QString::fromUtf8(c.name);
    camera.device_path = QString::fromUtf8(c.path);
    camera.xu_count = c.xu_count;
    platform::set_show_all_cameras(c.show_all);
    EXPECT_EQ(platform::is_supported_camera(camera), c.supported)
        << c.name << " path=" << c.path << " xu_count=" << c.xu_count << " show_all=" << c.show_all;
  }
  // Keeps the switch from leaking into other tests of the same program, whichever case stands last
  // in the table.
  platform::set_show_all_cameras(false);
}

TEST(platform_permissions, always_granted_here) {
  EXPECT_TRUE(platform::has_camera_permission());
  EXPECT_TRUE(platform::request_camera_permission());
  EXPECT_TRUE(platform::has_microphone_permission());
  EXPECT_TRUE(platform::request_microphone_permission());
  // The status is -1 although permission is reported as granted, so callers must not read -1 as a
  // refusal.
  EXPECT_EQ(platform::microphone_permission_status(), -1);
  EXPECT_EQ(platform::camera_backend_name(), QStringLiteral("DirectShow+UVC"));
  EXPECT_EQ(platform::microphone_backend_name(), QStringLiteral("DirectShow"));
}

}  // namespace
