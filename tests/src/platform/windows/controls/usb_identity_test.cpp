// USB identity of the sample cameras through the device tree and the hub's descriptor request:
// serial numbers, extension units from the configuration descriptor, and their nodes and
// selectors on the capture filter.
#include <gtest/gtest.h>

#include "hal/guid_util.h"
#include <algorithm>

#include "platform/windows/controls/win_usb_identity.h"
#include "platform/windows/controls/win_usb_identity_cameras.h"
#include "platform/windows/controls/win_uvc_control.h"
#include "sim_camera_fixture.h"

namespace {

class usb_identity_test : public platform_hal_test::sim_cameras_fixture {};

TEST_F(usb_identity_test, serial_numbers_of_the_sample_cameras) {
  struct expect_s {
    const char *camera;
    const char *serial;
  };
  // The webcam has no serial number, so an empty string is its right answer and not a failed
  // lookup.
  for (const expect_s &e : {expect_s{"C614", "C614A2410000173"}, expect_s{"B717", "B717A2411000042"},
                            expect_s{"D473", "D473A2412000008"}, expect_s{"USB2.0 HD UVC WebCam", ""}}) {
    SCOPED_TRACE(e.camera);
    const QString path = path_of(e.camera);
    EXPECT_EQ(platform::usb_serial_number_of_path(path), e.serial);
    // Without the "\\?\" prefix the path names the same device.
    EXPECT_EQ(platform::usb_serial_number_of_path(path.mid(4)), e.serial);
  }
  // Neither an empty path nor a well-formed path of a device that is not plugged is an error to
  // the caller; both read as no serial number.
  EXPECT_EQ(platform::usb_serial_number_of_path(""), "");
  EXPECT_EQ(
      platform::usb_serial_number_of_path("\\\\?\\usb#vid_1234&pid_5678#x#{65e8773d-8f56-11d0-a3b9-00a0c9223196}"), "");
}

TEST_F(usb_identity_test, extension_units_of_the_descriptor_in_descriptor_order) {
  const auto units = platform::usb_xu_units_of_path(path_of("C614"));
  // The update unit first, the vendor unit second, then a unit of eight plain controls.
  ASSERT_EQ(units.size(), 3);
  EXPECT_EQ(hal::guid_to_text(units[0].guid), "{6C1D2018-6311-4A2E-BA2C-6890EB334016}");
  EXPECT_EQ(units[0].descriptor_unit_id, 3);
  EXPECT_EQ(units[0].num_controls, 1);
  // Bit 0 stands for selector 1, so the byte 0x01 declares that single control, in line with
  // num_controls.
  EXPECT_EQ(units[0].controls_bitmap, QByteArray("\x01", 1));
  EXPECT_EQ(hal::guid_to_text(units[1].guid), "{9F8C7B6D-1E4A-3C2D-5B6A-7E8F9D0C1B2A}");
  EXPECT_EQ(units[1].descriptor_unit_id, 4);
  // Ten controls do not fit in one byte of bitmap, so this unit has two; the selectors listed from
  // it run from 1 to 10.
  EXPECT_EQ(units[1].control_size, 2);
  EXPECT_EQ(units[1].listed_selectors, QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", 10));
  EXPECT_EQ(hal::guid_to_text(units[2].guid), "{1229A78C-47B4-4094-B0CE-DB07386FB938}");
  EXPECT_EQ(units[2].descriptor_unit_id, 5);
  EXPECT_EQ(units[2].num_controls, 8);
  EXPECT_EQ(units[2].controls_bitmap, QByteArray("\xff", 1));
  for (const auto &unit : units) {
    // This lookup reads the descriptor and has no filter to ask, so the node stays at -1 and no
    // selector has been probed.
    EXPECT_EQ(unit.node_id, -1);
    EXPECT_TRUE(unit.probed.isEmpty());
  }
  EXPECT_TRUE(platform::usb_xu_units_of_path(path_of("USB2.0 HD UVC WebCam")).isEmpty());
}

TEST_F(usb_identity_test, units_are_matched_to_their_nodes_and_probed_on_the_filter) {
  win_dshow::win_uvc_control control;
  ASSERT_TRUE(control.open(path_of("C614")));
  const auto units = platform::list_xu_units_of_path(control.native_filter(), path_of("C614"));
  ASSERT_EQ(units.size(), 3);
  // Node numbers are positions in the filter's topology and differ from the descriptor's unit ids:
  // units 3, 4 and 5 sit at nodes 2, 3 and 4. Mixing them up would send a request to the wrong
  // unit.
  EXPECT_EQ(units[0].node_id, 2);
  EXPECT_EQ(units[1].node_id, 3);
  EXPECT_EQ(units[2].node_id, 4);
  ASSERT_EQ(units[0].probed.size(), 1);   // the update control only
  ASSERT_EQ(units[2].probed.size(), 8);   // bitmap of one byte: selectors 1 to 8
  ASSERT_EQ(units[1].probed.size(), 10);  // stops after num_controls answers
  EXPECT_EQ(units[1].probed[9].selector, 10);
  // The mask joins get (1) and set (2), so 3 means the selector can be read and written.
  EXPECT_EQ(units[1].probed[9].access_mask, 3u);
  EXPECT_TRUE(units[1].probed[9].listed);

  // Both sources are needed: a null filter gives no units even with a good path, and the filter
  // without a path gives none either.
  EXPECT_TRUE(platform::list_xu_units_of_path(nullptr, path_of("C614")).isEmpty());
  EXPECT_TRUE(platform::list_xu_units_of_filter(control.native_filter()).isEmpty());
}

TEST_F(usb_identity_test, a_probe_mask_overrides_the_declared_access) {
  auto &model = camera("B717").model();
  sim_camera::selector_fault_s read_only;
  read_only.access_mask = 1;
  // The fault has to be in place before the units are listed, because the probe runs during the
  // listing and its answers are kept in the result.
  model.set_fault(9, read_only);
  win_dshow::win_uvc_control control;
  ASSERT_TRUE(control.open(path_of("B717")));
  const auto units = platform::list_xu_units_of_path(control.native_filter(), path_of("B717"));
  ASSERT_EQ(units.size(), 2);  // the update unit, then the vendor unit
  // Get support is in the low byte and set support in the high byte. Mask 1 leaves 0x0001 for
  // selector 9, while the untouched selector 10 keeps 0x0101.
  EXPECT_EQ(units[1].selector_support(9), 0x0001);
  EXPECT_EQ(units[1].selector_support(10), 0x0101);
}

TEST_F(usb_identity_test, the_usb_device_node_is_looked_for_up_to_31_levels_above) {
  struct case_s {
    int levels_between;
    bool found;
  };
  // The two cases lie on either side of the limit: with 30 levels between, the USB device is the
  // 31st node above and is found; with 31 it is the 32nd and is not.
  for (const case_s c : {case_s{30, true}, case_s{31, false}}) {
    SCOPED_TRACE(c.levels_between);
    // A copy of the B717 record, given its own path, name and serial number so that it cannot be
    // taken for the B717 that SetUp has already plugged.
    auto record = platform_hal_test::sample_cameras()[1];
    const std::string tag = std::to_string(c.levels_between);
    record.path =
        "\\\\?\\usb#vid_7a51&pid_b717&mi_00#9&" + tag + "&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
    record.name = "VelkCam B717 " + tag;
    record.serial = "B717DEEP" + tag;
    plug(record, c.levels_between);
    const QString path = QString::fromStdString(record.path);
    EXPECT_EQ(platform::usb_serial_number_of_path(path), c.found ? QString::fromStdString(record.serial) : QString());
    // The descriptor is reached through the same USB device node as the serial number, so both
    // lookups have to give up at the same depth.
    EXPECT_EQ(platform::usb_xu_units_of_path(path).size(), c.found ? 2 : 0);  // update and vendor unit
  }
}

TEST_F(usb_identity_test, a_device_gone_from_its_hub_port_gives_nothing) {
  const QString path = path_of("D473");
  // Shows that the serial number can be read while the camera is plugged; without this, the empty
  // answers below would prove nothing about unplugging.
  ASSERT_FALSE(platform::usb_serial_number_of_path(path).isEmpty());
  camera("D473").unplug();
  EXPECT_TRUE(platform::usb_serial_number_of_path(path).isEmpty());
  EXPECT_TRUE(platform::usb_xu_units_of_path(path).isEmpty());
}

}  // namespace

namespace {

TEST_F(usb_identity_test, units_of_every_camera_in_enumeration_order) {
  const auto cameras = platform::list_camera_xu_units();
  ASSERT_EQ(cameras.size(), 4);
  for (int i = 0; i < cameras.size(); ++i) EXPECT_EQ(cameras[i].index, i);
  // Looked up by name, so the test does not depend on where the enumeration puts this camera.
  const auto c614 =
      std::find_if(cameras.begin(), cameras.end(), [](const auto &c) { return c.friendly_name == "VelkCam C614"; });
  ASSERT_NE(c614, cameras.end());
  ASSERT_EQ(c614->units.size(), 3);
  EXPECT_EQ(c614->units[1].node_id, 3);

  const auto by_index = platform::xu_units_of_camera_index(c614->index);
  ASSERT_EQ(by_index.size(), 3);
  EXPECT_EQ(by_index[1].probed.size(), 10);
  // With four cameras the valid indexes are 0 to 3, so 4 is the first one past the end; a negative
  // index must be caught as well.
  EXPECT_TRUE(platform::xu_units_of_camera_index(4).isEmpty());
  EXPECT_TRUE(platform::xu_units_of_camera_index(-1).isEmpty());
}

}  // namespace
