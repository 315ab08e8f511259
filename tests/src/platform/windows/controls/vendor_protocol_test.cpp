// The simulated firmware's side of the vendor protocol: which payloads it takes, what state
// they leave, and what it answers. The Windows layer's tests rely on it refusing anything a
// real camera would stall on, so that a wrong byte on the wire shows as a failure.
#include <gtest/gtest.h>

#include <string>

#include "camera_controls/vendor_protocol.h"

namespace {

using sim_camera::vendor_protocol;

// Fills up with zeros to the given length. A length equal to the text's, such as 5 for AI_ON, adds
// no zero at all, which one of the refused cases relies on.
std::vector<std::uint8_t> padded(const std::string &text, std::size_t length) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.resize(length, 0);
  return bytes;
}

// A case holds the bare text; the test pads it to the length of the selector's control, so the
// cases need not know that length.
struct accepted_case {
  std::string name;
  int selector;
  std::string text;
  std::function<bool(const sim_camera::vendor_state_s &)> holds;
};

// Gives failure messages the case name in place of a dump of the struct's bytes. It must stay in
// the type's own namespace, or googletest will not find it.
void PrintTo(const accepted_case &c, std::ostream *os) { *os << c.name; }

class vendor_command_accepted : public testing::TestWithParam<accepted_case> {};

TEST_P(vendor_command_accepted, changes_the_state) {
  const auto &c = GetParam();
  vendor_protocol firmware;
  // A feature's index is its selector minus one, so selector 2 works on features[1]. The factory
  // reset case needs this too: it checks that the flag was cleared.
  firmware.state.features[1] = true;  // so that OFF commands have something to change
  ASSERT_TRUE(firmware.command(c.selector, padded(c.text, vendor_protocol::control_length(c.selector))));
  EXPECT_TRUE(c.holds(firmware.state));
}

// The texts must match to the letter, Auto_Framin_OFF included. Selector 9 takes several kinds of
// command, told apart by their first word. Case names become part of the test names, so they must
// be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    texts, vendor_command_accepted,
    testing::Values(
        accepted_case{"ai_on", 1, "AI_ON", [](auto &s) { return s.features[0]; }},
        accepted_case{"framing_off", 2, "Auto_Framin_OFF", [](auto &s) { return !s.features[1]; }},
        accepted_case{"hdr_on", 7, "HDR_ON", [](auto &s) { return s.features[6]; }},
        accepted_case{"portrait_2", 8, "Portrait_Screen_2", [](auto &s) { return s.portrait_screen == 2; }},
        accepted_case{"mute", 9, "mute 1", [](auto &s) { return s.mute; }},
        accepted_case{"desktop", 9, "desktop 1", [](auto &s) { return s.desktop; }},
        accepted_case{"up_1000", 9, "up start 1000", [](auto &s) { return s.moving == "up" && s.move_speed == 1000; }},
        accepted_case{"default", 9, "default", [](auto &s) { return s.factory_resets == 1 && !s.features[1]; }}),
    [](const auto &info) { return info.param.name; });

// Holds the whole payload, not a text to be padded, because the length and the bytes after the
// text are themselves what some cases get wrong.
struct refused_case {
  std::string name;
  int selector;
  std::vector<std::uint8_t> payload;
};

void PrintTo(const refused_case &c, std::ostream *os) { *os << c.name; }

class vendor_command_refused : public testing::TestWithParam<refused_case> {};

TEST_P(vendor_command_refused, stalls_and_keeps_the_state) {
  const auto &c = GetParam();
  vendor_protocol firmware;
  // The firmware is new, so these fields start out at zero or off, and any change seen below would
  // come from the refused command.
  EXPECT_FALSE(firmware.command(c.selector, c.payload));
  EXPECT_EQ(firmware.state.factory_resets, 0);
  EXPECT_FALSE(firmware.state.features[0]);
  EXPECT_EQ(firmware.state.follow_mode, 0);
}

// Several cases sit right at a limit: 5 and 61 bytes around the 60 that are wanted, and speeds 0
// and 1001, where 1000 is accepted above. Follow modes are raw numbers in 4 bytes, so the
// character '1', which is 49, is no mode.
INSTANTIATE_TEST_SUITE_P(payloads, vendor_command_refused,
                         testing::Values(refused_case{"unpadded_text", 1, padded("AI_ON", 5)},
                                         refused_case{"too_long", 1, padded("AI_ON", 61)},
                                         refused_case{"other_feature_text", 1, padded("HDR_ON", 60)},
                                         refused_case{"lower_case", 1, padded("ai_on", 60)},
                                         refused_case{"garbage_after_zero", 1,
                                                      [] {
                                                        auto p = padded("AI_ON", 60);
                                                        // Byte 40 lies far behind the five letters, so this
                                                        // passes only if the firmware checks the zeros up to
                                                        // the end and does not stop at the first one.
                                                        p[40] = 'x';
                                                        return p;
                                                      }()},
                                         refused_case{"speed_0", 9, padded("up start 0", 60)},
                                         refused_case{"speed_1001", 9, padded("up start 1001", 60)},
                                         refused_case{"mute_2", 9, padded("mute 2", 60)},
                                         refused_case{"follow_3", 10, {3, 0, 0, 0}},
                                         refused_case{"follow_as_digit", 10, {'1', 0, 0, 0}},
                                         refused_case{"selector_11", 11, padded("AI_ON", 60)}),
                         [](const auto &info) { return info.param.name; });

TEST(vendor_reply, state_bytes_as_raw_values_or_digits) {
  vendor_protocol firmware;
  firmware.state.features[6] = true;
  firmware.state.flip = true;
  firmware.state.desktop = true;
  firmware.state.follow_mode = 16;
  firmware.state.portrait_screen = 2;

  auto hdr = firmware.reply(7);
  ASSERT_TRUE(hdr);
  EXPECT_EQ(hdr->size(), 60u);
  EXPECT_EQ((*hdr)[0], 1);
  // The status reply has one byte per setting: flip is byte 0 and desktop byte 4. With these two
  // on, the digits further down read 10001.
  EXPECT_EQ((*firmware.reply(9))[0], 1);
  EXPECT_EQ((*firmware.reply(9))[4], 1);
  // The follow mode control is 4 bytes long, unlike the 60 of the HDR control, and its reply
  // carries the number 16 as it is.
  EXPECT_EQ((*firmware.reply(10)), (std::vector<std::uint8_t>{16, 0, 0, 0}));

  // The style is applied when a reply is built, so the same state now comes out as characters:
  // portrait screen 2 becomes '2', which is byte 50.
  firmware.style = sim_camera::reply_style_e::ascii_digits;
  const auto status = *firmware.reply(9);
  EXPECT_EQ(std::string(status.begin(), status.begin() + 5), "10001");
  EXPECT_EQ((*firmware.reply(8))[0], '2');

  firmware.ai_reply_as_text = true;
  firmware.state.features[0] = true;
  const auto ai = *firmware.reply(1);
  // Reading it as a C string works because the text is followed by zeros; the comparison would
  // also fail on a stray byte after AI_ON.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(ai.data())), "AI_ON");
  // There is no selector 11, and an unknown selector gives no reply instead of an empty one.
  EXPECT_FALSE(firmware.reply(11));
}

}  // namespace
