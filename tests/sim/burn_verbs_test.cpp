// The device host's burn-mode verbs in this process: a scenario's DRAM id word, the plug options
// for it, and the logs of what a unit ran and which command blocks it accepted, with the clock
// that delayed writes of tagged programs follow.
#include "devhost/burn_verbs.h"
#include "devhost/device_host.h"
#include "devhost/scenario.h"

#include <gtest/gtest.h>
#include <winerror.h>

#include <memory>
#include <string>

namespace {

// EXPECT is used because an ASSERT cannot stand in a function that returns a value. The host comes
// from an empty scenario and knows no burn verbs until the test registers them.
std::unique_ptr<devhost::device_host> make_host() {
  devhost::scenario_s scenario;
  std::string error;
  EXPECT_TRUE(devhost::parse_scenario("{}", scenario, error)) << error;
  return std::make_unique<devhost::device_host>(std::move(scenario));
}

// Shifting gives the low byte first whatever the byte order of the machine: 0xC00 becomes 00 0C 00
// 00.
std::string le32(std::uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(v >> (8 * i));
  return out;
}

TEST(burn_verbs, a_scenario_device_holds_its_dram_id_word_and_wrong_values_stop_the_host) {
  auto host = make_host();
  std::string error;
  ASSERT_TRUE(devhost::register_burn_verbs(
      *host, R"({"burn_devices": [{"name": "ddr4", "dram_id_addr": 134217820, "dram_id": 3072}]})", error))
      << error;
  // 134217820 is 0x0800005C, the address given in the scenario, and 3072 is 0xC00, so the four
  // bytes read there must be that word.
  auto reply = host->handle("burn.peek", "ddr4", "0 134217820 4");
  ASSERT_EQ(reply.status, 0u);
  EXPECT_EQ(reply.payload, le32(0xC00));

  // 4294967296 is 2 to the power of 32, one more than the field can hold. The text "0xC00" is
  // refused too: the scenario wants a JSON number, while the plug options also read hexadecimal
  // text.
  const std::pair<const char *, const char *> bad_cases[] = {
      {R"({"burn_devices": [{"name": "x", "dram_id": -1}]})", "32-bit number"},
      {R"({"burn_devices": [{"name": "x", "dram_id": "0xC00"}]})", "32-bit number"},
      {R"({"burn_devices": [{"name": "x", "dram_id_addr": 4294967296}]})", "32-bit number"},
      // Fields of the wrong kind are named, not taken as absent.
      {R"({"burn_devices": {"name": "x"}})", R"("burn_devices" must be a list)"},
      {R"({"burn_devices": ["x"]})", R"("burn_devices"[0] must be an object)"},
      {R"({"burn_devices": [{"name": "x", "present": "no"}]})", R"(burn device "x": "present" must be true or false)"},
      {R"({"burn_devices": [{"name": "x", "stage": 2}]})", R"(burn device "x": "stage" must be a text)"}};
  for (const auto &[bad, names] : bad_cases) {
    // Each bad text gets a host of its own, so nothing registered by an earlier case can influence
    // the result.
    auto other = make_host();
    error.clear();
    EXPECT_FALSE(devhost::register_burn_verbs(*other, bad, error)) << bad;
    EXPECT_NE(error.find(names), std::string::npos) << error;
  }
}

TEST(burn_verbs, plug_options_set_the_dram_id_and_refuse_what_is_no_number) {
  auto host = make_host();
  std::string error;
  ASSERT_TRUE(devhost::register_burn_verbs(*host, "", error)) << error;
  // One option is hexadecimal and the other decimal, so both notations are covered. The peek below
  // uses the same address in decimal.
  ASSERT_EQ(host->handle("burn.plug", "lp4", "dram_id_addr=0x0800005C dram_id=6144").status, 0u);
  EXPECT_EQ(host->handle("burn.peek", "lp4", "0 134217820 4").payload, le32(6144));
  // In turn these are a prefix without digits, digits followed by letters, a negative number and a
  // value above 4294967295, the largest that fits 32 bits.
  for (const char *bad : {"dram_id=0x", "dram_id=12ab", "dram_id_addr=-4", "dram_id=99999999999"})
    EXPECT_EQ(host->handle("burn.plug", "other", bad).status, static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER))
        << bad;
}

TEST(burn_verbs, a_new_unit_has_empty_logs_and_the_clock_verb_takes_milliseconds_or_host) {
  auto host = make_host();
  std::string error;
  ASSERT_TRUE(devhost::register_burn_verbs(*host, "", error)) << error;
  ASSERT_EQ(host->handle("burn.plug", "unit", "").status, 0u);
  EXPECT_EQ(host->handle("burn.runs", "unit", "").payload, "");
  EXPECT_EQ(host->handle("burn.commands", "unit", "").payload, "");
  // An unknown unit must be an error, so that it cannot be mistaken for a known unit whose log is
  // still empty.
  EXPECT_EQ(host->handle("burn.runs", "nobody", "").status, static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
  // The clock verb is called without a unit name, and "host" is the one word it takes in place of
  // a number.
  EXPECT_EQ(host->handle("burn.clock", "", "5000").status, 0u);
  EXPECT_EQ(host->handle("burn.clock", "", "host").status, 0u);
  EXPECT_EQ(host->handle("burn.clock", "", "soon").status, static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER));
}

// The root hash of "burn.setup" goes into one 512-byte security record behind its 16-byte header:
// 496 bytes are taken and read back, one more is refused with the reason and the hash held stays.
TEST(burn_verbs, the_setup_verb_takes_a_root_hash_that_fits_its_record_and_refuses_a_longer_one) {
  auto host = make_host();
  std::string error;
  ASSERT_TRUE(devhost::register_burn_verbs(*host, "", error)) << error;
  ASSERT_EQ(host->handle("burn.plug", "unit", "").status, 0u);
  struct case_s {
    size_t bytes;
    bool taken;
  };
  const case_s cases[] = {{1, true}, {496, true}, {497, false}, {4096, false}};
  // Holds the last accepted hash, which burn.state must go on showing after each refusal.
  std::string held;
  for (const case_s &c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes");
    // Two hex digits make one byte, so 496 bytes are 992 digits. Refused hashes use another digit,
    // so even a partly stored one would show in the state.
    const std::string hash(2 * c.bytes, c.taken ? 'c' : 'd');
    auto reply = host->handle("burn.setup", "unit", "sec_hash=" + hash + " efuse=1");
    if (c.taken) {
      EXPECT_EQ(reply.status, 0u) << reply.payload;
      held = hash;
    } else {
      EXPECT_EQ(reply.status, static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER));
      EXPECT_NE(reply.payload.find("sec_hash: " + std::to_string(c.bytes) + " bytes"), std::string::npos)
          << reply.payload;
      EXPECT_NE(reply.payload.find("at most 496"), std::string::npos) << reply.payload;
    }
    EXPECT_NE(host->handle("burn.state", "unit", "").payload.find("sec_hash=" + held + "\n"), std::string::npos);
  }
  // Three digits do not make whole bytes, so this fails as a malformed value and not because of
  // its length.
  EXPECT_EQ(host->handle("burn.setup", "unit", "sec_hash=abc").payload, "sec_hash: not a valid value: \"abc\"");
}

}  // namespace
