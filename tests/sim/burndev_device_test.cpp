// The simulated burn-mode device on its own: how it tells the engine's command blocks from the
// transfer module's blocks, what it answers, its stores and its fault switches.
#include "burndev/burn_device.h"

#include "address_space.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

// Builds the 31-byte command block: the data length in little-endian order from byte 8, the flags
// in byte 12 with 0x80 for data towards the host, and the code in byte 15. Operand positions count
// from the code, so {13, 3} sets byte 28. The first four bytes stay zero, and the device insists
// on that.
std::string command_block(std::uint8_t code, std::uint32_t length, std::uint8_t flags,
                          const std::vector<std::pair<int, std::uint8_t>> &operands = {}) {
  std::string block(31, '\0');
  for (int i = 0; i < 4; ++i) block[8 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  block[12] = static_cast<char>(flags);
  block[14] = 16;
  block[15] = static_cast<char>(code);
  for (const auto &[at, value] : operands) block[15 + at] = static_cast<char>(value);
  return block;
}

// Builds the 16-byte block that announces one phase. Byte 4 holds the block's own size, byte 5 the
// direction, and the length stands in little-endian order from byte 8.
std::string transfer_block(std::uint8_t direction, std::uint32_t length) {
  std::string block(16, '\0');
  memcpy(block.data(), " TC ", 4);
  block[4] = 16;
  block[5] = static_cast<char>(direction);
  for (int i = 0; i < 4; ++i) block[8 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  return block;
}

class burn_device_test : public testing::Test {
 protected:
  // The device overwrites length with the number of bytes it took, which moved hands on to tests
  // that need it.
  USBD_STATUS out(const std::string &bytes, ULONG *moved = nullptr) {
    ULONG length = static_cast<ULONG>(bytes.size());
    USBD_STATUS status =
        device_.bulk_out(burndev::endpoint_out, reinterpret_cast<const UCHAR *>(bytes.data()), length, cancel_);
    if (moved) *moved = length;
    return status;
  }
  // Returns just the bytes delivered, so a short answer shows in the size. Success is expected
  // here, so tests waiting for another status call bulk_in themselves.
  std::string in(ULONG size) {
    std::string buffer(size, '\0');
    ULONG length = size;
    EXPECT_EQ(device_.bulk_in(burndev::endpoint_in, reinterpret_cast<UCHAR *>(buffer.data()), length, cancel_),
              USBD_STATUS_SUCCESS);
    buffer.resize(length);
    return buffer;
  }

  // The unit is shared with the device, so a test can set its stage and inspect its storage while
  // the device works on it. It has to be declared before device_, whose initializer uses it.
  std::shared_ptr<burndev::burn_unit> unit_ = std::make_shared<burndev::burn_unit>(burndev::identity_s{});
  bool left_ = false;
  compat::kernel::transfer_cancel_s cancel_;  // never cancelled
  burndev::burn_device device_{unit_, [this] { left_ = true; }};
};

TEST_F(burn_device_test, blocks_are_told_apart_by_magic_and_length_and_anything_else_stalls) {
  struct case_s {
    const char *name;
    std::string block;
    USBD_STATUS status;
  };
  std::string wrong_magic = transfer_block(0, 32);
  wrong_magic[1] = 'X';
  std::string wrong_length = transfer_block(0, 32);
  wrong_length[4] = 15;
  // Any nonzero byte in the first four turns a valid command block into one that must stall.
  std::string signed_block = command_block(1, 32, 0x80);
  signed_block[0] = 'U';
  const std::vector<case_s> cases = {
      {"transfer block with another magic", wrong_magic, USBD_STATUS_STALL_PID},
      {"transfer block claiming 15 bytes", wrong_length, USBD_STATUS_STALL_PID},
      {"transfer block of 17 bytes", transfer_block(0, 32) + "x", USBD_STATUS_STALL_PID},
      {"transfer phase above 0x10000", transfer_block(0, 0x10001), USBD_STATUS_STALL_PID},
      {"command block with a signature", signed_block, USBD_STATUS_STALL_PID},
      {"command block of 30 bytes", command_block(1, 32, 0x80).substr(0, 30), USBD_STATUS_STALL_PID},
      {"empty transfer", "", USBD_STATUS_STALL_PID},
  };
  for (const case_s &c : cases) {
    ULONG moved = 99;
    EXPECT_EQ(out(c.block, &moved), c.status) << c.name;
    // A stall must also report that none of the bytes were taken.
    EXPECT_EQ(moved, 0u) << c.name;
  }
  // After all that the device still answers a proper command.
  ASSERT_EQ(out(command_block(1, 32, 0x80)), USBD_STATUS_SUCCESS);
  EXPECT_EQ(in(32)[9], 1);
  EXPECT_EQ(in(13).size(), 13u);
}

TEST_F(burn_device_test, an_application_command_runs_inside_transfer_blocks_and_ends_with_its_status) {
  // " AC " get_dev_inf with tag 0x1234: command block out, 32 bytes in, status block in.
  std::string command(32, '\0');
  memcpy(command.data(), " AC ", 4);
  // The command code 1 and the tag 0x1234 are little-endian, so the tag is stored as 34 12.
  command[4] = 0x01;
  command[6] = 0x34;
  command[7] = 0x12;
  ASSERT_EQ(out(transfer_block(0x00, 32)), USBD_STATUS_SUCCESS);
  ASSERT_EQ(out(command), USBD_STATUS_SUCCESS);
  // Each phase, whichever way it goes, ends with a 16-byte transfer status that must be read
  // before the next transfer block. Zeros in bytes 12 and 13 mean that the phase succeeded.
  std::string ts = in(16);
  EXPECT_EQ(ts.substr(0, 4), " TS ");
  EXPECT_EQ(ts.substr(12, 2), std::string(2, '\0'));

  ASSERT_EQ(out(transfer_block(0x80, 32)), USBD_STATUS_SUCCESS);
  std::string info = in(32);
  ASSERT_EQ(info.size(), 32u);
  EXPECT_EQ(info[9], 1);
  EXPECT_EQ(in(16).substr(0, 4), " TS ");

  ASSERT_EQ(out(transfer_block(0x80, 16)), USBD_STATUS_SUCCESS);
  std::string as = in(16);
  // The status block holds its magic, the mark FF FF, the echoed tag and eight zero bytes. The
  // explicit size of 16 is needed because the text contains zeros.
  EXPECT_EQ(as, std::string(" AS \xFF\xFF\x34\x12\0\0\0\0\0\0\0\0", 16));
  EXPECT_EQ(in(16).substr(0, 4), " TS ");

  // A transfer block asking for data when no command runs: an empty data phase, and the status
  // block reports it.
  ASSERT_EQ(out(transfer_block(0x80, 16)), USBD_STATUS_SUCCESS);
  // The empty data phase still has to be read, as the transfer status only comes after it.
  EXPECT_EQ(in(16), "");
  std::string refused = in(16);
  EXPECT_EQ(refused.substr(0, 4), " TS ");
  EXPECT_NE(refused.substr(12, 2), std::string(2, '\0'));
}

TEST_F(burn_device_test, main_stage_commands_write_storage_and_answer_its_check_code) {
  unit_->set_stage(burndev::stage_e::main);
  std::string data = "0123456789abcdef";
  // Operands 1 and 2 hold the low address bytes, 00 10 for 0x1000, and operand 13 chooses storage
  // 3. The data goes out as a separate transfer, followed by the 13-byte status with its result in
  // byte 12.
  ASSERT_EQ(out(command_block(33, 16, 0x00, {{1, 0x00}, {2, 0x10}, {9, 16}, {13, 3}})), USBD_STATUS_SUCCESS);
  ASSERT_EQ(out(data), USBD_STATUS_SUCCESS);
  EXPECT_EQ(in(13)[12], 0);
  std::uint8_t stored[16];
  ASSERT_TRUE(unit_->storage(3).read(0x1000, stored, 16));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(stored), 16), data);

  // The check code is the sum of the little-endian 32-bit words, with the carry dropped. "0123"
  // counts as 0x33323130, and the four words together give 0x332F03FF after the overflow.
  std::uint32_t expected = 0;
  for (int i = 0; i < 16; i += 4)
    expected += static_cast<std::uint32_t>(data[i] | data[i + 1] << 8 | data[i + 2] << 16 | data[i + 3] << 24);
  ASSERT_EQ(out(command_block(51, 0, 0x80, {{1, 0x00}, {2, 0x10}, {9, 16}, {13, 3}})), USBD_STATUS_SUCCESS);
  // The check code arrives in bytes 8 to 11 of a 13-byte reply, and the ordinary status follows as
  // a second one, so two reads are needed to finish the command.
  std::string reply = in(13);
  std::uint32_t code = 0;
  memcpy(&code, reply.data() + 8, 4);
  EXPECT_EQ(code, expected);
  EXPECT_EQ(in(13)[12], 0);

  // Loader-stage commands are not supported here.
  ASSERT_EQ(out(command_block(18, 0, 0x00, {{1, 0x10}})), USBD_STATUS_SUCCESS);
  // An unsupported command answers 1 with no data phase, while a command that fails on its data
  // answers 2.
  EXPECT_EQ(in(13)[12], 1);
}

