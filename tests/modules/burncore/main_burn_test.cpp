// Whole main-stage burns: DorvatPomEntry over Ruvel and the simulated burn-mode device (the device
// host in this process), packages made by pkgtool with tagged device programs, the tool's window
// recording every message. The storage is compared byte for byte with what the package holds.
// The clock is compat's virtual clock, jumping whenever the flow and its watchdog both sleep.
#include "address_space.h"
#include "burn_host_in_process.h"
#include "burn_window_recorder.h"
#include "main_burn_package.h"

#include "burncore_if.h"
#include "sec_download.h"
#include "update_cfg.h"

#include "burndev/program_tag.h"

#include <compat/compat.h>
#include <compat/virtual_clock.h>
#include <engine_items.h>
#include <pkgtool_lib.h>
#include <tagged_program.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace main_burn_package;

class main_burn : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(host_.start(error)) << error;
    compat_debug_capture(1);
    ASSERT_NO_FATAL_FAILURE(make_burn_folders(work_, package_path_, &root_));
    path_ = host_.verb("burn.plug", "unit", "stage=main start=1");
    ASSERT_FALSE(path_.empty());
  }
  void TearDown() override {
    compat_clock_real();
    compat_debug_capture(0);
    host_.stop();
  }

  void write_package(const package_s &spec) {
    pkgtool::package_spec package;
    package.items = package_items(spec);
    if (spec.secure) package.version = 1;
    std::string error;
    ASSERT_TRUE(pkgtool::make_package_file(package, package_path_, spec.secure ? private_key() : "", &error)) << error;
    ASSERT_TRUE(pkgtool::read_file(package_path_, package_bytes_));
    ASSERT_TRUE(pkgtool::read_package(package_bytes_, info_, &error)) << error;
  }
  static const std::string &private_key() {
    static std::string pem;
    static pkgtool::bytes der;
    if (pem.empty()) {
      std::string error;
      EXPECT_TRUE(pkgtool::generate_key_pair(pem, der, &error)) << error;
    }
    return pem;
  }
  // The plain file of a package item.
  bytes item(const std::string &name) { return package_item(package_bytes_, info_, name); }
  // One stored byte of a package item changed, as a bad copy of the file would have it; the
  // item's recorded hash stays as it was.
  void damage_item(const std::string &name, uint64_t offset) {
    for (const auto &i : info_.items)
      if (i.name == name) {
        ASSERT_LT(offset, i.item_len);
        package_bytes_[info_.data_base + i.data_offset + offset] ^= 0x20;
        ASSERT_TRUE(pkgtool::write_file(package_path_, package_bytes_));
        return;
      }
    FAIL() << "no item " << name;
  }

  // One main stage as the tool runs it: the mode byte, the device path, a block of slot 2.
  // `sleepers`: the threads that sleep together while the device works (the flow and its
  // watchdog; a dump runs without a watchdog).
  // `update_record`: the block's update-mode record (none by default, as the tool passes).
  // `silent`: the device has fallen silent (the clock then runs on); `silent_since`: when it was
  // first found so.
  int run_stage(uint8_t mode = 0, DWORD sleepers = 2, data_cfg_t *update_record = nullptr,
                const std::function<bool()> &silent = {}, uint64_t *silent_since = nullptr,
                const std::function<uint64_t()> &held_reads = {}) {
    para_ = dorvat_thread_para{};
    para_.hWnd = window_.value();
    para_.mode = mode;
    para_.usbID = 2;
    strcpy(para_.WorkDir, work_.string().c_str());
    strcpy(para_.PKGPath, package_path_.c_str());
    snprintf(para_.usbName, sizeof para_.usbName, "%s", path_.c_str());
    if (update_record != nullptr) {
      EXPECT_EQ(data_cfg_attach(&para_, update_record), 0);
    }
    window_.clear();
    log_.clear();
    const int ret = run_on_burn_thread([&] { return DorvatPomEntry(&para_); }, sleepers, log_, silent,
                                       [&] { host_.verb("burn.pull", path_); }, silent_since, held_reads);
    if (update_record != nullptr) {
      EXPECT_EQ(data_cfg_detach(&para_), update_record);
    }
    return ret;
  }

  bytes storage(uint64_t address, uint64_t length, uint8_t target = mmc) {
    return host_.peek("unit", target, address, length);
  }
  std::map<std::string, std::string> state() { return host_.state("unit"); }
  void setup(const std::string &options) { host_.verb("burn.setup", "unit", options); }

  // The error codes received, in order.
  std::vector<int> errors() const { return error_codes(window_); }
  bool succeeded() const { return ended_with_success(window_); }
  std::vector<int> progress() const { return progress_steps(window_); }
  std::vector<uint64_t> commands_with(int code, int flags = -1) {
    std::vector<uint64_t> out;
    std::istringstream lines(host_.verb("burn.commands", "unit"));
    for (int c = 0, f = 0; true;) {
      uint64_t address = 0;
      uint32_t length = 0;
      if (!(lines >> c >> address >> length >> f)) break;
      if (c == code && (flags < 0 || f == flags)) out.push_back(address);
    }
    return out;
  }
  void answer_message_boxes(const std::string &answers) { std::ofstream(root_ / "messagebox.answers") << answers; }

  // The partitions, boot copies and protective MBR of a full burn, as the package holds them.
  void expect_full_burn_on_storage(uint8_t target = mmc) {
    main_burn_package::expect_full_burn_on_storage(
        [&](uint64_t address, uint64_t length) { return storage(address, length, target); }, package_bytes_, info_,
        target);
  }

  burn_host_in_process host_;
  burn_window_recorder window_;
  dorvat_thread_para para_{};  // the tool's block of the last stage
  std::filesystem::path root_, work_;
  std::string package_path_, path_, log_;
  bytes package_bytes_;
  pkgtool::package_info info_;
};

