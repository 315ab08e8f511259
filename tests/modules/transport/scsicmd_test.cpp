// The SCSI vendor command module through its table, against a volume served in this process that
// records each pass-through request and answers as the test sets.
#include <scsicmd_if.h>

#include <compat/compat.h>
#include <compat/device_files.h>
#include <errhandlingapi.h>
#include <ntddscsi.h>
#include <winerror.h>

#include "../package/module_table.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

struct seen_request_s {
  DWORD code = 0;
  DWORD in_size = 0;
  DWORD out_size = 0;
  SCSI_PASS_THROUGH_DIRECT sptd{};
};

// The volume \\.\Q: of a camera; every request is recorded, then answered with the set status.
class fake_volume {
 public:
  fake_volume() {
    id_ = compat::register_device_namespace(
        "\\\\.\\Q:", [this](const std::string &, DWORD, DWORD, DWORD &) -> std::unique_ptr<compat::device_file> {
          std::lock_guard<std::mutex> guard(lock_);
          ++opens_;
          return std::make_unique<file>(*this);
        });
  }
  ~fake_volume() { compat::unregister_device_namespace(id_); }

  std::optional<DWORD> fail_with;  // the call fails with this error
  UCHAR scsi_status = 0;
  bytes reply = {0x01, 0x00, 0x00, 0x00};
  std::vector<seen_request_s> seen;
  int opens_ = 0;

 private:
  class file final : public compat::device_file {
   public:
    explicit file(fake_volume &volume) : volume_(volume) {}
    bool ioctl(DWORD code, const void *in, DWORD in_size, void *out, DWORD out_size, DWORD *returned) override {
      std::lock_guard<std::mutex> guard(volume_.lock_);
      seen_request_s request;
      request.code = code;
      request.in_size = in_size;
      request.out_size = out_size;
      if (in_size >= sizeof(SCSI_PASS_THROUGH_DIRECT)) std::memcpy(&request.sptd, in, sizeof request.sptd);
      volume_.seen.push_back(request);
      if (volume_.fail_with) {
        SetLastError(*volume_.fail_with);
        return false;
      }
      auto *sptd = static_cast<SCSI_PASS_THROUGH_DIRECT *>(out);
      sptd->ScsiStatus = volume_.scsi_status;
      if (volume_.scsi_status != 0 && sptd->SenseInfoOffset + 3 <= out_size)
        static_cast<std::uint8_t *>(out)[sptd->SenseInfoOffset + 2] = 0x05;  // illegal request
      if (sptd->DataIn == SCSI_IOCTL_DATA_IN && sptd->DataBuffer)
        std::memcpy(sptd->DataBuffer, volume_.reply.data(),
                    std::min<size_t>(volume_.reply.size(), sptd->DataTransferLength));
      *returned = out_size;
      return true;
    }

   private:
    fake_volume &volume_;
  };

  std::mutex lock_;
  int id_ = 0;
};

cbw_t wrapper(std::uint8_t opcode, std::uint32_t length, std::uint8_t flags = SCSICMD_FLAG_IN) {
  cbw_t cbw{};
  cbw.signature = SCSICMD_CBW_SIGNATURE;
  cbw.data_length = length;
  cbw.flags = flags;
  cbw.cb_length = 16;
  cbw.CBWCB[0] = opcode;
  for (int i = 1; i < 16; ++i) cbw.CBWCB[i] = static_cast<std::uint8_t>(0x10 + i);
  return cbw;
}

class scsicmd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(module.table, nullptr);
    compat_debug_capture(1);
    dev = module->open_usb('Q');
    ASSERT_NE(dev, nullptr) << compat::debug_take();
  }
  void TearDown() override {
    if (dev) {
      EXPECT_EQ(module->close_usb(dev), 0);
    }
    compat_debug_capture(0);
  }

  fake_volume volume;
  package_test::module_table<scsicmd_if> module{"scsicmd.dll", SCSICMD_GUID};
  scsi_dev *dev = nullptr;
};