// A data phase towards the host, whatever the host's reads cut it into: memory (read as it goes
// out), a register, storage; a short-read fault cuts it; a failed read sends blanks, never the
// bytes of the phase before it.
TEST_F(burn_device_test, read_phases_carry_their_bytes_in_any_pieces_and_blanks_when_they_fail) {
  unit_->set_stage(burndev::stage_e::main);
  burndev::device_options::pmc_s pmc;
  pmc.stat_addr = 0x2000;
  // Read in little-endian order, this register value gives the bytes 01 02 03 04 that the register
  // row expects.
  pmc.status = 0x04030201;
  unit_->options().set_pmc(pmc);
  std::string memory(5000, '\0'), stored(3000, '\0');
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<char>(i * 7 + 1);
  for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<char>(i * 5 + 3);
  ASSERT_TRUE(unit_->memory().write(0x10000, reinterpret_cast<const std::uint8_t *>(memory.data()), memory.size()));
  ASSERT_TRUE(unit_->storage(3).write(0x800, reinterpret_cast<const std::uint8_t *>(stored.data()), stored.size()));
  struct case_s {
    const char *what;
    std::uint8_t target;
    std::uint32_t address, length, piece;
    // -1 leaves the faults alone. They are not reset between rows, yet later rows expect all their
    // data, so the cut has to be used up by a single phase.
    int short_read;
    std::string expected;
    std::uint8_t status;
  } cases[] = {
      {"memory in one piece", 1, 0x10000, 5000, 5000, -1, memory, 0},
      {"memory in pieces", 0, 0x10000, 5000, 1536, -1, memory, 0},
      {"memory cut short", 1, 0x10100, 4000, 4000, 100, memory.substr(0x100, 100), 0},
      {"a register", 1, 0x2000, 4, 4, -1, std::string("\x01\x02\x03\x04", 4), 0},
      {"storage in pieces", 3, 0x800, 3000, 1000, -1, stored, 0},
      {"storage past its end", 3, 0xFFFFFF00, 3000, 3000, -1, std::string(3000, '\0'), 2},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.short_read >= 0) {
      burndev::faults_s faults;
      faults.short_read = c.short_read;
      device_.set_faults(faults);
    }
    ASSERT_EQ(out(command_block(33, c.length, 0x80,
                                {{1, static_cast<std::uint8_t>(c.address)},
                                 {2, static_cast<std::uint8_t>(c.address >> 8)},
                                 {3, static_cast<std::uint8_t>(c.address >> 16)},
                                 {4, static_cast<std::uint8_t>(c.address >> 24)},
                                 {13, c.target}})),
              USBD_STATUS_SUCCESS);
    std::string got;
    // 5000 bytes in pieces of 1536 take four reads, the last one of 392 bytes. The check for an
    // empty piece keeps a silent end of data from looping forever.
    while (got.size() < c.expected.size()) {
      std::string piece = in(c.piece);
      ASSERT_FALSE(piece.empty());
      got += piece;
    }
    EXPECT_EQ(got, c.expected);
    std::string status = in(13);
    ASSERT_EQ(status.size(), 13u);
    EXPECT_EQ(status[12], c.status);
  }
}