TEST_F(main_burn, a_full_burn_writes_the_package_verifies_it_by_check_code_and_ends_with_success) {
  write_package(package_s{});
  ASSERT_EQ(run_stage(), 0) << log_;
  EXPECT_TRUE(succeeded()) << log_;
  EXPECT_EQ(errors(), std::vector<int>{});
  expect_full_burn_on_storage();
  const std::vector<int> steps = progress();
  ASSERT_GE(steps.size(), 4u);
  EXPECT_EQ(steps.front(), 3);
  EXPECT_EQ(steps[1], 4);
  EXPECT_EQ(steps[steps.size() - 2], 99);
  EXPECT_EQ(steps.back(), 100);
  for (size_t i = 1; i < steps.size(); ++i) EXPECT_GT(steps[i], steps[i - 1]) << "progress only grows";
  for (const auto &m : window_.received) EXPECT_EQ(m.usb_id, 2u) << "messages go with the copy of the block";
  EXPECT_FALSE(commands_with(51).empty()) << "checked by the device's check code";
  EXPECT_TRUE(commands_with(33, 0x80).size() < 20) << "no read-back of the partitions";
  auto s = state();
  EXPECT_EQ(s["options"], "pod_mmc,reset");
  EXPECT_EQ(s["end"], "reset");
  EXPECT_EQ(s["sec_records"], "") << "security step off";
  EXPECT_TRUE(std::filesystem::is_empty(work_)) << "every extracted file removed";
}

TEST_F(main_burn, a_spi_nor_burn_counts_4096_byte_sectors_and_lands_as_the_package_holds_it) {
  package_s spec;
  spec.type = 6;
  write_package(spec);
  ASSERT_EQ(run_stage(), 0) << log_;
  EXPECT_TRUE(succeeded());
  EXPECT_EQ(errors(), std::vector<int>{});
  expect_full_burn_on_storage(6);
  EXPECT_NE(log_.find("storage_type = 0x6"), std::string::npos);
  EXPECT_EQ(state()["options"], "pod_spi,reset");
}

TEST_F(main_burn, the_begin_and_end_programs_run_and_the_burn_ends_with_the_power_off_program) {
  package_s spec;
  spec.begin_tag = report_tag(mmc, capacity_sectors);  // reports through the run flag
  spec.end_program = true;
  spec.p1 = 2;  // power off at the end
  write_package(spec);
  ASSERT_EQ(run_stage(), 0) << log_;
  EXPECT_TRUE(succeeded());
  std::istringstream lines(host_.verb("burn.runs", "unit"));
  std::vector<std::pair<uint64_t, uint64_t>> runs;
  for (uint64_t a = 0, b = 0; lines >> a >> b;) runs.emplace_back(a, b);
  ASSERT_FALSE(runs.empty());
  using run_s = std::pair<uint64_t, uint64_t>;  // address, run type | argument << 8
  EXPECT_EQ(runs.front(), run_s(0x40100000, 2)) << "a plain program at 0x40100000, argument 0";
  EXPECT_NE(std::find(runs.begin(), runs.end(), run_s(0x81600000, 2 | 1 << 8)), runs.end())
      << "the end program with argument 1";
  EXPECT_EQ(state()["options"], "pod_mmc,end_program,power_off");
  EXPECT_EQ(state()["end"], "power_off");
}

TEST_F(main_burn, a_begin_program_that_never_reports_fails_the_burn_with_211) {
  package_s spec;
  spec.begin_tag = "VELKSIM option name=silent";
  write_package(spec);
  EXPECT_NE(run_stage(), 0);
  EXPECT_EQ(errors(), std::vector<int>{211});
  EXPECT_NE(log_.find("err: pom_wdg"), std::string::npos);
}

