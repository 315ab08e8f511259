// Camera enumeration over the device host: which cameras are listed, which are offered, the
// filter lookups, and the calling thread's COM state after each call.
#include "devhost_fixture.h"
#include "platform/windows/devices/dshow_capability_enumerator.h"
#include "platform/windows/devices/dshow_device_enumerator.h"
#include "platform/windows/controls/win_usb_identity.h"

#include <compat/guid_text.h>
#include <objbase.h>
#include <uuids.h>

#include <functional>
#include <thread>

namespace {

using platform_devices_test::devhost_fixture;

// The path in exactly the spelling enumeration reports. Tests compare against it literally, derive
// a distorted spelling from it for the lookup, and pass it on to set a capture format.
const QString c614_path = QStringLiteral(
    "\\\\?\\usb#vid_7a51&pid_c614&mi_00#7&2f6a1c0d&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");

// A GUID as Windows keeps it in memory, from its text.
QByteArray guid_bytes(const char *text) {
  // The result is tested before it is dereferenced: a text that doesn't parse fails the test and
  // yields an empty array. EXPECT is used because ASSERT can't return from a function that has a
  // result.
  auto guid = compat::guid_from_text(text);
  EXPECT_TRUE(guid) << text;
  return guid ? QByteArray(reinterpret_cast<const char *>(&*guid), sizeof *guid) : QByteArray();
}

// Keeps the order of the list, so comparing the names also checks the order of enumeration.
QStringList names_of(const QList<platform::camera_device_info_s> &cameras) {
  QStringList names;
  for (const auto &camera : cameras) names << camera.name;
  return names;
}

// Adds nothing to the device host fixture; it only gives these tests a suite name of their own.
class camera_enumeration : public devhost_fixture {};

TEST_F(camera_enumeration, sample_cameras_are_listed_with_their_paths_and_topology_counts) {
  serve(DEVHOST_SAMPLE_SCENARIO);
  const QList<platform::camera_device_info_s> cameras = platform::list_cameras();
  struct expected_s {
    const char *name;
    const char *path_part;
    int xu_count;  // camera terminal, processing unit and one node per extension unit
  };
  // Rows stand in the order the cameras must be listed. The C614 counts 5: camera terminal,
  // processing unit and three extension units. The last camera has no extension units and so
  // counts 2.
  const std::vector<expected_s> expected = {{"VelkCam C614", "vid_7a51&pid_c614", 5},
                                            {"VelkCam B717", "vid_7a51&pid_b717", 4},
                                            {"VelkCam D473", "vid_7a51&pid_d473", 4},
                                            {"USB2.0 HD UVC WebCam", "vid_0bda&pid_58b0", 2}};
  // Fatal on purpose, since the loop indexes the cameras by the rows of the table and a shorter
  // list would be read past its end.
  ASSERT_EQ(cameras.size(), static_cast<qsizetype>(expected.size())) << names_of(cameras).join(", ").toStdString();
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto &camera = cameras[static_cast<qsizetype>(i)];
    EXPECT_EQ(camera.name.toStdString(), expected[i].name);
    EXPECT_TRUE(camera.device_path.startsWith(QStringLiteral("\\\\?\\usb#")));
    EXPECT_TRUE(camera.device_path.contains(QLatin1String(expected[i].path_part))) << camera.device_path.toStdString();
    EXPECT_EQ(camera.xu_count, expected[i].xu_count) << expected[i].name;
  }
  // The loop checks only parts of the path; this one is compared in full.
  EXPECT_EQ(cameras[0].device_path, c614_path);
  // Every sample camera is a USB video device with more than one topology node: the platform
  // offers them all; telling the models apart is the device manager's business.
  EXPECT_EQ(names_of(platform::list_supported_cameras()), names_of(cameras));
}

