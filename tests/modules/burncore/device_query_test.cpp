// The two device queries of the engine's table (slots 0 and 1) as the tool makes them when a
// device arrives: each opens the device, sends one command and closes the device again, whatever
// the command did; a stage byte other than 1 or 2 fails closed.
#include "cbw_fake_device.h"
#include "burn_cmd.h"
#include "burncore_if.h"

#include <compat/compat.h>
#include <compat/object_handles.h>

#include <gtest/gtest.h>

namespace {

using burn_test::bytes;
using burn_test::csw;

const char *const device_path = "\\\\?\\usb#vid_6c1d&pid_2018#burn_query_test#{d21b9083-2a1b-4e22-bf72-af1400e962fa}";

// Builds the 32-byte information reply with the stage at byte 9 and the private area's length, low
// byte first, at bytes 10 and 11: 0x0140 becomes 40 01.
bytes info_reply(uint8_t stage, uint16_t private_len) {
  bytes info(32, 0);
  info[8] = 5;
  info[9] = stage;
  info[10] = static_cast<uint8_t>(private_len);
  info[11] = static_cast<uint8_t>(private_len >> 8);
  return info;
}

// Unlike a fixture that holds the device open, this one only registers it. Each query must do its
// own open and close, which TearDown checks by comparing the counts.
class device_query : public testing::Test {
 protected:
  void SetUp() override {
    compat_debug_capture(1);
    handles_before = compat_handle_count();
  }
  void TearDown() override {
    EXPECT_EQ(fake.opens(), fake.closes()) << "every query closes the device";
    EXPECT_EQ(compat_handle_count(), handles_before);
    compat_debug_capture(0);
  }
  burn_test::cbw_fake_device fake{device_path};
  uint32_t handles_before = 0;
};

// Runs one information query, two private-area reads and one write against the same path.
TEST_F(device_query, the_tool_order_opens_and_closes_the_device_for_each_query) {
  int stage = 0, value = 0;
  fake.script(info_reply(1, 64));
  fake.script(csw(0));
  ASSERT_EQ(DorvatGetDevInfo(nullptr, device_path, &stage, &value), 0) << compat::debug_take();
  EXPECT_EQ(stage, STAGE_POL);
  EXPECT_EQ(value, 64);

  uint8_t area[64] = {};
  for (int read = 0; read < 2; ++read) {
    // The two reads get different fill bytes, 0xA0 and 0xA1, so the second cannot pass on data
    // left from the first.
    fake.script(bytes(64, static_cast<uint8_t>(0xA0 + read)));
    fake.script(csw(0));
    ASSERT_EQ(DorvatDataXfer(nullptr, device_path, 0x80, area, 64), 0) << compat::debug_take();
    EXPECT_EQ(area[0], 0xA0 + read);
  }
  area[0] = 0x02;
  fake.script(csw(0));
  ASSERT_EQ(DorvatDataXfer(nullptr, device_path, 0, area, 64), 0) << compat::debug_take();

  // One open per query: the information query, two reads and the write.
  EXPECT_EQ(fake.opens(), 4);
  EXPECT_EQ(fake.closes(), 4);
  std::vector<bytes> outs = fake.outs();
  // Four blocks and one data OUT. The reads receive their data over bulk IN, so only the write
  // adds a second entry, at index 4.
  ASSERT_EQ(outs.size(), 5u);
  // Byte 15 is the opcode and byte 12 the direction flag, 0x80 for a read and 0 for a write.
  EXPECT_EQ(outs[0][15], 1);
  EXPECT_EQ(outs[1][15], 49);
  EXPECT_EQ(outs[1][12], 0x80);
  EXPECT_EQ(outs[2][12], 0x80);
  EXPECT_EQ(outs[3][15], 49);
  EXPECT_EQ(outs[3][12], 0x00) << "the write";
  EXPECT_EQ(outs[4], bytes(area, area + 64));
}

struct stage_case_s {
  uint8_t stage_byte;
  int expected_stage;  // 0: the query fails
};

class device_query_stage : public device_query, public testing::WithParamInterface<stage_case_s> {};

// Both outputs start at -1 to tell a written value from an untouched one. An unknown stage sets
// the stage to 0 and leaves the value alone.
TEST_P(device_query_stage, the_stage_byte_gives_the_stage_or_fails_closed) {
  const stage_case_s c = GetParam();
  int stage = -1, value = -1;
  fake.script(info_reply(c.stage_byte, 0x0140));
  // The command itself succeeds in every case, so a failing result can only come from the stage
  // byte.
  fake.script(csw(0));
  int ret = DorvatGetDevInfo(nullptr, device_path, &stage, &value);
  EXPECT_EQ(stage, c.expected_stage);
  if (c.expected_stage == 0) {
    EXPECT_NE(ret, 0);
    EXPECT_EQ(value, -1) << "no value from a device in an unknown stage";
  } else {
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(value, 0x0140) << "the 16 bits at byte 10";
  }
  EXPECT_EQ(fake.opens(), 1);
  EXPECT_EQ(fake.closes(), 1);
}

// 0xF1 has the low bits of a valid stage, so its failure shows that the whole byte is compared.
INSTANTIATE_TEST_SUITE_P(stages, device_query_stage,
                         testing::Values(stage_case_s{0, 0}, stage_case_s{1, STAGE_POL}, stage_case_s{2, STAGE_POM},
                                         stage_case_s{3, 0}, stage_case_s{0xF1, 0}),
                         [](const testing::TestParamInfo<stage_case_s> &info) {
                           return "stage_byte_" + std::to_string(info.param.stage_byte);
                         });

// The information query fails on the status although its data arrived with a valid stage, and the
// stage is still reported as 0.
TEST_F(device_query, a_failing_command_fails_the_query_and_the_device_is_still_closed) {
  int stage = -1, value = 0;
  fake.script(info_reply(1, 64));
  fake.script(csw(2));
  EXPECT_NE(DorvatGetDevInfo(nullptr, device_path, &stage, &value), 0);
  EXPECT_EQ(stage, 0);

  uint8_t area[64] = {};
  // One reply is enough here, because a write reads nothing but its status block.
  fake.script(csw(1));  // the write's status: not supported
  EXPECT_NE(DorvatDataXfer(nullptr, device_path, 0, area, 64), 0);
  EXPECT_EQ(fake.opens(), 2);
  EXPECT_EQ(fake.closes(), 2);
}

TEST_F(device_query, a_private_area_transfer_needs_a_buffer_and_a_positive_length_before_it_opens) {
  uint8_t area[64] = {};
  int probe = 0;
  EXPECT_NE(DorvatDataXfer(nullptr, device_path, 0x80, area, 0), 0);
  EXPECT_NE(DorvatDataXfer(nullptr, device_path, 0x80, area, -64), 0);
  EXPECT_NE(DorvatDataXfer(nullptr, device_path, 0x80, nullptr, 64), 0);
  // A non-null first argument turns the call into a probe. It sets the int to 1 and succeeds
  // before the path, buffer and length are looked at, so the same null buffer and zero length that
  // fail above are accepted.
  EXPECT_EQ(DorvatDataXfer(&probe, nullptr, 0x80, nullptr, 0), 0);
  EXPECT_EQ(probe, 1);
  EXPECT_EQ(fake.opens(), 0);
}

TEST_F(device_query, a_device_that_is_not_there_fails_both_queries) {
  const char *absent = "\\\\?\\usb#vid_6c1d&pid_2018#absent#{d21b9083-2a1b-4e22-bf72-af1400e962fa}";
  int stage = -1, value = 0;
  uint8_t area[64] = {};
  EXPECT_NE(DorvatGetDevInfo(nullptr, absent, &stage, &value), 0);
  EXPECT_EQ(stage, 0);
  EXPECT_NE(DorvatDataXfer(nullptr, absent, 0x80, area, 64), 0);
  // From here on the failures are null arguments. Two of these calls name the registered path, so
  // the zero open count below shows that they are refused before the device is opened.
  EXPECT_NE(DorvatGetDevInfo(nullptr, device_path, nullptr, &value), 0);
  EXPECT_NE(DorvatGetDevInfo(nullptr, device_path, &stage, nullptr), 0);
  EXPECT_NE(DorvatGetDevInfo(nullptr, nullptr, &stage, &value), 0);
  EXPECT_EQ(fake.opens(), 0);
}

// Makes the same two queries through the table that the loaded module returns. The module runs in
// this process, so its opens reach the same fake and are counted there.
TEST_F(device_query, the_engine_module_answers_the_queries_through_slots_0_and_1) {
  HMODULE module = LoadLibraryA("dorvat.dll");
  ASSERT_NE(module, nullptr);
  // GetProcAddress returns an untyped function pointer; GetIF takes an interface id and hands back
  // the table as void *.
  auto get_if = reinterpret_cast<void *(*)(const char *)>(GetProcAddress(module, "GetIF"));
  ASSERT_NE(get_if, nullptr);
  const auto *engine = static_cast<const burncore_if *>(get_if(BURNCORE_GUID));
  ASSERT_NE(engine, nullptr);
  int stage = 0, value = 0;
  fake.script(info_reply(2, 64));
  fake.script(csw(0));
  EXPECT_EQ(engine->DorvatGetDevInfo(nullptr, device_path, &stage, &value), 0) << compat::debug_take();
  EXPECT_EQ(stage, STAGE_POM);
  uint8_t area[64] = {};
  fake.script(bytes(64, 0x02));
  fake.script(csw(0));
  EXPECT_EQ(engine->DorvatDataXfer(nullptr, device_path, 0x80, area, 64), 0) << compat::debug_take();
  EXPECT_EQ(area[0], 0x02);
  EXPECT_EQ(fake.opens(), 2);
  EXPECT_EQ(fake.closes(), 2);
  // The table was obtained from the module, so the last call through it comes before this release.
  FreeLibrary(module);
}

}  // namespace
