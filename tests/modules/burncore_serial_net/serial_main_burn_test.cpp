// Whole stages over the serial line: the tool asks the device's stage through the serial entry
// (hand-shake, connect, information), then runs DorvatPomEntry (or DorvatPolEntry) with a serial
// device record whose port is the pseudo-terminal the simulated device serves. The packages are
// those of the USB stages; the storage is compared byte for byte with what the package holds.
#include "serial_line_fixture.h"

#include "burncore_if.h"
#include "loader_package.h"
#include "main_burn_package.h"

#include <compat/object_handles.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace main_burn_package;

struct line_case_s {
  const char *name;
  std::uint8_t version;  // the device's serial protocol: below 3 data statuses, from 3 ticks
  std::uint16_t fifo;
  burndev::serial_faults_s faults;  // from the first command of the burn on; each costs one try
};

void PrintTo(const line_case_s &c, std::ostream *out) { *out << c.name; }

class serial_burn : public serial_test::serial_line {
 protected:
  void SetUp() override {
    compat_debug_capture(1);
    ASSERT_NO_FATAL_FAILURE(make_burn_folders(work_, package_path_));
  }
  void TearDown() override {
    if (para_dev_ != 0) compat_handle_release(para_dev_, BURN_KIND_DEV);
    compat_clock_real();
    compat_debug_capture(0);
    serial_line::TearDown();
  }

  void write_package(const package_s &spec) {
    pkgtool::package_spec package;
    package.items = package_items(spec);
    std::string error;
    ASSERT_TRUE(pkgtool::make_package_file(package, package_path_, "", &error)) << error;
    ASSERT_TRUE(pkgtool::read_file(package_path_, package_bytes_));
    ASSERT_TRUE(pkgtool::read_package(package_bytes_, info_, &error)) << error;
  }

  // The tool's serial road: the stage through the serial entry, then the main stage with the
  // serial record in the block, `faults` on from its first command. Only the flow sleeps: no
  // watchdog runs for a serial record. The clock runs on while the device is silent.
  int run_stage(const burndev::serial_faults_s &faults = {}) {
    int stage = 0, value = 0;
    EXPECT_EQ(DorvatGetUartDevInfo(0, 0, &stage, &value, &dev_), 0);
    EXPECT_EQ(stage, STAGE_POM);
    front_->set_faults(faults);
    dorvat_thread_para para{};
    para.hWnd = window_.value();
    para.usbID = 2;
    strcpy(para.WorkDir, work_.string().c_str());
    strcpy(para.PKGPath, package_path_.c_str());
    if (para_dev_ == 0) para_dev_ = compat_handle_register(&dev_, BURN_KIND_DEV);
    para.dev = para_dev_;
    window_.clear();
    log_.clear();
    return run_on_burn_thread([&] { return DorvatPomEntry(&para); }, 1, log_, [this] { return front_->silent(); },
                              [this] { front_->hang_up(); });
  }

  // A new device on a new line, for the next stage.
  void reopen_line(std::uint8_t protocol_version, std::uint16_t fifo) {
    if (para_dev_ != 0) compat_handle_release(para_dev_, BURN_KIND_DEV);
    para_dev_ = 0;
    close_line();
    open_line(protocol_version, fifo, burndev::stage_e::main);
  }

  bytes storage(std::uint64_t address, std::uint64_t length) {
    bytes out(length);
    EXPECT_TRUE(unit_->medium().area(mmc, 0).read(address, out.data(), out.size()));
    return out;
  }

  burn_window_recorder window_;
  std::filesystem::path work_;
  std::string package_path_, log_;
  bytes package_bytes_;
  pkgtool::package_info info_;
  std::uint32_t para_dev_ = 0;
};

class serial_main_burn : public serial_burn, public testing::WithParamInterface<line_case_s> {};