TEST_F(burn_device_test, fault_switches_stall_cut_corrupt_and_silence_the_device) {
  burndev::faults_s faults;
  // The number counts the transfers to stall: the first block fails and the next one passes
  // without the faults being cleared.
  faults.stall_out = 1;
  device_.set_faults(faults);
  EXPECT_EQ(out(command_block(1, 32, 0x80)), USBD_STATUS_STALL_PID);
  ASSERT_EQ(out(command_block(1, 32, 0x80)), USBD_STATUS_SUCCESS);
  // Data and status are read off so that the device is idle again before the next fault is set.
  in(32);
  in(13);

  faults = {};
  faults.wrong_status = 7;
  device_.set_faults(faults);
  ASSERT_EQ(out(command_block(52, 0, 0)), USBD_STATUS_SUCCESS);
  EXPECT_EQ(in(13)[12], 7);

  faults = {};
  faults.stall_in = 1;
  device_.set_faults(faults);
  std::string buffer(13, '\0');
  ULONG length = 13;
  EXPECT_EQ(device_.bulk_in(burndev::endpoint_in, reinterpret_cast<UCHAR *>(buffer.data()), length, cancel_),
            USBD_STATUS_STALL_PID);

  // A silent device swallows commands; pulling it ends a waiting read.
  faults = {};
  faults.silent = true;
  device_.set_faults(faults);
  EXPECT_EQ(out(command_block(1, 32, 0x80)), USBD_STATUS_SUCCESS);
  // The read below blocks on a silent device, so the disconnect has to come from another thread.
  // Whichever runs first, the read must end with DEVICE_GONE and no bytes.
  std::thread puller([this] { device_.disconnect(); });
  length = 13;
  EXPECT_EQ(device_.bulk_in(burndev::endpoint_in, reinterpret_cast<UCHAR *>(buffer.data()), length, cancel_),
            USBD_STATUS_DEVICE_GONE);
  EXPECT_EQ(length, 0u);
  puller.join();
}