// A device that falls silent, taking command blocks and answering nothing, after any command of a
// full burn: the transfer then waiting for it ends after the driver's 90 s, and the stage ends
// with the error of its step (211 where the step has none), never with a hang. The clock runs on
// while the device is silent. The first error, which ends the tool, comes one time-out after the
// silence (two in the verification): a run-flag check that found no answer is not taken for a
// flag not set yet and tried again.
TEST_F(main_burn, a_device_falling_silent_after_any_command_ends_the_stage_with_the_error_of_its_step) {
  package_s spec;
  spec.begin_tag = report_tag(mmc, capacity_sectors);  // a run-flag wait before the scan's
  write_package(spec);
  struct command_s {
    int code;
    uint64_t address;
    uint32_t length;
    int flags;
  };
  auto sent_by = [this](const std::string &unit) {
    std::vector<command_s> out;
    std::istringstream lines(host_.verb("burn.commands", unit));
    for (command_s c{}; lines >> c.code >> c.address >> c.length >> c.flags;) out.push_back(c);
    return out;
  };
  ASSERT_EQ(run_stage(), 0) << log_;
  const std::vector<command_s> clean = sent_by("unit");
  // Every step of the table, in the order the burn takes them.
  std::vector<const silent_step_s *> step_of;
  size_t next_step = 0;
  for (const command_s &c : clean) {
    if (next_step < std::size(silent_steps) && silent_steps[next_step].starts(c.code, c.address, c.flags)) ++next_step;
    ASSERT_GT(next_step, 0u) << "the burn begins with the begin program";
    step_of.push_back(&silent_steps[next_step - 1]);
  }
  ASSERT_EQ(next_step, std::size(silent_steps)) << "a full burn takes every step";
  const silent_step_s &partitions = *std::find_if(std::begin(silent_steps), std::end(silent_steps), [](const auto &s) {
    return std::string(s.step) == "firmware partitions";
  });
  const size_t first_write =
      std::find_if(clean.begin(), clean.end(),
                   [&](const command_s &c) { return partitions.starts(c.code, c.address, c.flags); }) -
      clean.begin();

  for (size_t answered = 0; answered < clean.size(); ++answered) {
    const silent_step_s &step = *step_of[answered];
    SCOPED_TRACE(std::string("silent from command ") + std::to_string(answered) + " (" + step.step + ")");
    path_ = host_.verb("burn.plug", "silent" + std::to_string(answered), "stage=main start=1");
    host_.verb("burn.fault", path_, "silent_after=" + std::to_string(answered));
    uint64_t silent_since = 0;
    const int ret = run_stage(
        0, 2, nullptr, [&] { return host_.silent(path_); }, &silent_since, [&] { return host_.held(path_); });
    EXPECT_NE(ret, 0);
    EXPECT_FALSE(succeeded());
    const std::vector<int> codes = errors();
    ASSERT_FALSE(codes.empty()) << log_;
    ASSERT_NE(silent_since, 0u);
    const auto first_error = std::find_if(window_.received.begin(), window_.received.end(),
                                          [](const burn_window_record &m) { return m.msg_type == DORVAT_ERROR; });
    const uint64_t to_error = first_error->tick - silent_since;
    EXPECT_LE(to_error, step.timeouts * burn_thread::transfer_timeout_ms) << log_;
    if (answered >= first_write && codes.front() == 108) continue;  // the watchdog saw it first
    EXPECT_EQ(step_error(codes, step), step.code) << log_;
  }
}

TEST_F(main_burn, a_device_without_the_check_code_is_verified_by_read_back) {
  write_package(package_s{});
  setup("check=unsupported");
  ASSERT_EQ(run_stage(), 0) << log_;
  EXPECT_TRUE(succeeded());
  expect_full_burn_on_storage();
  EXPECT_GT(commands_with(33, 0x80).size(), 20u) << "partitions read back";
}

// "Clear user data" (OPT p4 bit 0): the 4096 bytes after the last partition are zeroed once the
// partitions are written, unless the storage keeps no user data (bit 1); an area that does not
// fit into the storage fails the burn.
TEST_F(main_burn, clearing_the_user_data_zeroes_the_block_after_the_last_partition) {
  const part_s &last = parts[std::size(parts) - 1];
  const uint64_t user_data = (uint64_t)(last.start + last.length) * 512;
  struct case_s {
    const char *name;
    uint32_t p4;
    uint32_t capacity;
    bool cleared, success;
    std::vector<int> errors;
  };
  // One device for all: the cases that clear nothing come first.
  const case_s cases[] = {
      {"no user data to clear", 3, capacity_sectors, false, true, {}},
      // The backup GPT finds no room either (203, after which a burn goes on).
      {"user data area beyond the storage", 1, last.start + last.length, false, false, {203, 211}},
      {"cleared", 1, capacity_sectors, true, true, {}},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    package_s spec;
    spec.p4 = c.p4;
    spec.capacity = c.capacity;
    write_package(spec);
    const int ret = run_stage();
    EXPECT_EQ(ret == 0, c.success) << log_;
    EXPECT_EQ(succeeded(), c.success);
    EXPECT_EQ(errors(), c.errors) << log_;
    const bytes area = storage(user_data, 4096 + 512);
    EXPECT_EQ(std::count(area.begin(), area.begin() + 4096, 0), c.cleared ? 4096 : 0);
    EXPECT_EQ(std::count(area.begin() + 4096, area.end(), 0xFF), 512) << "nothing after the block";
    if (c.success) expect_full_burn_on_storage();
  }
}