TEST_P(serial_main_burn, a_full_burn_over_the_line_ends_with_success_and_the_storage_holds_the_package) {
  open_line(GetParam().version, GetParam().fifo, burndev::stage_e::main);
  package_s spec;
  spec.kernel_size = 20001;  // a small package: the line moves every byte through the FIFO
  write_package(spec);
  ASSERT_EQ(run_stage(GetParam().faults), 0) << log_;
  EXPECT_TRUE(ended_with_success(window_)) << log_;
  EXPECT_EQ(error_codes(window_), std::vector<int>{});
  expect_full_burn_on_storage([&](std::uint64_t address, std::uint64_t length) { return storage(address, length); },
                              package_bytes_, info_);
  const std::vector<int> steps = progress_steps(window_);
  ASSERT_GE(steps.size(), 4u);
  EXPECT_EQ(steps.front(), 3);
  EXPECT_EQ(steps[1], 4);
  EXPECT_EQ(steps[steps.size() - 2], 99);
  EXPECT_EQ(steps.back(), 100);
  EXPECT_EQ(log_.find("watchdog_loop"), std::string::npos) << "no watchdog for a serial record";
  EXPECT_GT(count_log("check"), 0) << "verified by the device's check code";
  EXPECT_EQ(count_log("garbage"), 0) << "every block arrived in step";
  const burndev::serial_faults_s &faults = GetParam().faults;
  EXPECT_EQ(count_log("fifo clear"), faults.bad_data_status + faults.wrong_read_codes)
      << "each fault repeats one try, after clearing the device's FIFO" << log_;
  std::vector<std::string> options = unit_->options().options_run();
  EXPECT_EQ(options, (std::vector<std::string>{"pod_mmc", "reset"}));
  EXPECT_TRUE(std::filesystem::is_empty(work_)) << "every extracted file removed";
}

INSTANTIATE_TEST_SUITE_P(lines, serial_main_burn,
                         testing::Values(line_case_s{"version_2", 2, 512, {}}, line_case_s{"version_3", 3, 1024, {}},
                                         line_case_s{"version_2_with_a_refused_piece", 2, 512, {0, 0, 1, 0}},
                                         line_case_s{"version_3_with_a_wrong_read_code", 3, 1024, {0, 1, 0, 0}}),
                         [](const testing::TestParamInfo<line_case_s> &info) { return std::string(info.param.name); });

// A device on the line that falls silent, reading the line and answering nothing, at the first
// command of each step of a full burn: every read waits the serial transport's 90 s at most, each
// command gives up after its five tries, and the stage ends with its step's error; a device that
// never answers the hand-shake fails the stage query. The clock runs on while it is silent.
TEST_F(serial_burn, a_device_falling_silent_at_any_step_ends_the_stage_with_its_error) {
  package_s spec;
  spec.kernel_size = 20001;
  write_package(spec);
  open_line(3, 1024, burndev::stage_e::main);
  ASSERT_EQ(run_stage(), 0) << log_;
  const std::vector<burndev::burn_unit::command_s> clean = unit_->commands();
  const size_t query = 2;  // the stage query's connect and information come first
  ASSERT_GT(clean.size(), query);
  std::vector<std::pair<size_t, const silent_step_s *>> rows;
  for (size_t i = query; i < clean.size(); ++i)
    for (const silent_step_s &step : silent_steps)
      if (step.starts(clean[i].code, clean[i].address, clean[i].flags) && (rows.empty() || rows.back().second != &step))
        rows.emplace_back(i - query, &step);
  ASSERT_GE(rows.size(), 9u) << "every step but storage closing (which has no serial form) and the GPT's end";

  for (const auto &[answered, step] : rows) {
    SCOPED_TRACE(std::string("silent from the ") + step->step);
    reopen_line(3, 1024);
    burndev::serial_faults_s faults;
    faults.silent_after = static_cast<int>(answered);
    EXPECT_NE(run_stage(faults), 0);
    EXPECT_FALSE(ended_with_success(window_));
    const std::vector<int> codes = error_codes(window_);
    ASSERT_FALSE(codes.empty()) << log_;
    EXPECT_EQ(step_error(codes, *step), step->code) << log_;
    EXPECT_NE(log_.find("within 90000 ms"), std::string::npos) << "the reads gave up" << log_;
  }

  reopen_line(3, 1024);
  burndev::serial_faults_s deaf;
  deaf.silent_after = 0;
  front_->set_faults(deaf);
  int stage = 0, value = 0;
  log_.clear();
  const int query_ret =
      burn_thread::run_on_burn_thread([&] { return DorvatGetUartDevInfo(0, 0, &stage, &value, &dev_); }, 1, log_,
                                      [this] { return front_->silent(); }, [this] { front_->hang_up(); });
  EXPECT_NE(query_ret, 0);
  EXPECT_EQ(stage, 0);
  EXPECT_NE(log_.find("no hand-shake answer within 90000 ms"), std::string::npos) << log_;
}

