// The command layer and the USB command transport against a scripted device behind the driver's
// bulk codes: the bytes of every command block, the status rules, the data phases, the
// main-stage transfer split, the tag counter, and the branches of transports that are not part
// of the engine yet.
#include "cbw_fake_device.h"
#include "burn_cmd.h"
#include "burn_usb.h"

#include <compat/compat.h>
#include <compat/object_handles.h>

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>

namespace {

using burn_test::bytes;
using burn_test::csw;
using burn_test::le32;
using burn_test::le64;

const char *const device_path = "\\\\?\\usb#vid_6c1d&pid_2018#burn_cmd_test#{d21b9083-2a1b-4e22-bf72-af1400e962fa}";

// Gives each test an open USB record backed by its own fake, then checks that closing it releases
// every handle and matches every open.
class command_layer : public testing::Test {
 protected:
  void SetUp() override {
    compat_debug_capture(1);
    // Taken before the open, so that TearDown compares against a count without the device's own
    // handle.
    handles_before = compat_handle_count();
    dev.flag = BURN_DEV_USB;
    ASSERT_EQ(usb_dev_open(device_path, &dev), 0) << compat::debug_take();
    ASSERT_NE(dev.handle, 0u);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp failed. The handle may then still be 0, and
    // closing such a record is an error.
    if (dev.handle != 0) {
      EXPECT_EQ(usb_dev_close(&dev), 0);
    }
    EXPECT_EQ(dev.handle, 0u) << "closing zeroes the record's handle";
    EXPECT_EQ(compat_handle_count(), handles_before);
    EXPECT_EQ(fake.opens(), fake.closes());
    compat_debug_capture(0);
  }