// A package item with one changed byte is burned as it reads, but the burn never ends as a
// success: the writer sums the item's bytes as it reads them and the sum differs from the hash
// the package records. The checks fail the item whether the device computes check codes or the
// range is read back (218 when it is the first partition checked, the flow's 206 after it), and
// a burn that checks nothing fails with 206 before its success.
TEST_F(main_burn, a_package_item_with_a_changed_byte_never_burns_as_good) {
  struct case_s {
    const char *name;
    const char *item;
    uint64_t offset;  // of the changed stored byte
    const char *check;
    uint32_t p2;
    std::vector<int> errors;
  };
  const case_s cases[] = {
      {"kernel checked by check code", "kernel", 150000, "normal", 2, {218, 206}},
      {"kernel read back", "kernel", 150000, "unsupported", 2, {218, 206}},
      {"sparse image checked by check code", "data", 140, "normal", 2, {206}},
      {"sparse image read back", "data", 140, "unsupported", 2, {206}},
      {"boot stage checked by check code", "prevoke_item", 2500, "normal", 2, {206}},
      {"kernel, nothing checked", "kernel", 150000, "normal", 0, {206}},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    package_s spec;
    spec.p2 = c.p2;
    write_package(spec);
    damage_item(c.item, c.offset);
    setup(std::string("check=") + c.check);
    EXPECT_NE(run_stage(), 0) << log_;
    EXPECT_FALSE(succeeded());
    EXPECT_EQ(errors(), c.errors) << log_;
    EXPECT_NE(log_.find(std::string("the package item ") + c.item + " sums to"), std::string::npos) << log_;
    EXPECT_EQ(state()["end"], "") << "the device is not started into what was burned";
  }
  // The same package whole burns and passes.
  write_package(package_s{});
  setup("check=normal");
  ASSERT_EQ(run_stage(), 0) << log_;
  EXPECT_TRUE(succeeded());
  EXPECT_EQ(log_.find("sums to"), std::string::npos) << log_;
}

TEST_F(main_burn, a_check_code_that_differs_fails_at_once_without_read_back) {
  write_package(package_s{});
  setup("check=corrupt");
  const size_t reads_before = commands_with(33, 0x80).size();
  EXPECT_NE(run_stage(), 0);
  EXPECT_FALSE(succeeded());
  EXPECT_EQ(errors(), (std::vector<int>{218, 206}));
  EXPECT_NE(log_.find("Err: item hash = "), std::string::npos);
  // The writes are done; only run-flag and register reads may follow, no storage read-back.
  EXPECT_LT(commands_with(33, 0x80).size() - reads_before, 20u);
}

TEST_F(main_burn, the_format_question_yes_formats_and_burns_everything_no_turns_it_into_an_update) {
  package_s spec;
  spec.p0 = 0;  // the operator decides
  write_package(spec);
  answer_message_boxes("6\n");  // IDYES
  ASSERT_EQ(run_stage(0x80), 0) << log_;
  EXPECT_TRUE(succeeded());
  std::ifstream logged(root_ / "messagebox.log");
  std::string line;
  ASSERT_TRUE(std::getline(logged, line));
  EXPECT_NE(line.find("Notice\tdo you want to format the device ?"), std::string::npos) << line;
  expect_full_burn_on_storage();
  const std::vector<uint64_t> runs_after_yes = commands_with(34);
  EXPECT_NE(std::find(runs_after_yes.begin(), runs_after_yes.end(), 0x81100000u), runs_after_yes.end())
      << "the format program ran";

  // A fresh device: No burns only what the update list names, without the format program.
  host_.verb("burn.unplug", path_);
  path_ = host_.verb("burn.plug", "fresh", "stage=main start=1");
  answer_message_boxes("7\n");  // IDNO
  ASSERT_EQ(run_stage(0x80), 0) << log_;
  EXPECT_TRUE(succeeded()) << log_;
  std::istringstream runs(host_.verb("burn.runs", "fresh"));
  std::vector<uint64_t> ran;
  for (uint64_t a = 0, b = 0; runs >> a >> b;) ran.push_back(a);
  EXPECT_EQ(std::find(ran.begin(), ran.end(), 0x81100000u), ran.end()) << "no format";
  const bytes kernel = item("kernel");
  const std::string got =
      host_.verb("burn.peek", "fresh", "3 " + std::to_string(16384 * 512) + " " + std::to_string(kernel.size()));
  EXPECT_EQ(bytes(got.begin(), got.end()), kernel);
  const std::string rootfs = host_.verb("burn.peek", "fresh", "3 " + std::to_string(24576 * 512) + " 4096");
  EXPECT_EQ(rootfs, std::string(4096, '\xFF')) << "rootfs is not on the update list";
  const std::string prevoke = host_.verb("burn.peek", "fresh", "3 " + std::to_string(prevoke_start * 512) + " 512");
  EXPECT_EQ(prevoke, std::string(512, '\xFF')) << "no boot stages in an update";
}

