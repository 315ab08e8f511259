// The data transfer's tries, against scripted TFTP transfers in place of the network: forty tries
// serve the whole call, the remaining pieces are skipped once they are spent, and the tag field
// carries the write's check code or, on a read tried again, the code the try before found.
#include "burn_net.h"
#include "burn_uart.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

namespace {

struct scripted_line {
  std::vector<burn_cbw> blocks;           // command blocks the PC sent
  std::deque<std::uint8_t> first_status;  // bCSWStatus of the next first status blocks (default 0)
  int bad_final_status = 0;               // the next N final statuses fail
  std::uint32_t data_code = 0;            // check code of the last data read, sent in the final status
  bool expecting_final = false;
} line;

}  // namespace

// The transfers net_xfer runs, scripted: writes of 31 bytes are command blocks, 13-byte reads
// alternate between the first and the final status.
int tftp_dev_write(net_dev *, const void *src, uint32_t len) {
  if (len == sizeof(burn_cbw)) {
    burn_cbw cbw;
    std::memcpy(&cbw, src, sizeof cbw);
    line.blocks.push_back(cbw);
  }
  return 0;
}

int tftp_dev_read(net_dev *, void *dst, uint32_t len) {
  std::memset(dst, 0, len);
  if (len != sizeof(burn_csw)) {
    std::memset(dst, 0x11, len);
    line.data_code = net_cal_check_code(dst, len);
    return 0;
  }
  burn_csw csw{};
  if (!line.expecting_final) {
    if (!line.first_status.empty()) {
      csw.bCSWStatus = line.first_status.front();
      line.first_status.pop_front();
    }
    line.expecting_final = csw.bCSWStatus == 0;
  } else {
    line.expecting_final = false;
    csw.check_code = line.data_code;
    if (line.bad_final_status > 0) {
      --line.bad_final_status;
      csw.bCSWStatus = 2;
    }
  }
  std::memcpy(dst, &csw, sizeof csw);
  return 0;
}

namespace {

// The blocks are packed: their fields are compared as values, never bound to a reference.
class net_budget : public ::testing::Test {
 protected:
  void SetUp() override {
    line = scripted_line{};
    fifo_cnt = 100;
  }
  net_dev dev_{};
};

TEST_F(net_budget, forty_tries_serve_the_whole_call) {
  std::vector<std::uint8_t> data(250, 0x22);
  line.bad_final_status = 37;  // 3 pieces need 3 good tries: 37 + 3 = 40 fits
  EXPECT_EQ(net_xfer(&dev_, data.data(), 0, 250, 2, 0, 0), 0);
  EXPECT_EQ(line.blocks.size(), 40u);

  line = scripted_line{};
  line.bad_final_status = 38;  // one try short: the last piece is never sent
  EXPECT_NE(net_xfer(&dev_, data.data(), 0, 250, 2, 0, 0), 0);
  EXPECT_EQ(line.blocks.size(), 40u);
  EXPECT_EQ(std::uint32_t{line.blocks.back().data_len}, 100u) << "the third piece (50 bytes) was skipped";
}

TEST_F(net_budget, blocks_carry_piece_operands_and_check_codes) {
  std::vector<std::uint8_t> data(150);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  ASSERT_EQ(net_xfer(&dev_, data.data(), 0x1000, 150, 7, 0, 0x102), 0);
  ASSERT_EQ(line.blocks.size(), 2u);
  const burn_cbw &second = line.blocks[1];
  EXPECT_EQ(std::uint32_t{second.signature}, NET_CBW_SIGNATURE);
  EXPECT_EQ(std::uint32_t{second.data_len}, 50u);
  EXPECT_EQ(second.cb[0], 2);
  std::uint64_t address = 0;
  std::memcpy(&address, &second.cb[1], 8);
  EXPECT_EQ(address, 0x1000u + 100);
  EXPECT_EQ(second.cb[13], 7);
  EXPECT_EQ(second.cb[14], 0x02) << "the low byte of mode";
  EXPECT_EQ(std::uint32_t{second.tag}, net_cal_check_code(data.data() + 100, 50));

  line = scripted_line{};
  line.first_status = {0, 0};
  line.bad_final_status = 1;
  std::vector<std::uint8_t> back(100);
  ASSERT_EQ(net_xfer(&dev_, back.data(), 0, 100, 2, BURN_CBW_DIR_IN, 0), 0);
  ASSERT_EQ(line.blocks.size(), 2u);
  EXPECT_EQ(std::uint32_t{line.blocks[0].tag}, 0u);
  EXPECT_EQ(std::uint32_t{line.blocks[1].tag}, net_cal_check_code(back.data(), 100)) << "the code the failed try found";
}

TEST_F(net_budget, a_refused_command_is_one_try) {
  std::vector<std::uint8_t> data(10, 1);
  line.first_status = {2, 2, 0};
  ASSERT_EQ(net_xfer(&dev_, data.data(), 0, 10, 2, 0, 0), 0);
  EXPECT_EQ(line.blocks.size(), 3u);
}

}  // namespace