// The device host serves the cameras' USB descriptors through the hub they hang on, so this
// process reads the serial numbers and the extension units the host's cameras declare.
TEST_F(camera_enumeration, sample_cameras_carry_their_usb_serial_numbers_and_extension_unit_guids) {
  serve(DEVHOST_SAMPLE_SCENARIO);
  const QList<platform::camera_device_info_s> cameras = platform::list_cameras();
  struct expected_s {
    const char *name;
    const char *serial;
    std::vector<const char *> guids;
  };
  // GUIDs must come back in the order given here, as the lists are compared whole. The last camera
  // has neither serial number nor extension units, and both must read as empty instead of failing
  // the enumeration.
  const std::vector<expected_s> expected = {
      {"VelkCam C614",
       "C614A2410000173",
       {"{6C1D2018-6311-4A2E-BA2C-6890EB334016}", "{9F8C7B6D-1E4A-3C2D-5B6A-7E8F9D0C1B2A}",
        "{1229A78C-47B4-4094-B0CE-DB07386FB938}"}},
      {"VelkCam B717",
       "B717A2411000042",
       {"{6C1D2018-6311-4A2E-BA2C-6890EB334016}", "{9D1638E3-1E6E-71FB-91ED-C4C0DF70FF37}"}},
      {"VelkCam D473",
       "D473A2412000008",
       {"{6C1D2018-6311-4A2E-BA2C-6890EB334016}", "{2DD3A84E-BCE2-2BE0-7A52-DE1198CF142F}"}},
      {"USB2.0 HD UVC WebCam", "", {}}};
  ASSERT_EQ(cameras.size(), static_cast<qsizetype>(expected.size())) << names_of(cameras).join(", ").toStdString();
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto &camera = cameras[static_cast<qsizetype>(i)];
    // Stops at the first wrong name, because the serial number and GUID checks after it would then
    // be comparing different cameras.
    ASSERT_EQ(camera.name.toStdString(), expected[i].name);
    EXPECT_EQ(camera.usb_serial_number.toStdString(), expected[i].serial) << expected[i].name;
    QList<QByteArray> guids;
    for (const char *text : expected[i].guids) guids << guid_bytes(text);
    EXPECT_EQ(camera.xu_guids, guids) << expected[i].name;
  }
  // The GUID's memory layout: three little-endian fields, then eight bytes as written.
  EXPECT_EQ(cameras[0].xu_guids.value(2).toHex().toStdString(), "8ca72912b4479440b0cedb07386fb938");
}

TEST_F(camera_enumeration, extension_units_without_a_guid_are_left_out_and_unplugged_cameras_lose_their_identity) {
  // The four units probe what counts as having no GUID. The first has its three leading fields
  // zero and is left out although its last eight bytes are not. The second differs from zero only
  // in its third field and is kept. The third is ordinary, and the fourth is all zero and left
  // out.
  serve_text(R"({"cameras": [
    {"name": "Units", "vid": "1111", "pid": "0007", "serial": "U-7",
     "extension_units": [
       {"guid": "{00000000-0000-0000-1111-222222222222}", "unit_id": 3, "controls": "03"},
       {"guid": "{00000000-0000-0100-0000-000000000000}", "unit_id": 4, "controls": "03"},
       {"guid": "{11111111-2222-3333-4444-555555555555}", "unit_id": 5, "controls": "03"},
       {"guid": "{00000000-0000-0000-0000-000000000000}", "unit_id": 6, "controls": "03"}],
     "formats": [{"subtype": "MJPG", "width": 640, "height": 480, "fps": [30]}]},
    {"name": "Plain", "vid": "1111", "pid": "0008", "serial": "P-8",
     "formats": [{"subtype": "MJPG", "width": 640, "height": 480, "fps": [30]}]}
  ]})");
  auto cameras = platform::list_cameras();
  ASSERT_EQ(cameras.size(), 2);
  EXPECT_EQ(cameras[0].usb_serial_number, QStringLiteral("U-7"));
  // Two standard nodes plus four extension units make 6, while the GUID list below holds only two.
  // The count and the length of the list are therefore not interchangeable.
  EXPECT_EQ(cameras[0].xu_count, 6);  // the units without a GUID still have their nodes
  EXPECT_EQ(cameras[0].xu_guids, (QList<QByteArray>{guid_bytes("{00000000-0000-0100-0000-000000000000}"),
                                                    guid_bytes("{11111111-2222-3333-4444-555555555555}")}));
  EXPECT_EQ(cameras[1].usb_serial_number, QStringLiteral("P-8"));
  EXPECT_TRUE(cameras[1].xu_guids.isEmpty());

  // Unplugged and back: the camera's identity follows it.
  const QString units_path = cameras[0].device_path;
  // The exit code must be 0, or the lists below would be checked against a host that never
  // changed.
  ASSERT_EQ(devhost::run_devhost(test_support::program_folder(), {"--unplug", "Units"}), 0);
  cameras = platform::list_cameras();
  ASSERT_EQ(cameras.size(), 1);
  EXPECT_EQ(cameras[0].usb_serial_number, QStringLiteral("P-8"));
  // Asking with the path saved before the unplugging must give empty results, not the identity the
  // camera had while it was present.
  EXPECT_TRUE(platform::usb_serial_number_of_path(units_path).isEmpty());
  EXPECT_TRUE(platform::usb_xu_units_of_path(units_path).isEmpty());
  ASSERT_EQ(devhost::run_devhost(test_support::program_folder(), {"--plug", "Units"}), 0);
  cameras = platform::list_cameras();
  ASSERT_EQ(cameras.size(), 2);
  // The camera returns to the first place in the list with its serial number readable again.
  EXPECT_EQ(cameras[0].usb_serial_number, QStringLiteral("U-7"));
}

