// The published state: what the host writes is what compat's enumeration reads back, and text
// that is not a whole state is refused rather than half read.
#include <compat/devhost.h>
#include <compat/guid_text.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace compat::devhost;

// Builds a state whose values are easy to damage in writing or reading: text beyond ASCII, empty
// fields, a source full of punctuation, lists of more than one entry and a very large number. The
// tests below use it as it is or alter one part of it.
state_s two_device_state() {
  state_s state;
  state.generation = 7;
  // This process is alive, so read_state accepts the state once it is published. The test of the
  // dead host replaces this pid.
  state.host_pid = getpid();
  camera_s camera;
  camera.name = "Cam \xE4\xB8\xAD one";  // not only ASCII
  camera.path = "\\\\?\\usb#vid_7a51&pid_b717&mi_00#7&1&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
  camera.serial = "";
  camera.vid = 0x7A51;
  camera.pid = 0xB717;
  camera.source_format = "lavfi";
  camera.source = "testsrc2=size=640x480:rate=30[out0];sine=frequency=440[out1]";
  camera.topology = {topology_node_e::camera_terminal, topology_node_e::processing_unit, topology_node_e::selector_unit,
                     topology_node_e::extension_unit};
  camera.extension_units.push_back(
      {*compat::guid_from_text("{9D1638E3-1E6E-71FB-91ED-C4C0DF70FF37}"), 6, 10, {0xff, 0x03}});
  // The two formats differ in their last flag and in the number of intervals, so a flag or list
  // that ends up on the wrong format is noticed.
  camera.formats.push_back({"MJPG", 1920, 1080, {333333, 666666}, false});
  camera.formats.push_back({"H264", 3840, 2160, {333333}, true});
  // The value needs 61 bits and is odd, so a reader that went through a double or a 32-bit integer
  // would change it.
  camera.plug = 0x1234567890ABCDEFull;  // the host's numbers start at its start time in nanoseconds
  state.cameras.push_back(camera);
  microphone_s microphone;
  microphone.name = "Microphone Array";
  microphone.formats = {{1, 16000, 16}, {2, 48000, 24}};
  state.microphones.push_back(microphone);
  return state;
}

TEST(devhost_state, text_round_trip_keeps_every_field) {
  state_s state = two_device_state();
  // Goes through the text alone, without a file, so a failure here lies in the format or its
  // parser.
  auto back = parse_state(format_state(state));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->generation, 7u);
  ASSERT_EQ(back->cameras.size(), 1u);
  const camera_s &camera = back->cameras[0];
  EXPECT_EQ(camera.name, state.cameras[0].name);
  EXPECT_EQ(camera.path, state.cameras[0].path);
  EXPECT_EQ(camera.serial, "");
  EXPECT_EQ(camera.vid, 0x7A51);
  EXPECT_EQ(camera.pid, 0xB717);
  EXPECT_EQ(camera.source, state.cameras[0].source);
  EXPECT_EQ(camera.topology, state.cameras[0].topology);
  ASSERT_EQ(camera.extension_units.size(), 1u);
  EXPECT_TRUE(IsEqualGUID(camera.extension_units[0].guid, state.cameras[0].extension_units[0].guid));
  EXPECT_EQ(camera.extension_units[0].controls, (std::vector<uint8_t>{0xff, 0x03}));
  ASSERT_EQ(camera.formats.size(), 2u);
  EXPECT_EQ(camera.formats[0].intervals, (std::vector<int64_t>{333333, 666666}));
  EXPECT_FALSE(camera.formats[0].video_info2);
  EXPECT_TRUE(camera.formats[1].video_info2);
  EXPECT_EQ(camera.plug, 0x1234567890ABCDEFull);
  ASSERT_EQ(back->microphones.size(), 1u);
  // The microphone's path was never set, and it must come back empty instead of making the record
  // invalid.
  EXPECT_EQ(back->microphones[0].path, "");
  EXPECT_EQ(back->microphones[0].formats[1].bits, 24);
}

