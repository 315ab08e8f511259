// Scenario files: the shipped sample and the defaults and errors of hand-written ones.
#include "devhost/scenario.h"

#include <compat/guid_text.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using compat::devhost::topology_node_e;

TEST(devhost_scenario, sample_serves_the_three_models_an_unknown_camera_and_microphones) {
  devhost::scenario_s scenario;
  std::string error;
  ASSERT_TRUE(devhost::load_scenario(DEVHOST_SAMPLE_SCENARIO, scenario, error)) << error;
  // The units are compared as text, so vendor_unit must be spelled the way guid_to_text writes it:
  // in braces and upper case.
  struct expected_s {
    uint16_t pid;
    const char *vendor_unit;  // the model's extension unit, empty for the unknown camera
  };
  const std::vector<expected_s> models = {{0xC614, "{9F8C7B6D-1E4A-3C2D-5B6A-7E8F9D0C1B2A}"},
                                          {0xB717, "{9D1638E3-1E6E-71FB-91ED-C4C0DF70FF37}"},
                                          {0xD473, "{2DD3A84E-BCE2-2BE0-7A52-DE1198CF142F}"}};
  ASSERT_EQ(scenario.cameras.size(), 4u);
  // Runs over the three models, not the four cameras, and pairs them by position, so the table
  // must follow the order of the sample file. The fourth camera is checked on its own after the
  // loop.
  for (size_t i = 0; i < models.size(); ++i) {
    const auto &camera = scenario.cameras[i].device;
    EXPECT_EQ(camera.vid, 0x7A51) << camera.name;
    EXPECT_EQ(camera.pid, models[i].pid) << camera.name;
    char ids[32];
    // Device paths spell their ids in lower case with four digits, so 0xC614 has to appear as
    // "vid_7a51&pid_c614".
    snprintf(ids, sizeof ids, "vid_7a51&pid_%04x", models[i].pid);
    EXPECT_NE(camera.path.find(ids), std::string::npos) << camera.path;
    EXPECT_FALSE(camera.serial.empty());
    // The model's unit may stand anywhere among the camera's extension units, and others beside it
    // are accepted.
    bool has_unit = std::any_of(camera.extension_units.begin(), camera.extension_units.end(), [&](const auto &unit) {
      return compat::guid_to_text(unit.guid) == models[i].vendor_unit;
    });
    EXPECT_TRUE(has_unit) << camera.name;
    EXPECT_TRUE(scenario.cameras[i].present);
  }
  EXPECT_EQ(scenario.cameras[3].device.vid, 0x0BDA);
  EXPECT_TRUE(scenario.cameras[3].device.extension_units.empty());
  EXPECT_GE(scenario.microphones.size(), 4u);
}