TEST(scsicmd_exports, the_module_exports_only_its_table) {
  package_test::loaded_module module("scsicmd.dll");
  ASSERT_NE(module.handle(), nullptr);
  auto *table = static_cast<const scsicmd_if *>(module.get_if(SCSICMD_GUID));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(module.get_if(SCSICMD_GUID), table);
  EXPECT_EQ(module.get_if("368d6d2f-5ef4-4fb3-beec-2be0d840baf5"), nullptr);
  EXPECT_EQ(module.proc<void>("GetName"), nullptr);
  EXPECT_EQ(module.proc<void>("QueryIF"), nullptr);
  // Slots 2 to 9 are one sender.
  for (auto slot :
       {&scsicmd_if::cmd_get_ver_info, &scsicmd_if::cmd_get_swinfo, &scsicmd_if::cmd_get_hwinfo,
        &scsicmd_if::cmd_pkg_update, &scsicmd_if::cmd_mem_xfer, &scsicmd_if::cmd_reg_xfer, &scsicmd_if::cmd_prg_run})
    EXPECT_EQ(table->*slot, table->cmd_get_status);
}

TEST(scsicmd_open, letter_zero_opens_nothing_and_a_missing_drive_logs_the_error) {
  fake_volume volume;
  package_test::module_table<scsicmd_if> module{"scsicmd.dll", SCSICMD_GUID};
  ASSERT_NE(module.table, nullptr);
  compat_debug_capture(1);
  EXPECT_EQ(module->open_usb(0), nullptr);
  EXPECT_EQ(volume.opens_, 0);
  EXPECT_EQ(module->open_usb('W'), nullptr);
  const std::string log = compat::debug_take();
  EXPECT_NE(log.find("Err: GetLastError=2\n"), std::string::npos) << log;
  EXPECT_NE(module->close_usb(nullptr), 0);
  compat_debug_capture(0);
}

TEST_F(scsicmd, the_pass_through_record_carries_the_command_block_and_the_callers_buffer) {
  bytes buffer(16, 0xEE);
  const cbw_t cbw = wrapper(SCSICMD_OP_STATUS, 16);
  ASSERT_EQ(module->cmd_get_status(dev, &cbw, buffer.data(), 16), 0) << compat::debug_take();
  ASSERT_EQ(volume.seen.size(), 1u);
  const seen_request_s &seen = volume.seen[0];
  EXPECT_EQ(seen.code, 0x4D014u);
  EXPECT_EQ(seen.in_size, seen.out_size);
  const SCSI_PASS_THROUGH_DIRECT &sptd = seen.sptd;
  EXPECT_EQ(sptd.Length, sizeof(SCSI_PASS_THROUGH_DIRECT));
  EXPECT_EQ(sptd.ScsiStatus, 0);
  EXPECT_EQ(sptd.PathId, 0);
  EXPECT_EQ(sptd.TargetId, 1);
  EXPECT_EQ(sptd.Lun, 0);
  EXPECT_EQ(sptd.CdbLength, 16);
  EXPECT_EQ(sptd.SenseInfoLength, 24);
  EXPECT_EQ(sptd.DataIn, SCSI_IOCTL_DATA_IN);
  EXPECT_EQ(sptd.DataTransferLength, 16u);
  EXPECT_EQ(sptd.TimeOutValue, 4u);
  EXPECT_EQ(sptd.DataBuffer, buffer.data());
  // The sense area follows the record and a 4-byte filler, and fits the buffer passed.
  EXPECT_EQ(sptd.SenseInfoOffset, sizeof(SCSI_PASS_THROUGH_DIRECT) + 4);
  EXPECT_GE(seen.in_size, sptd.SenseInfoOffset + 32);
  EXPECT_EQ(std::memcmp(sptd.Cdb, cbw.CBWCB, 16), 0);
  EXPECT_EQ(buffer[0], 0x01);

  const cbw_t out = wrapper(SCSICMD_OP_MEM_XFER, 4, SCSICMD_FLAG_OUT);
  ASSERT_EQ(module->cmd_mem_xfer(dev, &out, buffer.data(), 4), 0);
  EXPECT_EQ(volume.seen.back().sptd.DataIn, SCSI_IOCTL_DATA_OUT);
  EXPECT_EQ(module->cmd_prg_run(dev, &out, nullptr, 0), 0);
  EXPECT_EQ(volume.seen.back().sptd.DataBuffer, nullptr);
}