// The format question in the Chinese code page: asked in its text, and answered No the burn is an
// update; the running messages come in Chinese too.
TEST_F(main_burn, the_format_question_is_asked_in_chinese_under_code_page_936) {
  package_s spec;
  spec.p0 = 0;
  write_package(spec);
  answer_message_boxes("7\n");  // IDNO
  setenv("COMPAT_ACP", "936", 1);
  const int ret = run_stage(0x80);
  unsetenv("COMPAT_ACP");
  ASSERT_EQ(ret, 0) << log_;
  EXPECT_TRUE(succeeded());
  std::ifstream logged(root_ / "messagebox.log");
  std::string line;
  ASSERT_TRUE(std::getline(logged, line));
  // "是否格式化?" in code page 936, a system-modal Yes/No box.
  EXPECT_NE(line.find("\t4100\t7\tNotice\t\xca\xc7\xb7\xf1\xb8\xf1\xca\xbd\xbb\xaf?"), std::string::npos) << line;
  EXPECT_FALSE(std::getline(logged, line)) << "one question";
  const std::vector<uint64_t> runs = commands_with(34);
  EXPECT_EQ(std::find(runs.begin(), runs.end(), 0x81100000u), runs.end()) << "answered No: no format";
  ASSERT_FALSE(window_.received.empty());
  EXPECT_EQ(window_.received.front().msg_type, DORVAT_RUNNING);
  EXPECT_EQ(window_.received.front().info, " \xd5\xfd\xd4\xda\xc1\xbf\xb2\xfa\xd6\xd0 ")
      << "the running text in Chinese";
}

// The running messages of a whole burn, in order: the dispatcher's own (with the tool's block,
// before the flow reads anything), then the flow's: burning, scanning, formatting, burning again
// once the format is decided, verifying.
TEST_F(main_burn, the_running_messages_of_a_burn_come_in_order_the_first_with_the_tools_block) {
  write_package(package_s{});
  ASSERT_EQ(run_stage(), 0) << log_;
  std::vector<std::string> running;
  std::vector<const dorvat_thread_para *> blocks;
  for (const auto &m : window_.received)
    if (m.msg_type == DORVAT_RUNNING) running.push_back(m.info), blocks.push_back(m.block);
  EXPECT_EQ(running, (std::vector<std::string>{" Burn running   ", " Burn running   ", " scanning storage  ",
                                               " formatting   ", " Burn running   ", " verifying     "}));
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(blocks.front(), &para_) << "the dispatcher's message goes with the tool's block";
  for (size_t i = 1; i < blocks.size(); ++i) EXPECT_NE(blocks[i], &para_) << "the flow's with its copy, " << i;
  // The dispatcher's message comes before the flow's first progress.
  EXPECT_EQ(window_.received[0].msg_type, DORVAT_RUNNING);
  EXPECT_EQ(window_.received[1].msg_type, DORVAT_RUNNING);
  EXPECT_EQ(window_.received[2].msg_type, DORVAT_STEP);
}