TEST_F(burn_device_test, a_device_silenced_after_n_blocks_answers_them_and_a_cancelled_read_ends_the_wait) {
  burndev::faults_s faults;
  // Two commands are answered in full, and the third switches the device to silent. Its block is
  // still accepted with success, so the host notices only when the answer fails to come.
  faults.silent_after = 2;
  device_.set_faults(faults);
  for (int answered = 0; answered < 2; ++answered) {
    ASSERT_EQ(out(command_block(1, 32, 0x80)), USBD_STATUS_SUCCESS);
    EXPECT_EQ(in(32).size(), 32u) << answered;
    EXPECT_EQ(in(13)[12], 0) << answered;
  }
  // The third block is swallowed; the read after it waits until its transfer is cancelled.
  ASSERT_EQ(out(command_block(1, 32, 0x80)), USBD_STATUS_SUCCESS);
  EXPECT_TRUE(device_.faults().silent);
  compat::kernel::transfer_cancel_s cancel;
  // The cancel may come before or during the wait, and the expected status is the same in both
  // cases.
  std::thread canceller([&] { cancel.cancel(); });
  std::string buffer(32, '\0');
  ULONG length = 32;
  EXPECT_EQ(device_.bulk_in(burndev::endpoint_in, reinterpret_cast<UCHAR *>(buffer.data()), length, cancel),
            USBD_STATUS_CANCELED);
  EXPECT_EQ(length, 0u);
  canceller.join();
  // A transfer whose cancel came first does not wait at all.
  EXPECT_EQ(device_.bulk_in(burndev::endpoint_in, reinterpret_cast<UCHAR *>(buffer.data()), length, cancel),
            USBD_STATUS_CANCELED);
  // Swallowed blocks must not reach the unit's log, so only the two answered commands are listed.
  EXPECT_EQ(unit_->commands().size(), 2u) << "the swallowed block was not taken";
}

