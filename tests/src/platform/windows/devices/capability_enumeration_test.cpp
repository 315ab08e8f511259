// Capture capabilities of the sample cameras: sizes and frame rates offered to the user, the
// compressed format asked of FFmpeg, the support table and setting the pin to MJPEG.
#include "devhost_fixture.h"
#include "platform/windows/devices/dshow_capability_enumerator.h"

namespace {

using platform::dshow_capability_enumerator_s;
using platform_devices_test::devhost_fixture;

// Puts the capability enumerator's queries to a device host that serves the sample scenario,
// started anew for every test by the fixture's SetUp. The queries take a camera's display name,
// except setting the pin, which takes a device path, so the paths needed for that test are kept
// here. All expected tables describe the same sample cameras, so a format changed in the scenario
// can touch several tests at once. The last test replaces the sample with a scenario of its own.
const QString c614_path = QStringLiteral(
    "\\\\?\\usb#vid_7a51&pid_c614&mi_00#7&2f6a1c0d&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");
const QString d473_path = QStringLiteral(
    "\\\\?\\usb#vid_7a51&pid_d473&mi_00#7&3a90b412&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");

// Flattens the list into one text so that a single comparison covers sizes, rates and their order.
// 1280x720 with the rates 30 and 60 becomes "1280x720@30,60, ", with the trailing comma and space,
// and an empty list becomes the empty text.
std::string describe(const QList<platform::resolution_info_s> &resolutions) {
  std::string text;
  for (const auto &resolution : resolutions) {
    text += std::to_string(resolution.size.width()) + "x" + std::to_string(resolution.size.height()) + "@";
    for (int rate : resolution.frame_rates) text += std::to_string(rate) + ",";
    text += " ";
  }
  return text;
}

class capability_enumeration : public devhost_fixture {
 protected:
  // A fatal failure inside serve() makes GoogleTest skip the test body, so no test goes on without
  // its host.
  void SetUp() override { serve(DEVHOST_SAMPLE_SCENARIO); }
};

TEST_F(capability_enumeration, capabilities_follow_the_pin_order_with_default_rate_and_range) {
  QList<platform::video_capability_s> capabilities;
  ASSERT_TRUE(dshow_capability_enumerator_s::enumerate_capabilities(QStringLiteral("VelkCam C614"), capabilities));
  // Has to stop the test on a mismatch, because the loop below indexes the list with the positions
  // of the seven expected entries.
  ASSERT_EQ(capabilities.size(), 7);
  struct expected_s {
    // kind is compared as a bare number. Read against the codec test, 0 is the MJPEG type (1080p
    // from 15 to 30), 1 the H.264 type that reaches 60, and 3 the NV12 type that runs only at 10.
    int width, height, kind, min_fps, max_fps, own_rate;
  };
  const std::vector<expected_s> expected = {
      {1920, 1080, 0, 15, 30, 30}, {1280, 720, 0, 30, 60, 60}, {640, 480, 0, 15, 30, 30}, {1920, 1080, 1, 30, 60, 60},
      {640, 480, 2, 15, 30, 30},   {1920, 1080, 2, 5, 5, 5},   {1280, 720, 3, 10, 10, 10}};
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto &capability = capabilities[static_cast<qsizetype>(i)];
    EXPECT_EQ(capability.width, expected[i].width) << i;
    EXPECT_EQ(capability.height, expected[i].height) << i;
    EXPECT_EQ(capability.kind, expected[i].kind) << i;
    EXPECT_EQ(capability.min_fps, expected[i].min_fps) << i;
    EXPECT_EQ(capability.max_fps, expected[i].max_fps) << i;
    // The set holds just the type's own default rate. The other rates are known only through
    // min_fps and max_fps: the first entry has {30} here, and 15 to 29 follow from its range.
    EXPECT_EQ(capability.frame_rates, QSet<int>{expected[i].own_rate}) << i;
  }
  QList<platform::video_capability_s> none;
  // The trailing space is the point: names are matched exactly, without trimming. An unknown
  // camera answers false and leaves the list empty.
  EXPECT_FALSE(dshow_capability_enumerator_s::enumerate_capabilities(QStringLiteral("VelkCam C614 "), none));
  EXPECT_TRUE(none.isEmpty());
}

TEST_F(capability_enumeration, resolutions_list_compressed_sizes_landscape_first) {
  struct case_s {
    const char *camera;
    std::string expected;
  };
  // The rates listed are not the whole range. The 640x480 MJPEG type runs from 15 to 30 but shows
  // only 30, while the 1280x720 type from 30 to 60 shows both. An unknown name and an empty name
  // give an empty list rather than an error.
  const std::vector<case_s> cases = {
      // H.264 at 60 adds 60 to the MJPEG 1080p size; YUY2 and NV12 sizes are not offered.
      {"VelkCam C614", "1920x1080@30,60, 1280x720@30,60, 640x480@30, "},
      {"VelkCam B717", "3840x2160@30, 1920x1080@30,60, 1280x720@30,60, "},
      // The portrait size comes after every landscape size.
      {"VelkCam D473", "1920x1080@30, 1280x720@30, 1080x1920@30, "},
      {"USB2.0 HD UVC WebCam", "1280x720@30, "},
      {"No Such Camera", ""},
      {"", ""},
  };
  for (const case_s &c : cases)
    EXPECT_EQ(describe(dshow_capability_enumerator_s::list_resolutions(QString::fromUtf8(c.camera))), c.expected)
        << c.camera;
}