TEST(devhost_scenario, omitted_fields_take_the_defaults_of_a_usb_camera) {
  devhost::scenario_s scenario;
  std::string error;
  // The camera gives its ids, one extension unit and one format, but no path, topology, serial or
  // source. The microphone gives nothing but its name. The checks below look at what the parser
  // fills in for them.
  ASSERT_TRUE(devhost::parse_scenario(R"({
    "cameras": [{"name": "Bare", "vid": "1234", "pid": "abcd", "present": false,
                 "extension_units": [{"guid": "{11111111-2222-3333-4444-555555555555}", "unit_id": 5,
                                      "controls": "01"}],
                 "formats": [{"subtype": "YUY2", "width": 640, "height": 480, "fps": [25]}]}],
    "microphones": [{"name": "Mic"}]
  })",
                                      scenario, error))
      << error;
  const auto &camera = scenario.cameras[0].device;
  EXPECT_FALSE(scenario.cameras[0].present);
  // Without a topology in the file, this camera gets a chain of three nodes, in this order, that
  // ends in the extension unit.
  EXPECT_EQ(camera.topology,
            (std::vector<topology_node_e>{topology_node_e::camera_terminal, topology_node_e::processing_unit,
                                          topology_node_e::extension_unit}));
  // rfind with position 0 tests for a prefix. Together with the next check it fixes the two ends
  // of the generated path and leaves the instance part between them open.
  EXPECT_EQ(camera.path.rfind("\\\\?\\usb#vid_1234&pid_abcd&mi_00#", 0), 0u) << camera.path;
  EXPECT_NE(camera.path.find("#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global"), std::string::npos);
  // Intervals count units of 100 nanoseconds, so 25 frames per second become 10,000,000 / 25 =
  // 400000.
  EXPECT_EQ(camera.formats[0].intervals, (std::vector<int64_t>{400000}));
  EXPECT_EQ(camera.source_format, "lavfi");
  // The generated source takes its size and rate from the camera's format, and the sine tone
  // checked next gives it sound as well.
  EXPECT_NE(camera.source.find("size=640x480:rate=25"), std::string::npos) << camera.source;
  EXPECT_NE(camera.source.find("sine"), std::string::npos) << camera.source;
  // A microphone without formats still gets one, so it can be opened for recording at 48000
  // samples a second.
  ASSERT_EQ(scenario.microphones[0].device.formats.size(), 1u);
  EXPECT_EQ(scenario.microphones[0].device.formats[0].sample_rate, 48000);
}

TEST(devhost_scenario, a_media_file_can_be_the_source) {
  devhost::scenario_s scenario;
  std::string error;
  ASSERT_TRUE(devhost::parse_scenario(R"({"cameras": [{"name": "Clip", "vid": "1", "pid": "2",
      "source": {"file": "/media/clip.mp4"},
      "formats": [{"subtype": "MJPG", "width": 1280, "height": 720, "intervals": [333333]}]}]})",
                                      scenario, error))
      << error;
  // The file's path is taken over unchanged. The empty source_format sets it apart from a
  // generated source, which carries "lavfi".
  EXPECT_EQ(scenario.cameras[0].device.source, "/media/clip.mp4");
  EXPECT_EQ(scenario.cameras[0].device.source_format, "");
}

TEST(devhost_scenario, mistakes_are_named) {
  // names is a fragment that the error must contain, so the rest of the message may be reworded
  // without touching this table.
  struct case_s {
    const char *text;
    const char *names;
  };
  // Each text has one mistake in an otherwise acceptable scenario, so the error can be traced to
  // it. "MJPEG" fails for having five letters, the next format because it gives neither fps nor
  // intervals, and the microphone's because it has channels but no rate or bits.
  const std::vector<case_s> cases = {
      {"[1, 2]", "JSON object"},
      {R"({"cameras": [{"vid": "1", "pid": "2"}]})", "without a name"},
      {R"({"cameras": [{"name": "A", "vid": "xyz", "pid": "2"}]})", "vid and pid"},
      {R"({"cameras": [{"name": "A", "vid": "1", "pid": "2", "formats": [{"subtype": "MJPEG", "width": 1,
          "height": 1, "fps": [30]}]}]})",
       "four-letter subtype"},
      {R"({"cameras": [{"name": "A", "vid": "1", "pid": "2", "formats": [{"subtype": "MJPG", "width": 1,
          "height": 1}]}]})",
       "fps or intervals"},
      {R"({"cameras": [{"name": "A", "vid": "1", "pid": "2", "topology": ["flux"]}]})", "unknown topology node"},
      {R"({"cameras": [{"name": "A", "vid": "1", "pid": "2", "extension_units": [{"guid": "x", "unit_id": 1,
          "controls": ""}]}]})",
       "extension unit"},
      {R"({"microphones": [{"name": "M", "formats": [{"channels": 2}]}]})", "channels, rate and bits"},
  };
  for (const case_s &c : cases) {
    // A fresh scenario and error for each case, so that a message left over from an earlier one
    // cannot satisfy the search.
    devhost::scenario_s scenario;
    std::string error;
    EXPECT_FALSE(devhost::parse_scenario(c.text, scenario, error)) << c.text;
    EXPECT_NE(error.find(c.names), std::string::npos) << error;
  }
}