// Counting only storage writes: reads, memory writes and security records pass, the second
// storage write is swallowed.
TEST_F(burn_device_test, a_device_silenced_after_n_storage_writes_takes_other_commands_until_then) {
  unit_->set_stage(burndev::stage_e::main);
  burndev::faults_s faults;
  faults.silent_after_writes = 1;
  device_.set_faults(faults);
  // Sends only the command block of a 4-byte write, leaving the data to the caller. Target 0 is
  // device memory and 3 is storage, and only storage writes count towards the limit.
  auto write = [this](std::uint8_t target) {
    EXPECT_EQ(out(command_block(33, 4, 0x00, {{1, 0x00}, {2, 0x10}, {13, target}})), USBD_STATUS_SUCCESS);
  };
  write(0);  // device memory
  ASSERT_EQ(out("abcd"), USBD_STATUS_SUCCESS);
  EXPECT_EQ(in(13)[12], 0);
  write(3);  // the first storage write is answered
  ASSERT_EQ(out("abcd"), USBD_STATUS_SUCCESS);
  EXPECT_EQ(in(13)[12], 0);
  ASSERT_EQ(out(command_block(33, 4, 0x80, {{1, 0x00}, {2, 0x10}, {13, 3}})), USBD_STATUS_SUCCESS);  // a read
  EXPECT_EQ(in(4), "abcd");
  EXPECT_EQ(in(13)[12], 0);
  EXPECT_FALSE(device_.faults().silent);
  write(3);
  EXPECT_TRUE(device_.faults().silent) << "the second storage write is swallowed";
}

TEST_F(burn_device_test, a_disconnect_leaves_once_its_status_was_read) {
  ASSERT_EQ(out(command_block(15, 0, 0x80)), USBD_STATUS_SUCCESS);
  // The callback must wait until the status has been read. A device that left as soon as it got
  // the command would leave the host without its answer.
  EXPECT_FALSE(left_);
  EXPECT_EQ(in(13)[12], 0);
  EXPECT_TRUE(left_);
}