TEST_F(camera_enumeration, supported_rule_rejects_virtual_names_and_thin_topologies_unless_showing_all) {
  // Each camera isolates one condition. The first two differ only in the case of the name, the
  // next two have one node and none, and the last has an extension unit on top of the standard
  // nodes.
  serve_text(R"({"cameras": [
    {"name": "Acme Virtual Cam", "vid": "1111", "pid": "0001",
     "formats": [{"subtype": "MJPG", "width": 640, "height": 480, "fps": [30]}]},
    {"name": "acme virtual cam", "vid": "1111", "pid": "0002",
     "formats": [{"subtype": "MJPG", "width": 640, "height": 480, "fps": [30]}]},
    {"name": "Terminal Only", "vid": "1111", "pid": "0003", "topology": ["camera_terminal"],
     "formats": [{"subtype": "MJPG", "width": 640, "height": 480, "fps": [30]}]},
    {"name": "No Topology", "vid": "1111", "pid": "0004", "topology": [],
     "formats": [{"subtype": "MJPG", "width": 640, "height": 480, "fps": [30]}]},
    {"name": "Full", "vid": "1111", "pid": "0005",
     "extension_units": [{"guid": "{11111111-2222-3333-4444-555555555555}", "unit_id": 4, "controls": "03"}],
     "formats": [{"subtype": "MJPG", "width": 640, "height": 480, "fps": [30]}]}
  ]})");
  const auto cameras = platform::list_cameras();
  ASSERT_EQ(cameras.size(), 5);
  QList<int> counts;
  for (const auto &camera : cameras) counts << camera.xu_count;
  // An omitted topology gives the two standard nodes, an explicit one is taken as written, even
  // when empty, and "Full" adds one extension unit to make 3.
  EXPECT_EQ(counts, (QList<int>{2, 2, 1, 0, 3}));

  // The match on the name is case-sensitive: "Acme Virtual Cam" is rejected while the lower-case
  // spelling passes. Cameras with 1 or 0 nodes drop out, as more than one is needed.
  EXPECT_EQ(names_of(platform::list_supported_cameras()), (QStringList{"acme virtual cam", "Full"}));
  platform::set_show_all_cameras(true);
  EXPECT_TRUE(platform::show_all_cameras());
  QStringList shown = names_of(platform::list_supported_cameras());
  // The setting outlives this call, so it is switched back before the result is compared and a
  // mismatch can't leave it on for later tests.
  platform::set_show_all_cameras(false);
  // Showing all lifts only the rule on nodes: the cameras with 1 and 0 nodes appear, but "Acme
  // Virtual Cam" stays out.
  EXPECT_EQ(shown, (QStringList{"acme virtual cam", "Terminal Only", "No Topology", "Full"}));
}