// An update-mode record in the block: its entry for the scanned storage (MMC: the third) decides
// the format of a full burn. Erase asked and no reserved partition: formatted, and the partition
// "private" gets flag bit 5 before the table reaches the device; erase asked with a reserved
// partition: no format; no erase: formatted as a full burn without a record is.
TEST_F(main_burn, an_update_records_entry_decides_the_format_and_marks_the_private_partition) {
  struct case_s {
    const char *name;
    uint32_t is_erase;
    uint16_t reserved_flag;  // of the entry's first partition
    bool formats;
    bool marks_private;
  };
  const case_s cases[] = {{"erase_without_reserved_partition", 1, 0, true, true},
                          {"erase_with_a_reserved_partition", 1, 1, false, false},
                          {"no_erase", 0, 0, true, false}};
  package_s spec;
  spec.private_part = true;
  write_package(spec);
  int unit = 0;
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "update" + std::to_string(unit++);
    path_ = host_.verb("burn.plug", name, "stage=main start=1");
    data_cfg_t record{};
    record.cur_imbr_index = 0;  // set by the flow from the scanned storage
    data_cfg_storage &mmc_entry = record.storage[2];
    mmc_entry.is_erase = c.is_erase;
    mmc_entry.part_count = 2;
    std::strcpy(mmc_entry.part[0].name, "kernel");
    mmc_entry.part[0].flag = c.reserved_flag;
    std::strcpy(mmc_entry.part[1].name, "rootfs");
    record.storage[0].is_erase = 1 - c.is_erase;  // the other entries must not count
    ASSERT_EQ(run_stage(0, 2, &record), 0) << log_;
    EXPECT_TRUE(succeeded());
    EXPECT_EQ(record.cur_imbr_index, 2u) << "the MMC entry was selected";
    std::istringstream lines(host_.verb("burn.runs", name));
    std::vector<uint64_t> ran;
    for (uint64_t a = 0, b = 0; lines >> a >> b;) ran.push_back(a);
    EXPECT_EQ(std::find(ran.begin(), ran.end(), 0x81100000u) != ran.end(), c.formats);
    // The table in device memory: "private" is the fourth entry (bytes 12 + 3 x 32), flags at +12.
    const bytes table = host_.peek(name, 0, 0x80400000, 1024);
    ASSERT_EQ(std::string(table.begin() + 12 + 96 + 1, table.begin() + 12 + 96 + 8), "private");
    const uint32_t flags = table[12 + 96 + 12] | table[12 + 96 + 13] << 8;
    EXPECT_EQ((flags & 0x20) != 0, c.marks_private) << std::hex << flags;
    EXPECT_EQ(flags & ~0x20u, listed | raw_kind) << "no other flag changes";
  }
}

TEST_F(main_burn, a_failing_gpt_is_reported_and_the_burn_still_succeeds) {
  package_s spec;
  spec.gpt_length = 0;  // no room for the GPT
  write_package(spec);
  ASSERT_EQ(run_stage(), 0) << log_;
  EXPECT_EQ(errors(), std::vector<int>{203});
  EXPECT_TRUE(succeeded());
}

TEST_F(main_burn, an_update_burn_smaller_than_one_percent_step_reports_progress_and_succeeds) {
  package_s spec;
  spec.p0 = 0;            // update burn
  spec.kernel_size = 50;  // the whole burn is 64 bytes
  write_package(spec);
  ASSERT_EQ(run_stage(), 0) << log_;
  EXPECT_TRUE(succeeded());
  const bytes kernel = item("kernel");
  EXPECT_EQ(storage(16384ull * 512, kernel.size()), kernel);
  EXPECT_EQ(progress().back(), 100);
}

TEST_F(main_burn, the_network_burn_sets_the_network_flag_with_the_configured_write_key) {
  package_s spec;
  spec.pmc = true;
  spec.pmc_key = 0x5A5;
  write_package(spec);
  setup("pmc_stat=0x08000100 pmc_lock=0x08000104 pmc_key=0x5A5 pmc_lock_value=0x3");
  ASSERT_EQ(run_stage(2), 0) << log_;
  EXPECT_TRUE(succeeded());
  EXPECT_EQ(std::stoul(state()["pmc_stat"]) & 0x100, 0x100u);
  EXPECT_EQ(std::stoul(state()["pmc_lock"]), 0x3u) << "bits 0..19 kept, the status register closed again";
  EXPECT_TRUE(commands_with(51).empty()) << "mode 2 does not verify";

  // A chip with another key keeps its flag clear: the burn does not report success.
  host_.verb("burn.unplug", path_);
  path_ = host_.verb("burn.plug", "other", "stage=main start=1");
  host_.verb("burn.setup", "other", "pmc_stat=0x08000100 pmc_lock=0x08000104 pmc_key=0x123");
  EXPECT_NE(run_stage(2), 0);
  EXPECT_EQ(errors(), std::vector<int>{211});
  EXPECT_FALSE(succeeded());
}

// ---- security ----

// ---- dumps: the storage read back into files of the work folder ----

class main_dump : public main_burn {
 protected:
  // A full burn without the closing reset, so that the same device is dumped afterwards.
  void burn_first() {
    package_s burn;
    burn.p1 = 0;
    write_package(burn);
    ASSERT_EQ(run_stage(0), 0) << log_;
    ASSERT_TRUE(succeeded()) << log_;
  }
};