  // Its constructor registers the path, so the fake exists before SetUp opens the device and
  // outlives the close in TearDown.
  burn_test::cbw_fake_device fake{device_path};
  burn_dev dev{};
  uint32_t handles_before = 0;
};

// What one command must put into its block.
struct block_case_s {
  const char *name;
  std::function<int(burn_dev *)> send;
  // In the order the command reads them: the data phase first, if it has one, then the status
  // block.
  std::vector<bytes> replies;
  uint32_t data_len;
  uint8_t flags;
  uint8_t cb_len;
  // False means that the tag field at bytes 4 to 7 must be zero.
  bool tagged;
  std::vector<std::pair<int, uint8_t>> command;  // (byte of the command area, value)
  std::vector<bytes> data_out;                   // OUTs after the block
};

// Spreads a value over consecutive positions, low byte first: le_bytes(9, 0x200, 4) gives (9, 0),
// (10, 2), (11, 0), (12, 0).
std::vector<std::pair<int, uint8_t>> le_bytes(int at, uint64_t value, int width) {
  std::vector<std::pair<int, uint8_t>> out;
  for (int i = 0; i < width; ++i) out.emplace_back(at + i, static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

std::vector<std::pair<int, uint8_t>> join(std::initializer_list<std::vector<std::pair<int, uint8_t>>> parts) {
  std::vector<std::pair<int, uint8_t>> out;
  for (const auto &part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Sends each command once through the same open record and compares the whole 31-byte block, the
// data OUTs that follow it and, at the end, the tags across all of them.
TEST_F(command_layer, every_usb_command_builds_its_block_and_runs_its_phases) {
  // The buffers are static because the lambdas in the table capture nothing and can still name
  // them.
  static uint8_t four[4] = {1, 2, 3, 4};
  static uint8_t sixteen[16];
  static uint8_t area[64];
  static uint8_t info[32];
  static uint32_t check = 0;
  bytes info_reply(32, 0);
  info_reply[9] = 2;
  bytes check_reply = csw(0, 0, 0xC0DEC0DE);
  // Positions in the command lists count from byte 15 of the block, where the opcode stands. The
  // less obvious rows split a value over two places. The erase length 0x100000200 leaves 0x200 in
  // command bytes 9 to 12 and its upper half, 1, in the block's data length, although no data
  // follows. The check code command likewise puts its arguments 1 and 0x10 there. The main-stage
  // write splits 0x107 into 7 at byte 14 and 1 at byte 15.
  const std::vector<block_case_s> cases = {
      {"get information",
       [](burn_dev *d) { return cmd_get_dev_info(d, nullptr, info); },
       {info_reply, csw(0)},
       32,
       0x80,
       16,
       true,
       {{0, 1}},
       {}},
      {"disconnect", [](burn_dev *d) { return cmd_disconnect_dev(d); }, {csw(0)}, 0, 0x80, 16, true, {{0, 15}}, {}},
      {"loader-stage write",
       [](burn_dev *d) { return cmd_pol_xfer(d, four, 0x80001000, 4, 0); },
       {csw(0)},
       4,
       0,
       16,
       true,
       join({{{0, 17}}, le_bytes(1, 0x80001000, 4), le_bytes(5, 4, 4)}),
       {bytes(four, four + 4)}},
      {"loader-stage read",
       [](burn_dev *d) { return cmd_pol_xfer(d, four, 0x80002000, 4, 0x80); },
       {bytes{9, 8, 7, 6}, csw(0)},
       4,
       0x80,
       16,
       true,
       join({{{0, 17}}, le_bytes(1, 0x80002000, 4), le_bytes(5, 4, 4)}),
       {}},
      {"loader-stage run",
       [](burn_dev *d) { return cmd_pol_run(d, 0x80008000, 7); },
       {csw(0)},
       0,
       0,
       16,
       true,
       join({{{0, 18}, {13, 7}}, le_bytes(1, 0x80008000, 4)}),
       {}},
      {"main-stage write with the unformatted bit",
       [](burn_dev *d) { return cmd_pom_xfer(d, sixteen, 0x123456789ull, 16, 2, 0, 0x107); },
       {csw(0)},
       16,
       0,
       16,
       true,
       join({{{0, 33}, {13, 2}, {14, 7}, {15, 1}}, le_bytes(1, 0x123456789ull, 8), le_bytes(9, 16, 4)}),
       {bytes(16, 0)}},
      {"main-stage run",
       [](burn_dev *d) { return cmd_pom_run(d, 0x40100000, 2, 1); },
       {csw(0)},
       0,
       0x80,
       16,
       true,
       join({{{0, 34}, {14, 2}, {15, 1}}, le_bytes(1, 0x40100000, 4)}),
       {}},
      {"private-area read",
       [](burn_dev *d) { return cmd_prv_xfer(d, nullptr, 0x80, area, 64); },
       {bytes(64, 0x5A), csw(0)},
       64,
       0x80,
       16,
       true,
       {{0, 49}},
       {}},
      {"check code",
       [](burn_dev *d) { return device_cal_check_code(d, 0x200000000ull, 2, 7, 1, 0x10, &check); },
       {check_reply, csw(0)},
       1,
       0x80,
       0,
       false,
       join({{{0, 51}, {13, 2}, {14, 7}}, le_bytes(1, 0x200000000ull, 8), le_bytes(9, 0x10, 4)}),
       {}},
      {"close storage",
       [](burn_dev *d) { return cmd_pom_close(d, 3); },
       {csw(0)},
       0,
       0,
       0,
       true,
       {{0, 52}, {13, 3}},
       {}},
      {"erase past 4 GiB",
       [](burn_dev *d) { return cmd_pom_send_erase(d, 0x300000000ull, 0x100000200ull, 4, 5); },
       {csw(0)},
       1,
       0,
       0,
       true,
       join({{{0, 53}, {13, 4}, {14, 5}}, le_bytes(1, 0x300000000ull, 8), le_bytes(9, 0x200, 4)}),
       {}},
  };
  for (const block_case_s &c : cases) {
    SCOPED_TRACE(c.name);
    // The fake keeps the OUTs of earlier cases, so this case's block is found by its offset from
    // here.
    size_t outs_before = fake.outs().size();
    // Replies must be queued before the send, because a bulk IN that finds none fails at once.
    for (const bytes &reply : c.replies) fake.script(reply);
    ASSERT_EQ(c.send(&dev), 0) << compat::debug_take();
    std::vector<bytes> outs = fake.outs();
    // Exactly one block plus the listed data OUTs; a fatal check, since the lines below index into
    // the list.
    ASSERT_EQ(outs.size(), outs_before + 1 + c.data_out.size());
    const bytes &block = outs[outs_before];
    ASSERT_EQ(block.size(), 31u);
    EXPECT_EQ(le32(block, 0), 0u) << "signature";
    EXPECT_EQ(le32(block, 8), c.data_len);
    EXPECT_EQ(block[12], c.flags);
    EXPECT_EQ(block[13], 0) << "LUN";
    EXPECT_EQ(block[14], c.cb_len);
    // Starting from zeros makes the comparison also prove that every byte a case does not name is
    // zero.
    bytes expected_command(16, 0);
    for (const auto &[at, value] : c.command) expected_command[at] = value;
    EXPECT_EQ(bytes(block.begin() + 15, block.end()), expected_command);
    if (!c.tagged) {
      EXPECT_EQ(le32(block, 4), 0u) << "no tag";
    }
    for (size_t i = 0; i < c.data_out.size(); ++i) EXPECT_EQ(outs[outs_before + 1 + i], c.data_out[i]);
  }
  EXPECT_EQ(check, 0xC0DEC0DEu);
  // The read case overwrites the buffer that the write case sent as 1, 2, 3, 4, so the write has
  // to stay ahead of it in the table.
  EXPECT_EQ(four[0], 9) << "the read's data phase arrived";
  EXPECT_EQ(area[63], 0x5A);
  EXPECT_EQ(fake.unanswered(), 0);

  // The tagged blocks carry consecutive values of the one counter.
  std::vector<uint32_t> tags;
  // Opcode 51 is the untagged check code command. Leaving it out and still expecting consecutive
  // tags shows that it uses up no tag.
  for (const bytes &block : fake.blocks())
    if (block[15] != 51) tags.push_back(le32(block, 4));
  // The mask allows for the counter wrapping during the run: 0xFFFF is followed by 0.
  for (size_t i = 1; i < tags.size(); ++i) EXPECT_EQ(tags[i], (tags[i - 1] + 1) & 0xFFFF) << i;
}

// How a status block decides a command's result.
struct status_case_s {
  const char *name;
  std::function<int(burn_dev *)> send;
  std::vector<bytes> replies;
  int expected;  // 0 success, 1 the value 1, -1 a failure (a line number above 1)
};

// Status 1 means something different to each group: close and erase count it as success, the check
// code command returns it as the value 1, and transfers, information and run fail. Disconnect
// ignores the status but still checks the signature. The accepted signature is 0, so even
// 0x53425355, which USB bulk-only mass storage uses, is wrong here.
TEST_F(command_layer, status_blocks_decide_success_as_each_command_counts_them) {
  static uint8_t buf[32];
  static uint32_t check = 0;
  const bytes good_info(32, 0);
  const std::vector<status_case_s> cases = {
      {"close storage not supported", [](burn_dev *d) { return cmd_pom_close(d, 0); }, {csw(1)}, 0},
      {"erase not supported", [](burn_dev *d) { return cmd_pom_send_erase(d, 0, 512, 0, 0); }, {csw(1)}, 0},
      {"check code not supported",
       [](burn_dev *d) { return device_cal_check_code(d, 0, 1, 0, 0, 512, &check); },
       {csw(1)},
       1},
      {"transfer not supported", [](burn_dev *d) { return cmd_pol_xfer(d, buf, 0x1000, 8, 0); }, {csw(1)}, -1},
      {"information not supported",
       [](burn_dev *d) { return cmd_get_dev_info(d, nullptr, buf); },
       {bytes(32, 0), csw(1)},
       -1},
      {"run not supported", [](burn_dev *d) { return cmd_pom_run(d, 0x1000, 0, 0); }, {csw(1)}, -1},
      {"close storage failed", [](burn_dev *d) { return cmd_pom_close(d, 0); }, {csw(2)}, -1},
      {"close storage with a wrong signature",
       [](burn_dev *d) { return cmd_pom_close(d, 0); },
       {csw(0, 0x53425355)},
       -1},
      {"disconnect with any status", [](burn_dev *d) { return cmd_disconnect_dev(d); }, {csw(0x7F)}, 0},
      {"disconnect with a wrong signature",
       [](burn_dev *d) { return cmd_disconnect_dev(d); },
       {csw(0, 0x53425355)},
       -1},
      {"transfer with a wrong signature",
       [](burn_dev *d) { return cmd_pol_xfer(d, buf, 0x1000, 8, 0); },
       {csw(0, 1)},
       -1},
      {"status block that never arrives", [](burn_dev *d) { return cmd_pol_run(d, 0x1000, 0); }, {}, -1},
      {"short status block", [](burn_dev *d) { return cmd_pol_run(d, 0x1000, 0); }, {bytes(12, 0)}, -1},
      {"check code with a failing status after the reply",
       [](burn_dev *d) { return device_cal_check_code(d, 0, 1, 0, 0, 512, &check); },
       {csw(0, 0, 5), csw(2)},
       -1},
  };
  (void)good_info;
  for (const status_case_s &c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one queue, so each must consume exactly what it scripts. A leftover reply
    // would answer the next case, and the one whose status block never arrives relies on an empty
    // queue.
    for (const bytes &reply : c.replies) fake.script(reply);
    int ret = c.send(&dev);
    // A failure has to exceed 1, otherwise it could not be told apart from the check code
    // command's "not supported" result.
    if (c.expected == -1)
      EXPECT_GT(ret, 1);
    else
      EXPECT_EQ(ret, c.expected);
  }
}

TEST_F(command_layer, a_short_data_phase_fails_and_the_status_block_is_not_read) {
  uint8_t buf[8] = {};
  fake.script(bytes{1, 2, 3, 4});  // 4 of the 8 bytes: a short packet
  fake.script(csw(0));
  EXPECT_NE(cmd_pol_xfer(&dev, buf, 0x1000, 8, 0x80), 0);
  // The status block is still waiting: the next command reads it as its own.
  EXPECT_EQ(cmd_pol_run(&dev, 0x1000, 0), 0);
  // Had the failed transfer read the status block, the run would have found the queue empty and
  // raised this count.
  EXPECT_EQ(fake.unanswered(), 0);
}

// Covers zero addresses and lengths, null buffers and null records.
TEST_F(command_layer, missing_arguments_fail_before_anything_is_sent) {
  uint8_t buf[8] = {};
  uint32_t check = 0;
  EXPECT_NE(cmd_pol_xfer(&dev, buf, 0, 8, 0), 0) << "loader-stage address 0";
  EXPECT_NE(cmd_pol_xfer(&dev, buf, 0x1000, 0, 0), 0);
  EXPECT_NE(cmd_pol_xfer(&dev, nullptr, 0x1000, 8, 0), 0);
  EXPECT_NE(cmd_pol_run(&dev, 0, 0), 0) << "loader-stage run at 0";
  EXPECT_NE(cmd_pom_xfer(&dev, buf, 0, 0, 1, 0, 0), 0);
  EXPECT_NE(cmd_pom_xfer(&dev, nullptr, 0, 8, 1, 0, 0), 0);
  EXPECT_NE(cmd_get_dev_info(&dev, nullptr, nullptr), 0);
  EXPECT_NE(cmd_prv_xfer(&dev, nullptr, 0x80, nullptr, 64), 0);
  EXPECT_NE(device_cal_check_code(&dev, 0, 1, 0, 0, 8, nullptr), 0);
  EXPECT_NE(cmd_get_dev_info(nullptr, nullptr, buf), 0);
  EXPECT_NE(cmd_disconnect_dev(nullptr), 0);
  EXPECT_NE(cmd_pom_close(nullptr, 0), 0);
  EXPECT_NE(cmd_pom_send_erase(nullptr, 0, 1, 0, 0), 0);
  EXPECT_NE(device_cal_check_code(nullptr, 0, 1, 0, 0, 8, &check), 0);
  // Nothing is scripted, so a command that was sent would fail as well. Only the empty list proves
  // that the arguments were refused first.
  EXPECT_TRUE(fake.outs().empty());

  // The main stage may write at address 0.
  fake.script(csw(0));
  EXPECT_EQ(cmd_pom_xfer(&dev, buf, 0, 8, 1, 0, 0), 0);
}

// The record is a copy with a changed handle, which leaves dev intact for TearDown to close.
TEST_F(command_layer, a_record_that_names_no_usb_device_fails_without_sending) {
  uint8_t buf[32] = {};
  burn_dev stale = dev;
  stale.handle = dev.handle + 1000;  // no such object
  EXPECT_NE(cmd_get_dev_info(&stale, nullptr, buf), 0);
  EXPECT_NE(cmd_pom_close(&stale, 0), 0);
  EXPECT_TRUE(fake.outs().empty());
}

// The serial branch on a record whose handle is no open port, the network branch without a
// network record: each command fails, and nothing reaches the USB device.
TEST_F(command_layer, serial_and_network_branches_fail_on_records_that_name_no_port_or_network_device) {
  uint8_t buf[64] = {};
  uint32_t check = 0;
  burn_dev serial{};
  // The handle is that of the open USB device, so a serial command that strayed onto the USB path
  // would show up in the fake's OUTs.
  serial.handle = dev.handle;
  serial.flag = BURN_DEV_SERIAL;
  EXPECT_NE(cmd_get_dev_info(&serial, nullptr, buf), 0);
  EXPECT_NE(cmd_disconnect_dev(&serial), 0);
  EXPECT_NE(cmd_pol_xfer(&serial, buf, 0x1000, 8, 0), 0);
  EXPECT_NE(cmd_pol_run(&serial, 0x1000, 0), 0);
  EXPECT_NE(cmd_pom_xfer(&serial, buf, 0, 8, 1, 0, 0), 0);
  EXPECT_NE(cmd_pom_run(&serial, 0x1000, 0, 0), 0);
  EXPECT_NE(cmd_prv_xfer(&serial, nullptr, 0x80, buf, 64), 0) << "a transfer that moves nothing is no success";
  EXPECT_NE(device_cal_check_code(&serial, 0, 1, 0, 0, 8, &check), 0);
  // Commands without a serial form send nothing there.
  EXPECT_EQ(cmd_pom_close(&serial, 0), 0);
  EXPECT_EQ(cmd_pom_send_erase(&serial, 0, 512, 0, 0), 0);
  EXPECT_TRUE(fake.outs().empty());

  // The network functions get a null record, and each must return a failure.
  EXPECT_NE(get_net_devinfo(nullptr, buf), 0);
  EXPECT_NE(net_dev_init(nullptr, 7), 0);
  EXPECT_NE(net_format_storage(nullptr, 7), 0);
  EXPECT_NE(net_dev_reset(nullptr), 0);
  EXPECT_NE(net_xfer_data(nullptr, buf, 0, 8, 1, 0, 0), 0);
}

// 0x100000 bytes in chunks of 0x10000 make 16 pieces. Address and length are each passed as a low
// and a high 32-bit half.
TEST_F(command_layer, the_main_stage_split_sends_pieces_of_the_chunk_with_advancing_addresses) {
  bytes data(0x100000);
  std::iota(data.begin(), data.end(), 0);
  // Every piece is a complete command, so each needs its own status block.
  for (int i = 0; i < 16; ++i) fake.script(csw(0));
  ASSERT_EQ(pom_cmd_xfer(&dev, data.data(), 0x10000000, 0, 0x100000, 0, 2, 0, 7, 0x10000), 0) << compat::debug_take();
  std::vector<bytes> outs = fake.outs();
  // Two OUTs per piece: the block at even positions and its data at odd ones.
  ASSERT_EQ(outs.size(), 32u);
  for (int i = 0; i < 16; ++i) {
    const bytes &block = outs[2 * i];
    EXPECT_EQ(block[15], 33);
    // Byte 16 of the block is command byte 1, where the 64-bit address begins. Piece 3 must carry
    // 0x10030000.
    EXPECT_EQ(le64(block, 16), 0x10000000ull + i * 0x10000ull) << i;
    EXPECT_EQ(le32(block, 24), 0x10000u);
    EXPECT_EQ(outs[2 * i + 1], bytes(data.begin() + i * 0x10000, data.begin() + (i + 1) * 0x10000)) << i;
  }
}

TEST_F(command_layer, the_split_of_a_64_bit_length_cuts_full_chunks_carries_the_address_and_stops_at_a_failure) {
  // A length of 4 GiB + 5 bytes from just below 4 GiB; the third piece fails.
  bytes data(3 * 0x1000, 0x11);
  // Two successes and one failure are scripted. The buffer holds only three chunks, so the
  // transfer has to end at the third piece; a fourth would read beyond it.
  fake.script(csw(0));
  fake.script(csw(0));
  fake.script(csw(2));
  EXPECT_NE(pom_cmd_xfer(&dev, data.data(), 0xFFFFF000u, 0, 5, 1, 2, 0, 7, 0x1000), 0);
  std::vector<bytes> blocks = fake.blocks();
  ASSERT_EQ(blocks.size(), 3u) << "the first failing piece ends the transfer";
  // The second address needs the carry into the upper half: 0xFFFFF000 + 0x1000 = 0x100000000.
  const uint64_t expected[] = {0xFFFFF000ull, 0x100000000ull, 0x100001000ull};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(le64(blocks[i], 16), expected[i]) << i;
    // The low half of the length is only 5. Full chunks show that the high half, 1, is counted
    // too; otherwise the first piece would be 5 bytes long.
    EXPECT_EQ(le32(blocks[i], 8), 0x1000u) << i;
  }
}

// A chunk of zero would never advance through the data, so it is refused like the missing
// arguments, before any block goes out.
TEST_F(command_layer, the_split_refuses_an_empty_length_a_missing_buffer_and_a_zero_chunk) {
  uint8_t buf[16] = {};
  EXPECT_NE(pom_cmd_xfer(&dev, buf, 0, 0, 0, 0, 1, 0, 7, 0x1000), 0);
  EXPECT_NE(pom_cmd_xfer(&dev, nullptr, 0, 0, 16, 0, 1, 0, 7, 0x1000), 0);
  EXPECT_NE(pom_cmd_xfer(nullptr, buf, 0, 0, 16, 0, 1, 0, 7, 0x1000), 0);
  EXPECT_NE(pom_cmd_xfer(&dev, buf, 0, 0, 16, 0, 1, 0, 7, 0), 0);
  EXPECT_TRUE(fake.outs().empty());
}

// The counter takes no record and other tests advance it, so the test compares with the first
// value it gets and not with a fixed one. The loop makes 65535 calls, which puts the last call
// exactly 65536 after the first.
TEST(command_tag, the_tag_returns_to_its_value_after_65536_commands) {
  uint16_t first = next_cbw_tag();
  for (int i = 1; i < 65536; ++i) next_cbw_tag();
  EXPECT_EQ(next_cbw_tag(), first);
}

// No fake is registered here, so the open itself fails. The record must keep handle 0 and no
// handle may leak.
TEST(usb_device, a_path_that_does_not_exist_fails_the_open_with_its_three_log_lines) {
  compat_debug_capture(1);
  burn_dev dev{0, BURN_DEV_USB, 0};
  uint32_t before = compat_handle_count();
  EXPECT_NE(usb_dev_open("\\\\?\\usb#vid_6c1d&pid_2018#nobody#{d21b9083-2a1b-4e22-bf72-af1400e962fa}", &dev), 0);
  EXPECT_EQ(dev.handle, 0u);
  EXPECT_EQ(dev.flag, BURN_DEV_USB) << "the flag is the caller's";
  EXPECT_EQ(compat_handle_count(), before);
  // Taken before the later failing calls, so the text belongs to the first open alone. Error 2 is
  // ERROR_FILE_NOT_FOUND. Each piece of text is searched for separately, which leaves their order
  // unchecked.
  std::string log = compat::debug_take();
  EXPECT_NE(log.find("GetLastError() = 2\n"), std::string::npos) << log;
  EXPECT_NE(log.find("device_name=\\\\?\\usb#vid_6c1d&pid_2018#nobody"), std::string::npos) << log;
  EXPECT_NE(log.find("GetCurrentThreadId = "), std::string::npos) << log;
  EXPECT_NE(usb_dev_open(nullptr, &dev), 0);
  // A path longer than the object's name field is refused, not cut to another device's path.
  const std::string long_path = "\\\\?\\usb#" + std::string(1100, 'a');
  EXPECT_EQ(v_dev_open(long_path.c_str()), nullptr);
  // The failed opens left the handle at 0, and closing such a record reports a failure.
  EXPECT_NE(usb_dev_close(&dev), 0) << "nothing to close";
  EXPECT_NE(usb_dev_close(nullptr), 0);
  compat_debug_capture(0);
}

}  // namespace