TEST(devhost_state, line_breaks_in_names_cannot_forge_records) {
  state_s state = two_device_state();
  // Written out as it is, this name would close the camera's record and open a second one called
  // "injected". The three line breaks must turn into spaces, which leaves one camera with a
  // harmless one-line name.
  state.cameras[0].name = "evil\nend\ncamera\nname injected";
  auto back = parse_state(format_state(state));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->cameras.size(), 1u);
  EXPECT_EQ(back->cameras[0].name, "evil end camera name injected");
}

TEST(devhost_state, incomplete_or_foreign_text_is_refused) {
  std::string whole = format_state(two_device_state());
  // Cuts at the first end line, which closes the camera, so the text keeps its header and a record
  // that never ends.
  std::string cut = whole.substr(0, whole.find("end\n"));
  // The other texts fail by a wrong header or by one bad line in a closed record: a height that is
  // no number, a malformed guid, an unknown topology node, and an audio line with two numbers
  // instead of three. One such line is enough to refuse the whole state.
  const std::vector<std::string> cases = {
      "",
      "devhost-state 2\n",
      cut,  // a camera block without its end
      "devhost-state 1\ncamera\nformat MJPG 640 x vi 333333\nend\n",
      "devhost-state 1\ncamera\nxu {nonsense} 1 1 ff\nend\n",
      "devhost-state 1\ncamera\ntopology camera_terminal wormhole\nend\n",
      "devhost-state 1\nmicrophone\naudio 2 48000\nend\n",
  };
  for (const std::string &text : cases) EXPECT_FALSE(parse_state(text)) << text;
}

TEST(devhost_state, state_of_a_dead_host_counts_as_no_devices) {
  // No host has run in this test to create the folder, so it must exist before the state can be
  // published.
  std::filesystem::create_directories(folder());
  state_s state = two_device_state();
  ASSERT_TRUE(publish_state(state));
  auto live = read_state();
  ASSERT_TRUE(live);
  EXPECT_EQ(live->cameras.size(), 1u);

  pid_t child = fork();
  // _exit ends the child without running the test program's own cleanup or flushing its copied
  // output buffers.
  if (child == 0) _exit(0);
  int status = 0;
  // Until it is waited for, an ended child still holds its pid. After this call the number no
  // longer names that process.
  waitpid(child, &status, 0);
  state.host_pid = child;  // a process that has ended
  ASSERT_TRUE(publish_state(state));
  // The state is well formed and differs from the one accepted above in nothing but its pid, so
  // the dead process must be the reason for the refusal.
  EXPECT_FALSE(read_state());
}

TEST(devhost_state, interface_class_is_the_last_braced_guid_of_the_path) {
  struct case_s {
    std::string path;
    std::string expected;  // empty: none
  };
  // The second path has three braced parts: the first is no guid, the second is one, and the last
  // is the class that counts. Lower case in the path comes back as upper case. The other two give
  // nothing, one for having no braces and one because its braces hold no guid.
  const std::vector<case_s> cases = {
      {"\\\\?\\usb#vid_7a51&pid_c614&mi_00#7&2&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global",
       "{65E8773D-8F56-11D0-A3B9-00A0C9223196}"},
      {"\\\\?\\SWD#MMDEVAPI#{0.0.1.00000000}.{4b6f3a10-2c1d-4e5f-8a9b-0c1d2e3f4a5b}#{2eef81be-33fa-4800-9670-"
       "1cd474972c3f}",
       "{2EEF81BE-33FA-4800-9670-1CD474972C3F}"},
      {"Microphone Array (Realtek(R) Audio)", ""},
      {"\\\\?\\usb#vid_1&pid_2#{not-a-guid}", ""},
  };
  for (const case_s &c : cases) {
    auto guid = interface_class_of_path(c.path);
    EXPECT_EQ(guid ? compat::guid_to_text(*guid) : std::string(), c.expected) << c.path;
  }
}

}  // namespace
