// Microphone enumeration over the device host: voices only, never what the computer plays.
#include "devhost_fixture.h"
#include "platform/windows/devices/dshow_device_enumerator.h"

namespace {

using platform_devices_test::devhost_fixture;

// Lists microphones through the device host and checks which devices are kept, in what order and
// with which ids and paths. The fixture has no SetUp of its own because the tests need different
// scenarios: two serve the sample, and one writes a list of names that must be filtered out. Each
// test therefore has to serve a scenario before it enumerates.
class microphone_enumeration : public devhost_fixture {};

TEST_F(microphone_enumeration, sample_microphones_without_loopback_sources) {
  serve(DEVHOST_SAMPLE_SCENARIO);
  const auto microphones = platform::list_microphones();
  QStringList names;
  for (const auto &microphone : microphones) names << microphone.name;
  EXPECT_EQ(names, (QStringList{"Microphone (VelkCam C614)", "Microphone (VelkCam B717)", "Microphone (VelkCam D473)",
                                "Microphone Array (Realtek(R) Audio)"}));
  // Guards the indexed accesses below, which reach up to the fourth microphone.
  ASSERT_EQ(microphones.size(), 4);
  EXPECT_TRUE(microphones[0].device_path.startsWith(QStringLiteral("\\\\?\\SWD#MMDEVAPI#")));
  EXPECT_TRUE(microphones[0].device_path.endsWith(QStringLiteral("#{2eef81be-33fa-4800-9670-1cd474972c3f}")));
  // A device without an interface path goes by its name.
  EXPECT_EQ(microphones[3].device_path, microphones[3].name);
  // Wave input ids come as 32-bit integers, one per wave device in the system's order; the
  // loopback devices left out keep theirs, so the listed ids rise but may skip.
  int previous = -1;
  for (const auto &microphone : microphones) {
    // Strictly greater, so a repeated id fails as well as a falling one. Starting from -1 lets the
    // first device have id 0.
    EXPECT_GT(microphone.wave_in_id, previous) << microphone.name.toStdString();
    previous = microphone.wave_in_id;
    EXPECT_FALSE(microphone.is_default);
  }
}

TEST_F(microphone_enumeration, every_loopback_word_excludes_in_any_capitalisation) {
  const std::vector<std::string> excluded = {"Line 1 (VIRTUAL Audio)",
                                             "Loopback Recorder",
                                             "STEREO MIX (Realtek)",
                                             "What U Hear (Sound Blaster)",
                                             "What You Hear",
                                             "Hi-Fi Audio Cable Output",
                                             "Input (VB-AUDIO Point)",
                                             "Capture Input terminal",
                                             "Streaming Microphone",
                                             "virtual-audio-capturer",
                                             "screen-capture-recorder-audio",
                                             "Waveout Mix"};
  // The js delimiter is needed because the text itself contains a closing parenthesis followed by
  // a quote, which would end a plain raw string. This first name is the only one that may survive;
  // it shows that the words Microphone and Audio do not exclude a device by themselves.
  std::string json = R"js({"microphones": [{"name": "Headset Microphone (USB Audio)"})js";
  // Names go into the JSON unescaped, so a name added to the list must not contain a quote or a
  // backslash.
  for (const std::string &name : excluded) json += ", {\"name\": \"" + name + "\"}";
  json += "]}";
  serve_text(json);
  const auto microphones = platform::list_microphones();
  ASSERT_EQ(microphones.size(), 1);
  EXPECT_EQ(microphones[0].name, QStringLiteral("Headset Microphone (USB Audio)"));
}

TEST_F(microphone_enumeration, unplugged_microphones_are_not_listed) {
  serve(DEVHOST_SAMPLE_SCENARIO);
  // The host has to be serving already, since the command changes the devices of the running host.
  ASSERT_EQ(devhost::run_devhost(test_support::program_folder(), {"--unplug", "Microphone (VelkCam B717)"}), 0);
  QStringList names;
  for (const auto &microphone : platform::list_microphones()) names << microphone.name;
  EXPECT_FALSE(names.contains(QStringLiteral("Microphone (VelkCam B717)")));
  // The sample lists four microphones, so 3 shows that only the unplugged one disappeared.
  EXPECT_EQ(names.size(), 3);
}

}  // namespace
