// The serial-line transport through the command layer, against the simulated device's serial
// front end: hand-shake, connect and information by protocol version, transfers in FIFO pieces
// with data statuses and ticks, check codes, tries with purges, and the final-status rule.
#include "serial_line_fixture.h"

#include "burndev/burn_device.h"

#include "burn_cmd.h"
#include "burn_uart.h"
#include "burncore_if.h"

#include <numeric>
#include <random>
#include <vector>

namespace {

using serial_test::serial_line;

// The same size and seed give the same bytes on every run, so a mismatch can be repeated. Tests
// that move several buffers give each its own seed, so bytes left over from one transfer cannot
// pass for those of another.
std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> bytes(size);
  std::mt19937 random(seed);
  for (auto &b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

TEST(uart_check_code, words_then_trailing_bytes) {
  const std::uint8_t data[7] = {0x01, 0x00, 0x00, 0x00, 0x10, 0x20, 0xFF};
  // The four bytes 01 00 00 00 are summed as one little-endian word, giving 1.
  EXPECT_EQ(uart_cal_check_code(data, 4), 1u);
  // The three bytes after the last whole word are added one by one: 1 + 16 + 32 + 255 = 304.
  EXPECT_EQ(uart_cal_check_code(data, 7), 1u + 0x10 + 0x20 + 0xFF);
  const std::uint8_t wrap[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00};
  // The sum is kept in 32 bits: 0xFFFFFFFF + 2 is 0x100000001, which leaves 1.
  EXPECT_EQ(uart_cal_check_code(wrap, 8), 1u);
  EXPECT_EQ(uart_cal_check_code(wrap, 0), 0u);
}

struct version_case {
  std::uint8_t version;
  int data_statuses_after_info;  // what the PC must read after the information reply
};

class serial_versions : public serial_line, public ::testing::WithParamInterface<version_case> {};

TEST_P(serial_versions, connect_and_information_set_the_line_values) {
  open_line(GetParam().version, 512, burndev::stage_e::loader);
  burndev::serial_faults_s faults;
  faults.ignore_handshakes = 2;  // the PC keeps sending the pattern until the device answers
  front_->set_faults(faults);
  burn_dev_info info{};
  // Besides filling `info`, this call sets the process-wide `uart_pro_ver` and `fifo_cnt`. They
  // outlive a test, so the transfer tests query the device first rather than run with the values
  // of an earlier line.
  ASSERT_EQ(cmd_get_dev_info(&dev_, nullptr, &info), 0);
  EXPECT_EQ(info.rop_version, GetParam().version);
  EXPECT_EQ(info.stage, 1);
  EXPECT_EQ(uart_pro_ver, GetParam().version);
  EXPECT_EQ(fifo_cnt, 512u);
  EXPECT_EQ(count_log("handshake ignored"), 2);
  const std::vector<std::string> log = front_->log();
  // Entries 0 and 1 are the two ignored hand-shakes, so the answered one is entry 2, with connect
  // and information after it in that order.
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log[2], "handshake");
  EXPECT_EQ(log[3], "connect");
  EXPECT_EQ(log[4], "info");
  // Nothing is left unread on the line: the next command's answer is read in step.
  ASSERT_EQ(cmd_pol_run(&dev_, 0x80001000, 7), 0);
  EXPECT_EQ(unit_->runs().back(), std::make_pair(std::uint32_t{0x80001000}, std::uint32_t{7}));
}

TEST_P(serial_versions, the_engines_serial_entries) {
  open_line(GetParam().version, 256, burndev::stage_e::main);
  int stage = 0;
  int value = 0;
  ASSERT_EQ(DorvatGetUartDevInfo(0, 0, &stage, &value, &dev_), 0);
  EXPECT_EQ(stage, STAGE_POM);
  // Below version 3 the value is the private-area length of the reply; from 3 on it is 3.
  EXPECT_EQ(value, GetParam().version < 3 ? static_cast<int>(burndev::private_area_size) : 3);
  std::uint8_t area[64] = {};
  EXPECT_NE(DorvatUartDataXfer(0, 0, BURN_CBW_DIR_IN, area, sizeof area, &dev_), 0)
      << "no private-area transfer on a serial line: nothing may be reported as read";
  // A null handle pointer and a rate of 0 each fail; only the call with both valid has to reach
  // the device.
  EXPECT_NE(DorvatUartModifyBaudrate(nullptr, 115200), 0);
  EXPECT_NE(DorvatUartModifyBaudrate(&dev_.handle, 0), 0);
  ASSERT_EQ(DorvatUartModifyBaudrate(&dev_.handle, 460800), 0);
  EXPECT_EQ(count_log("baud 460800"), 1);
}

// The two versions stand on either side of the change at 3, where data statuses give way to ticks
// and the entry's value changes its meaning.
INSTANTIATE_TEST_SUITE_P(protocols, serial_versions, ::testing::Values(version_case{2, 1}, version_case{3, 0}));

// One round trip: `fifo` is the piece size the device announces and `length` the bytes moved each
// way.
struct transfer_case {
  std::uint8_t version;
  std::uint16_t fifo;
  std::size_t length;
};

class serial_transfers : public serial_line, public ::testing::WithParamInterface<transfer_case> {};

TEST_P(serial_transfers, loader_and_main_stage_data_round_trip_in_fifo_pieces) {
  const transfer_case c = GetParam();
  open_line(c.version, c.fifo, burndev::stage_e::loader);
  burn_dev_info info{};
  ASSERT_EQ(cmd_get_dev_info(&dev_, nullptr, &info), 0);
  // Rounded up, since a short last piece still counts: 1000 bytes through a FIFO of 256 make (1000
  // + 255) / 256 = 4 pieces, three full ones and one of 232.
  const std::size_t pieces = (c.length + c.fifo - 1) / c.fifo;

  std::vector<std::uint8_t> sent = pattern(c.length, 1);
  ASSERT_EQ(cmd_pol_xfer(&dev_, sent.data(), 0x80000000, static_cast<std::uint32_t>(c.length), 0), 0);
  std::vector<std::uint8_t> in_memory(c.length);
  ASSERT_TRUE(unit_->memory().read(0x80000000, in_memory.data(), c.length));
  EXPECT_EQ(in_memory, sent);
  std::vector<std::uint8_t> back(c.length);
  ASSERT_EQ(cmd_pol_xfer(&dev_, back.data(), 0x80000000, static_cast<std::uint32_t>(c.length), BURN_CBW_DIR_IN), 0);
  EXPECT_EQ(back, sent);
  // The log is never emptied within a test, so the counts add up: the write and the read back log
  // `pieces` entries each, here 2 * 4 = 8 for 1000 bytes at 256, and 16 after the storage round
  // trip below.
  EXPECT_EQ(count_log("piece"), static_cast<int>(2 * pieces));

  // The same device goes on to the main stage on the open line, so the version and FIFO size read
  // above still hold and no second query is made.
  unit_->set_stage(burndev::stage_e::main);
  std::vector<std::uint8_t> image = pattern(c.length, 2);
  ASSERT_EQ(cmd_pom_xfer(&dev_, image.data(), 0x200000, static_cast<std::uint32_t>(c.length), 2, 0, 0x100), 0);
  std::vector<std::uint8_t> stored(c.length);
  ASSERT_TRUE(unit_->medium().area(2, 0).read(0x200000, stored.data(), c.length));
  EXPECT_EQ(stored, image);
  std::vector<std::uint8_t> read_back(c.length);
  ASSERT_EQ(
      cmd_pom_xfer(&dev_, read_back.data(), 0x200000, static_cast<std::uint32_t>(c.length), 2, BURN_CBW_DIR_IN, 0), 0);
  EXPECT_EQ(read_back, image);
  EXPECT_EQ(count_log("piece"), static_cast<int>(4 * pieces));

  std::uint32_t code = 0;
  ASSERT_EQ(device_cal_check_code(&dev_, 0x200000, 2, 0, 0, static_cast<std::uint32_t>(c.length), &code), 0);
  // The expected code is summed from the device's own storage, which was compared with `image`
  // above, so a wrong code cannot be blamed on wrong data.
  std::uint32_t expected = 0;
  ASSERT_TRUE(unit_->medium().area(2, 0).word_sum(0x200000, c.length, expected));
  EXPECT_EQ(code, expected);
}

// The lengths cover a short last piece (1000), exactly one full FIFO (1024), less than one word
// (3), and nine pieces of which the last holds 3 bytes (4099 = 8 * 512 + 3).
INSTANTIATE_TEST_SUITE_P(pieces, serial_transfers,
                         ::testing::Values(transfer_case{2, 256, 1000}, transfer_case{3, 256, 1000},
                                           transfer_case{3, 1024, 1024}, transfer_case{2, 64, 3},
                                           transfer_case{3, 512, 4099}));

TEST_F(serial_line, a_wrong_read_code_repeats_the_whole_transfer_up_to_five_times) {
  open_line(3, 256, burndev::stage_e::main);
  burn_dev_info info{};
  ASSERT_EQ(cmd_get_dev_info(&dev_, nullptr, &info), 0);
  std::vector<std::uint8_t> image = pattern(600, 3);
  // The image is put straight into the storage, so the reads are the only transfers on the line
  // and in the log.
  ASSERT_TRUE(unit_->medium().area(2, 0).write(0, image.data(), image.size()));

  burndev::serial_faults_s faults;
  faults.wrong_read_codes = 4;
  front_->set_faults(faults);
  std::vector<std::uint8_t> back(image.size());
  ASSERT_EQ(cmd_pom_xfer(&dev_, back.data(), 0, 600, 2, BURN_CBW_DIR_IN, 0), 0) << "the fifth try succeeds";
  EXPECT_EQ(back, image);
  EXPECT_EQ(count_log("cmd 33 r"), 5);
  EXPECT_EQ(count_log("fifo clear"), 4) << "every try but the first clears the device's FIFO";

  // Five wrong codes use up all five tries, so the call fails. The log still holds the five reads
  // from before, hence 10 below.
  faults.wrong_read_codes = 5;
  front_->set_faults(faults);
  EXPECT_NE(cmd_pom_xfer(&dev_, back.data(), 0, 600, 2, BURN_CBW_DIR_IN, 0), 0);
  EXPECT_EQ(count_log("cmd 33 r"), 10);
}

TEST_F(serial_line, a_bad_data_status_fails_the_try_and_the_next_try_succeeds) {
  // Protocol 2 is needed here: the device sends data statuses only below version 3.
  open_line(2, 128, burndev::stage_e::loader);
  burn_dev_info info{};
  ASSERT_EQ(cmd_get_dev_info(&dev_, nullptr, &info), 0);
  burndev::serial_faults_s faults;
  faults.bad_data_status = 1;
  front_->set_faults(faults);
  std::vector<std::uint8_t> sent = pattern(300, 4);
  ASSERT_EQ(cmd_pol_xfer(&dev_, sent.data(), 0x1000, 300, 0), 0);
  // Two write commands are logged: the failed try is repeated from its command on, not from the
  // piece whose status was bad.
  EXPECT_EQ(count_log("cmd 17 w"), 2);
  std::vector<std::uint8_t> stored(300);
  ASSERT_TRUE(unit_->memory().read(0x1000, stored.data(), 300));
  EXPECT_EQ(stored, sent);
}

TEST_F(serial_line, commands_without_a_serial_form) {
  open_line(3, 256, burndev::stage_e::main);
  burn_dev_info info{};
  ASSERT_EQ(cmd_get_dev_info(&dev_, nullptr, &info), 0);
  // The information query has already logged entries, so the test compares sizes instead of
  // expecting an empty log.
  const std::size_t before = front_->log().size();
  std::uint8_t area[16] = {};
  EXPECT_NE(cmd_prv_xfer(&dev_, nullptr, BURN_CBW_DIR_IN, area, sizeof area), 0)
      << "a private-area transfer cannot report success with nothing read";
  // Closing and erasing report success without sending anything, so a caller goes on as if they
  // were done; the private-area transfer must fail because its caller would use the bytes.
  EXPECT_EQ(cmd_pom_close(&dev_, 0), 0);
  EXPECT_EQ(cmd_pom_send_erase(&dev_, 0, 4096, 2, 0), 0);
  EXPECT_EQ(front_->log().size(), before) << "nothing was sent";
}

TEST_F(serial_line, reads_above_the_limit_fail_and_a_lost_line_ends_the_wait) {
  open_line(3, 256, burndev::stage_e::main);
  // One byte above the limit is refused by the call itself. No command has run in this test, so
  // the device's log must still be empty.
  std::uint8_t big[UART_READ_MAX + 1];
  EXPECT_NE(uart_read(port_, big, sizeof big, 0), 0);
  EXPECT_TRUE(front_->log().empty());
  front_->hang_up();
  burn_csw csw;
  EXPECT_NE(uart_read(port_, &csw, sizeof csw, 0), 0) << "no wait for ever on a line that is gone";
}

// The length in a transfer block comes from the PC: a device takes no more than it holds. The
// pieces of a longer write still run, so the line stays in step, and every try is refused.
TEST_F(serial_line, a_write_longer_than_the_device_holds_is_refused_and_the_line_stays_in_step) {
  // The large FIFO keeps the pieces few, as the whole oversized write is sent again on each of the
  // five tries.
  open_line(3, 0xF000, burndev::stage_e::main);
  burn_dev_info info{};
  ASSERT_EQ(cmd_get_dev_info(&dev_, nullptr, &info), 0);
  const std::uint32_t length = burndev::largest_command_data + 16;
  // A constant fill lets a single stored byte show whether the refused write reached the storage.
  std::vector<std::uint8_t> image(length, 0x77);
  EXPECT_NE(cmd_pom_xfer(&dev_, image.data(), 0, length, 2, 0, 0), 0);
  EXPECT_EQ(count_log("refused"), 5) << "each try ran to its end and was refused";
  std::uint8_t stored[16];
  ASSERT_TRUE(unit_->medium().area(2, 0).read(0, stored, sizeof stored));
  EXPECT_NE(stored[0], 0x77) << "nothing of it was stored";
  // Bytes of the refused write left on the line would be taken for the next command, so a small
  // write and its read back show that both sides are in step.
  std::vector<std::uint8_t> small = pattern(600, 5);
  ASSERT_EQ(cmd_pom_xfer(&dev_, small.data(), 0, 600, 2, 0, 0), 0) << "the next transfer goes through";
  std::vector<std::uint8_t> small_back(600);
  ASSERT_EQ(cmd_pom_xfer(&dev_, small_back.data(), 0, 600, 2, BURN_CBW_DIR_IN, 0), 0);
  EXPECT_EQ(small_back, small);
}

TEST_F(serial_line, set_baud_rate_reads_its_data_status) {
  open_line(3, 256, burndev::stage_e::main);
  // This function takes the port handle itself, where `DorvatUartModifyBaudrate` takes a pointer
  // to the handle value.
  ASSERT_EQ(uart_modify_baudrate(port_, 921600), 0);
  EXPECT_EQ(count_log("baud 921600"), 1);
}

}  // namespace