// The first checks have to run before any scenario is served, since they cover the state without a
// host.
TEST_F(camera_enumeration, without_devices_both_lists_are_empty) {
  // No host: the video input category is empty.
  EXPECT_TRUE(platform::list_cameras().isEmpty());
  EXPECT_TRUE(platform::list_supported_cameras().isEmpty());
  // A host whose cameras are all unplugged.
  serve_text(R"({"cameras": [{"name": "Gone", "vid": "1", "pid": "2", "present": false,
      "formats": [{"subtype": "MJPG", "width": 640, "height": 480, "fps": [30]}]}]})");
  // The camera is known to the scenario but marked as not present, so it must not be listed.
  EXPECT_TRUE(platform::list_cameras().isEmpty());
}

TEST_F(camera_enumeration, filter_lookup_matches_paths_loosely_and_names_exactly) {
  serve(DEVHOST_SAMPLE_SCENARIO);
  // One lookup and its expected outcome. An empty name stands for an identity left unfilled, which
  // happens when nothing is found and also for the microphone, so found and name are checked
  // separately.
  struct case_s {
    const char *what;
    std::function<win_com::com_ptr<IBaseFilter>(platform::device_identity_s *)> find;
    bool found;
    const char *name;  // expected friendly name in the identity
  };
  // Upper case, two leading blanks and a trailing tab: the lookup by path has to ignore all three
  // differences.
  const QString shouted = QStringLiteral("  ") + c614_path.toUpper() + QStringLiteral("\t");
  // Paths are matched after trimming and without regard to case, names character by character.
  // That is why the distorted path finds its camera while a single trailing blank or a change of
  // case in a name finds nothing.
  const std::vector<case_s> cases = {
      {"path in other case with blanks",
       [&](auto *id) { return platform::find_capture_filter_by_path(CLSID_VideoInputDeviceCategory, shouted, id); },
       true, "VelkCam C614"},
      {"unknown path",
       [](auto *id) {
         return platform::find_capture_filter_by_path(CLSID_VideoInputDeviceCategory, QStringLiteral("\\\\?\\usb#x"),
                                                      id);
       },
       false, ""},
      {"empty path",
       [](auto *id) { return platform::find_capture_filter_by_path(CLSID_VideoInputDeviceCategory, QString(), id); },
       false, ""},
      {"exact name",
       [](auto *id) {
         return platform::find_capture_filter_by_name(CLSID_VideoInputDeviceCategory, QStringLiteral("VelkCam D473"),
                                                      id);
       },
       true, "VelkCam D473"},
      {"name with a trailing blank",
       [](auto *id) {
         return platform::find_capture_filter_by_name(CLSID_VideoInputDeviceCategory, QStringLiteral("VelkCam D473 "),
                                                      id);
       },
       false, ""},
      {"name in other case",
       [](auto *id) {
         return platform::find_capture_filter_by_name(CLSID_VideoInputDeviceCategory, QStringLiteral("velkcam d473"),
                                                      id);
       },
       false, ""},
      {"microphone by name leaves the identity alone",
       [](auto *id) {
         // The filter is found in the audio category, but the identity stays empty, so a caller
         // can't take a filled identity as the sign of success.
         return platform::find_capture_filter_by_name(CLSID_AudioInputDeviceCategory,
                                                      QStringLiteral("Microphone (VelkCam B717)"), id);
       },
       true, ""},
  };
  for (const case_s &c : cases) {
    // A new identity for each case, so that an untouched one reads as empty and not as the camera
    // of the case before.
    platform::device_identity_s identity;
    win_com::com_ptr<IBaseFilter> filter = c.find(&identity);
    EXPECT_EQ(static_cast<bool>(filter), c.found) << c.what;
    EXPECT_EQ(identity.friendly_name.toStdString(), c.name) << c.what;
    // Skips the microphone, which has a filter but no device path to check.
    if (filter && *c.name) {
      EXPECT_TRUE(identity.device_path.startsWith(QStringLiteral("\\\\?\\usb#vid_7a51"))) << c.what;
    }
  }
  // The path as read, not as asked.
  platform::device_identity_s identity;
  ASSERT_TRUE(platform::find_capture_filter_by_path(CLSID_VideoInputDeviceCategory, shouted, &identity));
  // The identity carries the device's own spelling, so it can be compared literally even when the
  // request was in another case.
  EXPECT_EQ(identity.device_path, c614_path);
  // Null identity is allowed.
  ASSERT_TRUE(
      platform::find_capture_filter_by_name(CLSID_VideoInputDeviceCategory, QStringLiteral("VelkCam B717"), nullptr));
}