TEST_F(main_dump, selector_1_dumps_every_partition_and_the_boot_copies_as_the_storage_holds_them) {
  burn_first();
  package_s dump;
  dump.p3 = 1;
  write_package(dump);
  ASSERT_EQ(run_stage(0, 1), 0) << log_;
  EXPECT_TRUE(succeeded()) << log_;
  EXPECT_EQ(errors(), std::vector<int>{});
  for (const part_s &p : parts) {
    const bytes file = file_bytes(work_ / (std::string(p.name) + ".ulf"));
    EXPECT_EQ(file.size(), p.length * 512ull) << p.name;
    EXPECT_EQ(file, storage(p.start * 512ull, p.length * 512ull)) << p.name;
  }
  for (uint32_t copy = 0; copy < 2; ++copy) {
    const bytes file = file_bytes(work_ / ("prevoke_item" + std::to_string(copy) + ".ulf"));
    EXPECT_EQ(file, storage((prevoke_start + copy * prevoke_step) * 512ull, 380 * 512)) << "prevoke " << copy;
  }
  EXPECT_EQ(file_bytes(work_ / "tailgon_item.ulf"), storage(tailgon_start * 512ull, 4096 * 512)) << "first copy only";
  EXPECT_FALSE(std::filesystem::exists(work_ / "UEFI.ulf")) << "the EFI area is dumped on SPI-NAND only";
  // Progress grows over the partitions up to 96; each boot copy then counts its own range (by
  // its byte address, so only its end is seen), and the dump ends with 97, 98 and 100.
  const std::vector<int> steps = progress();
  ASSERT_GE(steps.size(), 6u);
  EXPECT_EQ(steps.front(), 3);
  EXPECT_EQ(steps[1], 4);
  const auto at_96 = std::find(steps.begin(), steps.end(), 96);
  ASSERT_NE(at_96, steps.end());
  EXPECT_TRUE(std::is_sorted(steps.begin(), at_96 + 1)) << "progress over the partitions only grows";
  const auto at_97 = std::find(at_96, steps.end(), 97);
  ASSERT_NE(at_97, steps.end());
  EXPECT_NE(std::find(at_97, steps.end(), 98), steps.end());
  EXPECT_EQ(steps.back(), 100);
  const bytes kernel = item("kernel");
  EXPECT_EQ(storage(16384ull * 512, kernel.size()), kernel) << "a dump leaves the storage as it was";
}

TEST_F(main_dump, selector_2_dumps_the_whole_storage_into_one_file) {
  burn_first();
  package_s dump;
  dump.p3 = 2;
  write_package(dump);
  ASSERT_EQ(run_stage(0, 1), 0) << log_;
  EXPECT_TRUE(succeeded()) << log_;
  const std::filesystem::path disk = work_ / "disk.ulf";
  ASSERT_EQ(std::filesystem::file_size(disk), capacity_sectors * 512ull) << "as long as the scanned storage";
  std::ifstream in(disk, std::ios::binary);
  bytes kernel(8192 * 512);
  in.seekg(16384ll * 512);
  in.read(reinterpret_cast<char *>(kernel.data()), static_cast<std::streamsize>(kernel.size()));
  EXPECT_EQ(kernel, storage(16384ull * 512, kernel.size())) << "the kernel partition inside the disk dump";
  EXPECT_FALSE(std::filesystem::exists(work_ / "kernel.ulf"));
  EXPECT_EQ(progress().back(), 100);
}

// plug_cfg's transfer size is the size of the dump's piece buffer: one beyond any transfer is
// refused before the buffer is taken.
TEST_F(main_dump, a_dump_whose_transfer_size_is_beyond_any_transfer_fails_with_211_without_taking_it) {
  burn_first();
  package_s dump;
  dump.p3 = 1;
  dump.xfer = 0xFFFFFE00u;
  write_package(dump);
  const uint64_t peak = test_support::peak_address_space_kib();
  EXPECT_NE(run_stage(0, 1), 0);
  EXPECT_LT(test_support::peak_address_space_kib() - peak, 256u * 1024) << "no piece buffer of that size";
  EXPECT_FALSE(succeeded());
  EXPECT_EQ(errors(), std::vector<int>{211}) << log_;
  EXPECT_NE(log_.find("pom_xfer_len 0xfffffe00"), std::string::npos) << log_;
}

TEST_F(main_dump, a_dump_that_cannot_read_its_partition_table_fails_with_211) {
  package_s dump;
  dump.p3 = 1;
  dump.broken_tailgon = true;
  write_package(dump);
  EXPECT_NE(run_stage(0, 1), 0);
  EXPECT_FALSE(succeeded());
  ASSERT_FALSE(errors().empty());
  EXPECT_EQ(errors().back(), 211);
}

class main_burn_security : public main_burn {
 protected:
  package_s secure_package(uint32_t version) {
    package_s spec;
    spec.secure = true;
    spec.misc = 3;  // security step and signature check
    spec.firm_ver = version;
    spec.root_hash = pattern(32, 77);
    return spec;
  }
  std::string hex(const bytes &b) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t v : b) out += {digits[v >> 4], digits[v & 15]};
    return out;
  }
};