// A field of the wrong kind is refused by name, never read as absent: {"cameras": 5} is no
// scenario without cameras.
TEST(devhost_scenario, fields_of_the_wrong_kind_are_refused_by_name) {
  // A valid camera with the given fields added.
  const auto with = [](const std::string &fields) {
    // The text breaks off inside the camera object, right after its pid, so the added fields must
    // begin with a comma. The closing brackets for the camera, the list and the scenario follow
    // them.
    return R"({"cameras": [{"name": "A", "vid": "1", "pid": "2")" + fields + "}]}";
  };
  // The second text is the whole error. It leads from the outside in: the camera or microphone by
  // name, then the part, then the field. Where no name can be used yet, the position stands in for
  // it, as in "cameras"[0]. Positions count from 0, so in [30, "15"] the wrong entry is "fps"[1].
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"cameras": 5})", R"("cameras" must be a list)"},
      {R"({"cameras": {"name": "A"}})", R"("cameras" must be a list)"},
      {R"({"cameras": [5]})", R"("cameras"[0] must be an object)"},
      {R"({"microphones": "Mic"})", R"("microphones" must be a list)"},
      {R"({"cameras": [{"name": 7, "vid": "1", "pid": "2"}]})", R"("cameras"[0]: "name" must be a text)"},
      {with(R"(, "present": "no")"), R"(camera "A": "present" must be true or false)"},
      {with(R"(, "serial": 12)"), R"(camera "A": "serial" must be a text)"},
      {with(R"(, "path": ["x"])"), R"(camera "A": "path" must be a text)"},
      {with(R"(, "source": "clip.mp4")"), R"(camera "A": "source" must be an object)"},
      {with(R"(, "source": {"file": 3})"), R"(camera "A": the source: "file" must be a text)"},
      {with(R"(, "topology": "camera_terminal")"), R"(camera "A": "topology" must be a list)"},
      {with(R"(, "topology": ["camera_terminal", 2])"), R"(camera "A": "topology"[1] must be a text)"},
      {with(R"(, "extension_units": {"unit_id": 4})"), R"(camera "A": "extension_units" must be a list)"},
      {with(
           R"(, "extension_units": [{"guid": "{11111111-2222-3333-4444-555555555555}", "unit_id": "4", "controls": "01"}])"),
       R"(camera "A": an extension unit: "unit_id" must be a number)"},
      {with(R"(, "formats": [{"subtype": "MJPG", "width": "640", "height": 480, "fps": [30]}])"),
       R"(camera "A": a format: "width" must be a number)"},
      {with(R"(, "formats": [{"subtype": "MJPG", "width": 640, "height": 480, "fps": 30}])"),
       R"(camera "A": a format: "fps" must be a list)"},
      {with(R"(, "formats": [{"subtype": "MJPG", "width": 640, "height": 480, "fps": [30, "15"]}])"),
       R"(camera "A": a format: "fps"[1] must be a number)"},
      {with(R"(, "storage": "E")"), R"(camera "A": "storage" must be an object)"},
      {with(R"(, "storage": {"letter": 69})"), R"(camera "A": the storage: "letter" must be a text)"},
      {R"({"microphones": [{"name": "M", "present": 1}]})", R"(microphone "M": "present" must be true or false)"},
      {R"({"microphones": [{"name": "M", "formats": [{"channels": 2, "rate": "48000", "bits": 16}]}]})",
       R"(microphone "M": a format: "rate" must be a number)"},
  };
  for (const auto &[text, names] : cases) {
    devhost::scenario_s scenario;
    std::string error;
    EXPECT_FALSE(devhost::parse_scenario(text, scenario, error)) << text;
    // Compared as a whole, unlike the fragments in the test above, so a changed word in these
    // messages must be changed in the table too.
    EXPECT_EQ(error, names) << text;
  }
}

}  // namespace