// The length in a command block comes from the host: the device takes no more than its transfer
// buffer holds. A longer data phase still runs (zeros in, dropped out), so the host and device
// stay in step, and the failure status follows it.
TEST(burn_device_length, a_data_phase_longer_than_the_device_holds_is_refused_without_taking_its_length) {
  struct case_s {
    const char *name;
    std::uint8_t code;
    burndev::stage_e stage;
  };
  const case_s cases[] = {{"information", 1, burndev::stage_e::loader},
                          {"loader-stage read", 17, burndev::stage_e::loader},
                          {"main-stage read", 33, burndev::stage_e::main}};
  // This is just above the limit, so its data phase can be read to the end, while 0xFFFFFFFF shows
  // that even the largest length field costs no memory.
  constexpr std::uint32_t over = burndev::largest_command_data + 16;
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    for (std::uint32_t length : {over, 0xFFFFFFFFu}) {
      // The unit and device are new for each length, because the huge phase is abandoned halfway
      // and would leave a shared device out of step.
      auto unit = std::make_shared<burndev::burn_unit>(burndev::identity_s{});
      unit->set_stage(c.stage);
      burndev::burn_device device(unit, [] {});
      compat::kernel::transfer_cancel_s cancel;  // never cancelled
      std::string block = command_block(c.code, length, 0x80, {{13, 3}});
      ULONG moved = static_cast<ULONG>(block.size());
      // Taken before the command, so the difference below covers what it allocates, along with the
      // test's own 1 MiB buffer. The limit of 64 * 1024 KiB is 64 MiB.
      const std::uint64_t peak = test_support::peak_address_space_kib();
      ASSERT_EQ(device.bulk_out(burndev::endpoint_out, reinterpret_cast<const UCHAR *>(block.data()), moved, cancel),
                USBD_STATUS_SUCCESS);
      // Filled with 0x5A so that zeros found afterwards must have been written by the device.
      std::string buffer(1 << 20, '\x5A');
      ULONG got = static_cast<ULONG>(buffer.size());
      ASSERT_EQ(device.bulk_in(burndev::endpoint_in, reinterpret_cast<UCHAR *>(buffer.data()), got, cancel),
                USBD_STATUS_SUCCESS);
      EXPECT_EQ(got, buffer.size());
      EXPECT_EQ(buffer.find_first_not_of('\0'), std::string::npos) << "the refused phase reads as zeros";
      EXPECT_LT(test_support::peak_address_space_kib() - peak, 64u * 1024) << "the length was never taken";
      if (length != over) continue;  // four gigabytes are not read to the end here
      // The rest is drained in pieces of at most 1 MiB, since the status comes only after the
      // whole phase. A read of 0 bytes would never reduce what is left, hence the check inside the
      // loop.
      for (std::uint64_t left = length - got; left != 0; left -= got) {
        got = static_cast<ULONG>(std::min<std::uint64_t>(left, buffer.size()));
        ASSERT_EQ(device.bulk_in(burndev::endpoint_in, reinterpret_cast<UCHAR *>(buffer.data()), got, cancel),
                  USBD_STATUS_SUCCESS);
        ASSERT_NE(got, 0u);
      }
      std::string status(13, '\0');
      got = 13;
      ASSERT_EQ(device.bulk_in(burndev::endpoint_in, reinterpret_cast<UCHAR *>(status.data()), got, cancel),
                USBD_STATUS_SUCCESS);
      EXPECT_EQ(got, 13u);
      EXPECT_EQ(status[12], 2) << "the device's failure status";
    }
  }
}

TEST_F(burn_device_test, a_write_longer_than_the_device_holds_is_dropped_and_refused) {
  unit_->set_stage(burndev::stage_e::main);
  const std::uint32_t length = burndev::largest_command_data + 16;
  ASSERT_EQ(out(command_block(33, length, 0x00, {{1, 0x00}, {2, 0x10}, {13, 3}})), USBD_STATUS_SUCCESS);
  // The transfer itself succeeds although its bytes are dropped, and the refusal appears only in
  // the status that follows.
  ASSERT_EQ(out(std::string(length, '\x77')), USBD_STATUS_SUCCESS);
  EXPECT_EQ(in(13)[12], 2);
  std::uint8_t stored[16];
  ASSERT_TRUE(unit_->storage(3).read(0x1000, stored, sizeof stored));
  // Untouched storage reads as 0xFF, so a 0x77 here would mean that part of the refused data had
  // been stored.
  EXPECT_EQ(stored[0], 0xFF) << "nothing of it was stored";
  // The device answers the next command in step.
  ASSERT_EQ(out(command_block(1, 32, 0x80)), USBD_STATUS_SUCCESS);
  EXPECT_EQ(in(32).size(), 32u);
  EXPECT_EQ(in(13)[12], 0);
}

}  // namespace