TEST_F(main_burn_security, a_first_secure_burn_verifies_the_signature_then_writes_version_flag_and_hash) {
  write_package(secure_package(4));
  ASSERT_EQ(run_stage(), 0) << log_;
  EXPECT_TRUE(succeeded());
  const size_t verified = log_.find("INFO: RSA verify pkg success!");
  ASSERT_NE(verified, std::string::npos) << "the signature is checked on an unsecured chip too";
  EXPECT_LT(verified, log_.find("down sec_ver!")) << "before any record";
  auto s = state();
  EXPECT_EQ(s["sec_records"], "506,508,507");
  EXPECT_EQ(s["sec_ver"], "4");
  EXPECT_EQ(s["sec_flag"], "1");
  EXPECT_EQ(s["sec_hash"], hex(pattern(32, 77)));
  EXPECT_EQ(s["options"].rfind("efuse,pod_mmc", 0), 0u) << s["options"];
  expect_full_burn_on_storage();

  // The chip is secured now: the same package burns again, writing only its version.
  ASSERT_EQ(run_stage(), 0) << log_;
  EXPECT_TRUE(succeeded());
  EXPECT_NE(log_.find("INFO: check root hash success"), std::string::npos);
  EXPECT_EQ(state()["sec_records"], "506,508,507,506");
}

TEST_F(main_burn_security, a_flipped_byte_fails_with_209_before_any_record) {
  write_package(secure_package(4));
  bytes pkg;
  ASSERT_TRUE(pkgtool::read_file(package_path_, pkg));
  pkg[pkg.size() / 2] ^= 0x01;
  ASSERT_TRUE(pkgtool::write_file(package_path_, pkg));
  EXPECT_NE(run_stage(), 0);
  EXPECT_EQ(errors(), std::vector<int>{209});
  EXPECT_FALSE(succeeded());
  EXPECT_EQ(state()["sec_records"], "");
  EXPECT_TRUE(commands_with(33, 0).size() < 40) << "nothing burned";
}

TEST_F(main_burn_security, an_older_package_and_a_normal_package_are_refused_by_a_secured_chip_with_211) {
  setup("efuse=1 sec_ver=5 sec_flag=1 sec_hash=" + hex(pattern(32, 77)));
  write_package(secure_package(4));
  EXPECT_NE(run_stage(), 0);
  EXPECT_EQ(errors(), std::vector<int>{211}) << "anti-rollback";
  EXPECT_EQ(state()["sec_records"], "");

  package_s normal;
  normal.misc = 3;
  normal.firm_ver = 6;
  write_package(normal);
  EXPECT_NE(run_stage(), 0);
  EXPECT_EQ(errors(), std::vector<int>{211}) << "a normal package on a secured chip";
  EXPECT_NE(log_.find("normal pkg && sec IC"), std::string::npos);
  EXPECT_EQ(state()["sec_records"], "");
}

// ---- failures ----

struct failure_case_s {
  const char *name;
  package_s spec;
  std::vector<int> errors;
};

void PrintTo(const failure_case_s &c, std::ostream *out) { *out << c.name; }

class main_burn_failure : public main_burn, public testing::WithParamInterface<failure_case_s> {};

TEST_P(main_burn_failure, fails_with_its_error_message_and_leaves_no_process_behind) {
  write_package(GetParam().spec);
  EXPECT_NE(run_stage(), 0);
  EXPECT_FALSE(succeeded());
  EXPECT_EQ(errors(), GetParam().errors) << log_;
}

package_s with(void (*edit)(package_s &)) {
  package_s spec;
  edit(spec);
  return spec;
}

INSTANTIATE_TEST_SUITE_P(
    malformed_packages, main_burn_failure,
    testing::Values(
        failure_case_s{"no_plug_cfg", with([](package_s &s) { s.with_plug = false; }), {216}},
        failure_case_s{"plug_cfg_without_a_required_key", with([](package_s &s) { s.drop_plug_key = true; }), {105}},
        failure_case_s{"piece_size_not_whole_sectors", with([](package_s &s) { s.xfer = 1000; }), {105}},
        failure_case_s{"no_tailgon_item", with([](package_s &s) { s.with_tailgon = false; }), {216}},
        failure_case_s{"tailgon_item_that_is_no_package", with([](package_s &s) { s.broken_tailgon = true; }), {106}},
        failure_case_s{
            "kernel_larger_than_its_partition", with([](package_s &s) { s.oversized_kernel = true; }), {217, 204}},
        failure_case_s{
            "sparse_image_cut_inside_a_chunk", with([](package_s &s) { s.truncated_sparse = true; }), {204}}),
    [](const testing::TestParamInfo<failure_case_s> &info) { return std::string(info.param.name); });

}  // namespace
