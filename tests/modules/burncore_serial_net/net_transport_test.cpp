// The network transport against the simulated device's TFTP client on the loopback: the option
// acknowledgement, block sizes and the empty last block, repeated requests, the information
// record, data transfers in pieces with their check codes, a corrupted piece tried again.
#include "burndev/burn_device.h"
#include "burndev/burn_net_front.h"
#include "burn_cmd.h"
#include "burn_net.h"
#include "burn_uart.h"
#include "run_loopback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr std::uint16_t request_port = 11520;

class net_line : public ::testing::Test {
 protected:
  void start(burndev::net_identity_s identity = {}) {
    identity.pc_ip = serial_net_test::run_loopback_address();
    identity.pc_request_port = request_port;
    unit_ = std::make_shared<burndev::burn_unit>(burndev::identity_s{});
    front_ = std::make_unique<burndev::net_front>(unit_, identity);
    ASSERT_TRUE(front_->running());
    std::memset(&dev_, 0, sizeof dev_);
    std::strcpy(dev_.pc_ip, identity.pc_ip.c_str());
    dev_.req_port = request_port;
  }

  // The blocks the device took, once it has taken count of them: a short transfer waits for no
  // acknowledgement, so the writer may return before the device's thread has read the block.
  std::vector<std::size_t> blocks_once(std::size_t count) const {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (front_->received_blocks().size() < count && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return front_->received_blocks();
  }

  int count_log(const std::string &prefix) const {
    int count = 0;
    for (const std::string &entry : front_->log()) count += entry.rfind(prefix, 0) == 0;
    return count;
  }

  std::shared_ptr<burndev::burn_unit> unit_;
  std::unique_ptr<burndev::net_front> front_;
  net_dev dev_;
};

std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> bytes(size);
  std::mt19937 random(seed);
  for (auto &b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

TEST_F(net_line, information_record_and_the_exact_option_acknowledgement) {
  burndev::net_identity_s identity;
  identity.storage_type = 7;
  identity.storage_cap = 0x40000;
  identity.spnd_id[0] = 0xC8F1;
  identity.spnd_id[1] = 0x7F7F;
  identity.sector_size = 2048;
  identity.fifo_cnt = 8192;
  identity.spnd_ver = 1;
  start(identity);
  net_dev_info info;
  std::memset(&info, 0xEE, sizeof info);
  ASSERT_EQ(get_net_devinfo(&dev_, &info), 0);
  EXPECT_EQ(info.storage_type, 7u);
  EXPECT_EQ(info.storage_cap, 0x40000u);
  EXPECT_EQ(info.spnd_id[0], 0xC8F1u);
  EXPECT_EQ(info.spnd_id[1], 0x7F7Fu);
  EXPECT_EQ(info.sector_size, 2048u);
  EXPECT_EQ(info.fifo_cnt, 8192u);
  EXPECT_EQ(info.spnd_ver, 1u);
  EXPECT_EQ(info.magic, 0xEEEEEEEEu) << "only the words from byte 8 on are copied";
  // 0, 6, "timeout", 0, "1", 0, "blksize", 0, "1468", 0
  const std::string oack =
      "oack 0006"
      "74696d656f757400"
      "3100"
      "626c6b73697a6500"
      "3134363800";
  EXPECT_EQ(count_log(oack), 2) << "one per transfer: the command and the reply";
  EXPECT_EQ(count_log("oack"), 2);
  EXPECT_EQ(front_->received_blocks(), std::vector<std::size_t>{31}) << "a command block is one short block";
}

// The device names the piece size the PC's writers take a buffer of: one beyond any transfer is
// not taken, the information counts as not received.
TEST_F(net_line, an_information_record_naming_a_piece_beyond_any_transfer_is_refused) {
  burndev::net_identity_s identity;
  identity.fifo_cnt = burndev::largest_command_data + 1;
  start(identity);
  net_dev_info info{};
  EXPECT_NE(get_net_devinfo(&dev_, &info), 0);
  EXPECT_EQ(info.fifo_cnt, 0u) << "nothing of the record was taken";
}

TEST_F(net_line, whole_blocks_end_with_an_empty_block_and_a_lost_acknowledgement_is_asked_again) {
  start();
  burndev::net_faults_s faults;
  faults.lose_oacks = 2;  // the device repeats its request; each gets a new acknowledgement
  front_->set_faults(faults);
  std::vector<std::uint8_t> data = pattern(1468, 5);
  ASSERT_EQ(tftp_dev_write(&dev_, data.data(), 1468), 0);
  ASSERT_EQ(tftp_dev_write(&dev_, data.data(), 0), 0);
  ASSERT_EQ(tftp_dev_write(&dev_, data.data(), 1467), 0);
  EXPECT_EQ(blocks_once(4), (std::vector<std::size_t>{1468, 0, 0, 1467}));
  EXPECT_EQ(count_log("oack lost"), 2);
}

TEST_F(net_line, data_moves_in_pieces_with_check_codes_and_a_corrupted_piece_is_tried_again) {
  burndev::net_identity_s identity;
  identity.fifo_cnt = 3000;
  start(identity);
  net_dev_info info{};
  ASSERT_EQ(get_net_devinfo(&dev_, &info), 0);
  fifo_cnt = info.fifo_cnt;
  std::vector<std::uint8_t> image = pattern(5000, 6);
  ASSERT_EQ(net_xfer_data(&dev_, image.data(), 0x10000, 5000, 2, 0, 0), 0);
  std::vector<std::uint8_t> stored(5000);
  ASSERT_TRUE(unit_->medium().area(2, 0).read(0x10000, stored.data(), stored.size()));
  EXPECT_EQ(stored, image);
  EXPECT_EQ(count_log("cmd 2 w 3000"), 1);
  EXPECT_EQ(count_log("cmd 2 w 2000"), 1);

  burndev::net_faults_s faults;
  faults.corrupt_reads = 1;
  front_->set_faults(faults);
  std::vector<std::uint8_t> back(5000);
  ASSERT_EQ(net_xfer_data(&dev_, back.data(), 0x10000, 5000, 2, BURN_CBW_DIR_IN, 0), 0);
  EXPECT_EQ(back, image);
  EXPECT_EQ(count_log("corrupted"), 1);
  EXPECT_EQ(count_log("cmd 2 r 3000"), 2) << "the damaged piece is read again";
  EXPECT_EQ(count_log("cmd 2 r 2000"), 1);
}

// The length in a transfer block comes from the PC: the device takes no more than it holds and
// refuses a longer one in its first status, before any data moves.
TEST_F(net_line, a_transfer_longer_than_the_device_holds_is_refused_in_its_first_status) {
  start();
  net_dev_info info{};
  ASSERT_EQ(get_net_devinfo(&dev_, &info), 0);
  fifo_cnt = info.fifo_cnt;
  struct case_s {
    std::uint32_t length;
    std::uint8_t flags;
  };
  for (const case_s c : {case_s{0xFFFFFFFFu, 0x80}, case_s{burndev::largest_command_data + 16, 0}}) {
    SCOPED_TRACE(c.length);
    burn_cbw cbw{};
    cbw.signature = NET_CBW_SIGNATURE;
    cbw.flags = c.flags;
    cbw.cb_len = BURN_CB_LEN;
    cbw.cb[0] = 2;
    std::memcpy(&cbw.cb[9], &c.length, sizeof c.length);
    cbw.cb[13] = 2;
    ASSERT_EQ(tftp_dev_write(&dev_, &cbw, sizeof cbw), 0);
    EXPECT_NE(net_xfer_status(&dev_, 0, 0), 0) << "refused";
  }
  EXPECT_EQ(count_log("cmd 2 "), 2);
  // The device answers the next transfer in step.
  std::vector<std::uint8_t> image = pattern(600, 7), back(600);
  ASSERT_EQ(net_xfer_data(&dev_, image.data(), 0, 600, 2, 0, 0), 0);
  ASSERT_EQ(net_xfer_data(&dev_, back.data(), 0, 600, 2, BURN_CBW_DIR_IN, 0), 0);
  EXPECT_EQ(back, image);
}

TEST_F(net_line, storage_commands_and_reset) {
  start();
  ASSERT_EQ(net_dev_init(&dev_, 6), 0);
  ASSERT_EQ(net_format_storage(&dev_, 6), 0);
  ASSERT_EQ(net_dev_reset(&dev_), 0);
  EXPECT_EQ(count_log("cmd 3 type 6"), 1);
  EXPECT_EQ(count_log("cmd 33 type 6"), 1);
  EXPECT_EQ(count_log("reset"), 1);
}

}  // namespace