TEST_F(scsicmd, only_the_vendor_opcodes_reach_the_camera) {
  for (int opcode = 0; opcode < 256; ++opcode) {
    const bool vendor = opcode >= 0xF0 && opcode <= 0xF8 && opcode != 0xF3;
    const cbw_t cbw = wrapper(static_cast<std::uint8_t>(opcode), 0);
    const size_t before = volume.seen.size();
    compat::debug_take();
    const int ret = module->cmd_get_status(dev, &cbw, nullptr, 0);
    EXPECT_EQ(ret == 0, vendor) << std::hex << opcode;
    EXPECT_EQ(volume.seen.size() - before, vendor ? 1u : 0u) << std::hex << opcode;
    if (opcode == 0xF3) {
      const std::string log = compat::debug_take();
      EXPECT_NE(log.find("CBWCB->code = f3\n"), std::string::npos) << log;
      EXPECT_NE(log.find("Err send_cbw "), std::string::npos) << log;
    }
  }
}

TEST_F(scsicmd, lengths_up_to_max_len_are_sent_and_other_flags_are_refused) {
  bytes buffer(0x8001);
  cbw_t cbw = wrapper(SCSICMD_OP_MEM_XFER, 0x8000);
  EXPECT_EQ(module->cmd_mem_xfer(dev, &cbw, buffer.data(), 0x8000), 0);
  EXPECT_EQ(volume.seen.back().sptd.DataTransferLength, 0x8000u);
  compat::debug_take();
  EXPECT_NE(module->cmd_mem_xfer(dev, &cbw, buffer.data(), 0x8001), 0);
  const std::string log = compat::debug_take();
  EXPECT_NE(log.find("len=32769 > MAX_LEN=32768\n"), std::string::npos) << log;
  cbw.flags = 0x40;
  EXPECT_NE(module->cmd_mem_xfer(dev, &cbw, buffer.data(), 16), 0);
  EXPECT_NE(module->cmd_mem_xfer(dev, &cbw, nullptr, 16), 0);
  EXPECT_NE(module->cmd_mem_xfer(nullptr, &cbw, buffer.data(), 16), 0);
  EXPECT_NE(module->cmd_mem_xfer(dev, nullptr, buffer.data(), 16), 0);
  EXPECT_EQ(volume.seen.size(), 1u);
}

// The time-out of the package update is the camera restarting; for any other command, and any
// other failure, the command failed.
TEST_F(scsicmd, a_time_out_counts_as_success_for_the_package_update_alone) {
  struct case_s {
    std::uint8_t opcode;
    DWORD error;
    bool succeeds;
  };
  const case_s cases[] = {
      {SCSICMD_OP_PKG_UPDATE, ERROR_SEM_TIMEOUT, true},
      {SCSICMD_OP_VER_INFO, ERROR_SEM_TIMEOUT, false},
      {SCSICMD_OP_PKG_UPDATE, ERROR_GEN_FAILURE, false},
  };
  for (const auto &c : cases) {
    volume.fail_with = c.error;
    const cbw_t cbw = wrapper(c.opcode, 0);
    compat::debug_take();
    EXPECT_EQ(module->cmd_pkg_update(dev, &cbw, nullptr, 0) == 0, c.succeeds) << std::hex << int(c.opcode);
    const std::string log = compat::debug_take();
    if (!c.succeeds) {
      EXPECT_NE(log.find("Err: GetLastError=" + std::to_string(c.error) + "\n"), std::string::npos) << log;
    }
  }
}

TEST_F(scsicmd, a_command_the_camera_answers_with_a_bad_scsi_status_fails) {
  volume.scsi_status = 0x02;  // check condition
  bytes buffer(16);
  const cbw_t cbw = wrapper(SCSICMD_OP_STATUS, 16);
  compat::debug_take();
  EXPECT_NE(module->cmd_get_status(dev, &cbw, buffer.data(), 16), 0);
  const std::string log = compat::debug_take();
  EXPECT_NE(log.find("ScsiStatus=2 sense key=5"), std::string::npos) << log;
  volume.scsi_status = 0;
  EXPECT_EQ(module->cmd_get_status(dev, &cbw, buffer.data(), 16), 0);
}

}  // namespace