TEST_F(capability_enumeration, preferred_codec_is_mjpeg_before_h264_and_never_raw) {
  struct case_s {
    const char *camera;
    QSize size;
    int fps;
    const char *codec;
  };
  // An empty codec means that no compressed type serves the size at that rate. The answer goes by
  // the range of a type and not by the offered list: 3840x2160 at 15 gives mjpeg although the size
  // list shows only 30 for it.
  const std::vector<case_s> cases = {
      {"VelkCam C614", {1920, 1080}, 30, "mjpeg"},
      {"VelkCam C614", {1920, 1080}, 60, "h264"},   // only the H.264 type reaches 60
      {"VelkCam C614", {1920, 1080}, 25, "mjpeg"},  // inside the MJPEG range 15..30
      {"VelkCam C614", {1280, 720}, 60, "mjpeg"},
      {"VelkCam C614", {1920, 1080}, 0, ""},
      {"VelkCam C614", {1280, 720}, 10, ""},  // NV12 only at 10
      {"VelkCam D473", {640, 480}, 30, ""},   // YUY2 only
      {"VelkCam B717", {3840, 2160}, 15, "mjpeg"},
      {"VelkCam B717", {3840, 2160}, 60, ""},
      {"No Such Camera", {1920, 1080}, 30, ""},
  };
  for (const case_s &c : cases)
    EXPECT_EQ(dshow_capability_enumerator_s::preferred_vcodec(QString::fromUtf8(c.camera), c.size, c.fps).toStdString(),
              c.codec)
        << c.camera << " " << c.size.width() << "x" << c.size.height() << "@" << c.fps;
}

TEST_F(capability_enumeration, support_table_of_the_three_standard_sizes) {
  struct case_s {
    const char *camera;
    // per 2160p, 1080p, 720p: supported, fps30, fps60
    std::array<std::array<bool, 3>, 3> flags;
  };
  const std::vector<case_s> cases = {
      {"VelkCam C614", {{{false, false, false}, {true, true, true}, {true, true, true}}}},
      {"VelkCam B717", {{{true, true, false}, {true, true, true}, {true, true, true}}}},
      {"VelkCam D473", {{{false, false, false}, {true, true, false}, {true, true, false}}}},
      {"No Such Camera", {{{false, false, false}, {false, false, false}, {false, false, false}}}},
  };
  for (const case_s &c : cases) {
    auto table = dshow_capability_enumerator_s::format_support_table(QString::fromUtf8(c.camera));
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(table.entries[i].supported, c.flags[i][0]) << c.camera << " entry " << i;
      EXPECT_EQ(table.entries[i].fps30, c.flags[i][1]) << c.camera << " entry " << i;
      EXPECT_EQ(table.entries[i].fps60, c.flags[i][2]) << c.camera << " entry " << i;
    }
  }
  auto b717 = dshow_capability_enumerator_s::format_support_table(QStringLiteral("VelkCam B717"));
  EXPECT_EQ(b717.supported_sizes(), (QList<QSize>{{3840, 2160}, {1920, 1080}, {1280, 720}}));
  EXPECT_EQ(b717.frame_rates_for(QSize(3840, 2160)), QList<int>{30});
  // The size is supported but its fps60 flag is not set, which gives 1013. The next line shows the
  // same rate passing with 0 for 1080p, where the flag is set.
  EXPECT_EQ(b717.validate(QSize(3840, 2160), 60), 1013);
  EXPECT_EQ(b717.validate(QSize(1920, 1080), 60), 0);
}

TEST_F(capability_enumeration, capture_pin_is_set_to_an_mjpeg_type_of_the_size) {
  struct case_s {
    QString path;
    QSize size;
    int fps;
    bool set;
  };
  // Falling back to the size's first MJPEG type covers a positive rate that no type comes near,
  // but not a rate of 0, which is refused even for a size that has MJPEG types. An empty path and
  // a path of no camera answer false in the same way.
  const std::vector<case_s> cases = {
      {c614_path.toUpper(), {1280, 720}, 30, true},  // found by path in any case
      {c614_path, {1920, 1080}, 60, true},           // no type near 60: the size's first MJPEG type
      {d473_path, {640, 480}, 30, false},            // YUY2 only
      {c614_path, {1920, 1080}, 0, false},
      {QString(), {1280, 720}, 30, false},
      {QStringLiteral("\\\\?\\usb#vid_0000&pid_0000#nothing"), {1280, 720}, 30, false},
  };
  for (const case_s &c : cases)
    EXPECT_EQ(dshow_capability_enumerator_s::set_capture_format_mjpeg(c.path, c.size, c.fps), c.set)
        << c.path.toStdString() << " " << c.size.width() << "x" << c.size.height() << "@" << c.fps;
}

TEST_F(capability_enumeration, cameras_sharing_a_name_answer_with_the_first) {
  // SetUp has already started a host with the sample, so that one has to end before serve_text()
  // starts another from the written scenario.
  host_.stop();
  serve_text(R"({"cameras": [
    {"name": "Twin", "vid": "1", "pid": "1", "formats": [{"subtype": "MJPG", "width": 800, "height": 600, "fps": [30]}]},
    {"name": "Twin", "vid": "1", "pid": "2", "formats": [{"subtype": "MJPG", "width": 1024, "height": 768, "fps": [30]}]}
  ]})");
  // The twins offer different sizes, so the text tells which one answered. A merged list would
  // also show 1024x768.
  EXPECT_EQ(describe(dshow_capability_enumerator_s::list_resolutions(QStringLiteral("Twin"))), "800x600@30, ");
}

}  // namespace