// The loader stage on a serial record: each transfer goes to the line as one command of its whole
// length, which the serial layer cuts into FIFO pieces itself (on USB it would be cut into pieces
// of pol_xfer_len, 64 bytes here): the parameter records, and each program section. (The DRAM
// program is read from its file in pieces of pol_xfer_len on either line.) The stage runs both
// programs and ends with progress 2.
TEST_F(serial_burn, the_loader_stage_sends_each_transfer_as_one_command_on_a_serial_record) {
  loader_package::package_s spec;
  spec.with_dram_id = false;  // the DRAM program is "pom_ddr"
  pkgtool::package_spec package;
  package.items = loader_package::package_items(spec, "pom_ddr");
  std::string error;
  ASSERT_TRUE(pkgtool::make_package_file(package, package_path_, "", &error)) << error;
  open_line(3, 64, burndev::stage_e::loader);
  int stage = 0, value = 0;
  ASSERT_EQ(DorvatGetUartDevInfo(0, 0, &stage, &value, &dev_), 0);
  EXPECT_EQ(stage, STAGE_POL);
  dorvat_thread_para para{};
  para.hWnd = window_.value();
  strcpy(para.WorkDir, work_.string().c_str());
  strcpy(para.PKGPath, package_path_.c_str());
  para_dev_ = compat_handle_register(&dev_, BURN_KIND_DEV);
  para.dev = para_dev_;
  ASSERT_EQ(run_on_burn_thread([&] { return DorvatPolEntry(&para); }, 1, log_), 0) << log_;
  EXPECT_EQ(progress_steps(window_), (std::vector<int>{1, 2}));
  EXPECT_TRUE(error_codes(window_).empty());

  std::vector<burndev::burn_unit::command_s> loader_transfers;
  for (const auto &c : unit_->commands())
    if (c.code == 17) loader_transfers.push_back(c);
  ASSERT_FALSE(loader_transfers.empty());
  EXPECT_EQ(loader_transfers[0].address, loader_package::cfg_addr);
  EXPECT_EQ(loader_transfers[0].length, 176u) << "the DRAM and CPU records in one command";
  const auto section = std::find_if(loader_transfers.begin(), loader_transfers.end(),
                                    [](const auto &c) { return c.address == 0x80210000; });
  ASSERT_NE(section, loader_transfers.end());
  EXPECT_EQ(section->length, 100u) << "pom_main's second section in one command";
  EXPECT_TRUE(section + 1 == loader_transfers.end() || section[1].address != 0x80210000 + 64);
  const std::vector<std::string> device_log = front_->log();
  const auto first = std::find(device_log.begin(), device_log.end(), "cmd 17 w 176");
  ASSERT_NE(first, device_log.end());
  EXPECT_EQ(std::vector<std::string>(first + 1, first + 4),
            (std::vector<std::string>{"piece 64", "piece 64", "piece 48"}))
      << "the serial layer cut it into FIFO pieces";
  std::vector<std::uint32_t> ran;
  for (const auto &[address, argument] : unit_->runs()) ran.push_back(address);
  EXPECT_EQ(ran, (std::vector<std::uint32_t>{loader_package::init_entry, loader_package::main_entry}));
}

}  // namespace