// After each call the thread's COM state must be what it was before: a thread that had no
// apartment can enter either kind again.
TEST_F(camera_enumeration, enumerations_leave_the_thread_apartment_as_they_found_it) {
  serve(DEVHOST_SAMPLE_SCENARIO);
  struct case_s {
    const char *what;
    std::function<bool()> call;  // true when it found devices
  };
  // These calls cover listing cameras, listing microphones, reading capabilities by name and
  // setting a format by path. Each reports whether it reached a device, so a call that gives up
  // early can't pass as one that cleans up after itself.
  const std::vector<case_s> calls = {
      {"list_cameras", [] { return !platform::list_cameras().isEmpty(); }},
      {"list_microphones", [] { return !platform::list_microphones().isEmpty(); }},
      {"enumerate_capabilities",
       [] {
         QList<platform::video_capability_s> capabilities;
         return platform::dshow_capability_enumerator_s::enumerate_capabilities(QStringLiteral("VelkCam C614"),
                                                                                capabilities);
       }},
      {"set_capture_format_mjpeg",
       [] {
         return platform::dshow_capability_enumerator_s::set_capture_format_mjpeg(c614_path, QSize(1280, 720), 30);
       }},
  };
  // -1 stands for a thread that never entered an apartment; the other two are the kinds a caller
  // may already be in. With four calls this makes twelve runs.
  const std::vector<int> prior_apartments = {-1, COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED};
  for (const case_s &c : calls) {
    for (int prior : prior_apartments) {
      bool found = false;
      // Starts as failures, so the checks pass only if both calls on the thread really returned
      // S_OK.
      HRESULT single_after = E_FAIL, multi_after = E_FAIL;
      // COM apartments belong to a thread, so every run gets a fresh one and leaves the test's own
      // thread alone. Joining at once keeps the locals captured by reference alive and makes the
      // results ready for the checks.
      std::thread([&] {
        if (prior >= 0) CoInitializeEx(nullptr, static_cast<DWORD>(prior));
        found = c.call();
        // Undoes only the caller's own initialisation, so whatever remains afterwards must have
        // been left by the call under test.
        if (prior >= 0) CoUninitialize();
        // Only a thread without an apartment gets S_OK here. A leftover initialisation of the same
        // kind would give S_FALSE, and one of the other kind RPC_E_CHANGED_MODE.
        single_after = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // Balances the probe before the next one; otherwise the thread would still be
        // single-threaded and the multithreaded entry would fail by the test's own doing.
        CoUninitialize();
        multi_after = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        CoUninitialize();
      }).join();
      // Checks run on the test's thread after the join, and each message names the call and the
      // prior apartment so a failing combination can be told from the other eleven.
      EXPECT_TRUE(found) << c.what << " prior " << prior;
      EXPECT_EQ(single_after, S_OK) << c.what << " prior " << prior;
      EXPECT_EQ(multi_after, S_OK) << c.what << " prior " << prior;
    }
  }
}

}  // namespace
