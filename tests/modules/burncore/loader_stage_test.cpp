// The loader stage against the simulated burn-mode device through Ruvel, the device host serving
// it in this process. Packages carry tagged test programs: pom_init sets the run flag after a
// delay (once the parameter records and the DRAM program are in place), pom_main starts the main
// program. The clock is compat's virtual clock, advancing whenever the stage sleeps, and the
// device reads the same clock, so the run flag's seconds pass at once.
#include "address_space.h"
#include "burn_host_in_process.h"
#include "burn_window_recorder.h"
#include "burn_thread.h"
#include "loader_package.h"
#include "burncore_if.h"
#include "pol_stage.h"
#include "burn_usb.h"

#include "burndev/program_tag.h"

#include <compat/compat.h>
#include <compat/devhost.h>
#include <compat/object_handles.h>
#include <compat/virtual_clock.h>
#include <engine_items.h>
#include <pkgtool_lib.h>
#include <tagged_program.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

using namespace loader_package;

struct command_s {
  int code;
  uint64_t address;
  uint32_t length;
  int flags;
};

class loader_stage : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(burn_host_.start(error)) << error;
    compat_debug_capture(1);

    const char *root = getenv("COMPAT_ROOT");
    ASSERT_NE(root, nullptr);
    work_ = std::filesystem::path(root) / "work" / "0";
    std::filesystem::create_directories(work_);
    package_path_ = (std::filesystem::path(root) / "firmware.pkg").string();
    para_.hWnd = window_.value();
    strcpy(para_.WorkDir, work_.string().c_str());
    strcpy(para_.PKGPath, package_path_.c_str());
  }
  void TearDown() override {
    compat_clock_real();
    compat_debug_capture(0);
    burn_host_.stop();
  }

  std::string verb(const std::string &name, const std::string &target, const std::string &payload = "") {
    return burn_host_.verb(name, target, payload);
  }
  // A loader-stage device whose DRAM id word names `id` (bits 10..12).
  void plug_device(int id) {
    char options[96];
    snprintf(options, sizeof options, "stage=loader start=1 dram_id_addr=%u dram_id=%u", dram_id_addr,
             static_cast<unsigned>(id << 10 | 0x3));
    path_ = verb("burn.plug", "camera", options);
    ASSERT_FALSE(path_.empty());
    snprintf(para_.usbName, sizeof para_.usbName, "%s", path_.c_str());
  }
  void write_package(const package_s &spec, const std::string &dram_item = "pom_ddr4") {
    pkgtool::package_spec package;
    package.codec = spec.rotcodec ? pkgtool::codec_kind::rotation : pkgtool::codec_kind::substitution;
    package.items = package_items(spec, dram_item);
    std::string error;
    ASSERT_TRUE(pkgtool::make_package_file(package, package_path_, "", &error)) << error;
  }
  // The stage on this thread, the clock jumping whenever it sleeps. After a stage that succeeded
  // the unit has been disconnected: this waits until it is plugged again.
  int run_stage(const std::string &unit = "camera") {
    const std::string count = verb("burn.count", "");
    compat_clock_virtual(1000000);
    compat_clock_auto(1);
    int ret = DorvatPolEntry(&para_);
    sleeps_ = compat_clock_sleeps();
    compat_clock_real();
    log_ = compat::debug_take();
    if (ret == 0) again_ = verb("burn.wait", unit, count);
    return ret;
  }

  std::vector<command_s> commands() {
    std::vector<command_s> out;
    std::istringstream lines(verb("burn.commands", "camera"));
    for (command_s c{}; lines >> c.code >> c.address >> c.length >> c.flags;) out.push_back(c);
    return out;
  }
  std::vector<std::pair<uint32_t, uint32_t>> runs() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    std::istringstream lines(verb("burn.runs", "camera"));
    for (uint32_t address = 0, argument = 0; lines >> address >> argument;) out.emplace_back(address, argument);
    return out;
  }
  std::string peek(uint32_t address, size_t length) {
    return verb("burn.peek", "camera", "0 " + std::to_string(address) + " " + std::to_string(length));
  }
  // The messages as (type, step or error code) in order.
  std::vector<std::pair<int, int>> messages() const {
    std::vector<std::pair<int, int>> out;
    for (const auto &m : window_.received)
      out.emplace_back(m.msg_type, m.msg_type == DORVAT_ERROR ? std::atoi(m.info.c_str() + 1) : m.step);
    return out;
  }
  static std::vector<std::pair<int, int>> failed_with_207() {
    return {{DORVAT_INIT, 0}, {DORVAT_STEP, 1}, {DORVAT_ERROR, 207}};
  }
  bool dram_id_read() {
    for (const auto &c : commands())
      if (c.code == 17 && c.address == dram_id_addr && c.flags == 0x80) return true;
    return false;
  }
  bool work_folder_empty() const { return std::filesystem::is_empty(work_); }

  burn_host_in_process burn_host_;
  burn_window_recorder window_;
  dorvat_thread_para para_{};
  std::filesystem::path work_;
  std::string package_path_, path_, log_;
  std::string again_;    // the unit's path after the stage's disconnect
  uint64_t sleeps_ = 0;  // the stage's waits on the virtual clock
};

TEST_F(loader_stage, a_device_is_loaded_run_and_comes_back_in_its_main_stage) {
  plug_device(3);  // DRAM id 3: a DDR4 device
  write_package(package_s{});
  para_.usbID = 0x00070002;
  ASSERT_EQ(run_stage(), 0) << log_;

  EXPECT_EQ(messages(), (std::vector<std::pair<int, int>>{{DORVAT_INIT, 0}, {DORVAT_STEP, 1}, {DORVAT_STEP, 2}}));
  for (const auto &m : window_.received) EXPECT_NE(m.block, &para_) << "messages go with the working copy";

  // The DRAM and CPU records lie at cfg_addr, headers included, in pieces of pol_xfer_len.
  const std::string records = peek(cfg_addr, 176);
  EXPECT_EQ(records.substr(0, 4), std::string("DRAM", 4));
  EXPECT_EQ(records.substr(144, 3), "CPU");
  std::vector<command_s> sent = commands();
  ASSERT_GE(sent.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[i].code, 17);
    EXPECT_EQ(sent[i].address, cfg_addr + i * xfer_len);
    EXPECT_EQ(sent[i].length, i < 2 ? xfer_len : 176 - 2 * xfer_len);
    EXPECT_EQ(sent[i].flags, 0);
  }
  // Then the DRAM id, read with one command.
  EXPECT_EQ(sent[3].code, 17);
  EXPECT_EQ(sent[3].address, dram_id_addr);
  EXPECT_EQ(sent[3].flags, 0x80);

  // The DDR4 program whole (header included) at its load address; no other DRAM program.
  const uint32_t load = load_of("pom_ddr4");
  const bytes image = pkgtool::legacy_boot_image(dram_data("pom_ddr4"), load, "pom_ddr4");
  EXPECT_EQ(peek(load, image.size()), std::string(image.begin(), image.end()));
  for (const auto &program : dram_programs) {
    if (std::string(program.item) == "pom_ddr4") continue;
    EXPECT_EQ(peek(program.load, 64), std::string(64, '\0')) << program.item;
  }

  // pom_init ran with 0 and reported, pom_main ran with 1; then the disconnect.
  EXPECT_EQ(runs(), (std::vector<std::pair<uint32_t, uint32_t>>{{init_entry, 0}, {main_entry, 1}}));
  EXPECT_EQ(peek(0x80210000, 100), std::string(100, '\x5A')) << "pom_main's second section";
  EXPECT_EQ(sent.back().code, 15);
  ASSERT_FALSE(again_.empty());
  EXPECT_NE(again_, path_);
  int stage = 0, value = 0;
  ASSERT_EQ(DorvatGetDevInfo(nullptr, again_.c_str(), &stage, &value), 0) << compat::debug_take();
  EXPECT_EQ(stage, STAGE_POM);

  EXPECT_TRUE(work_folder_empty()) << "extracted items are removed";
  EXPECT_EQ(para_.dev, 0u) << "the block's own record is closed again";
  EXPECT_EQ(para_.usbID, 0x00070001u) << "the block's own record is a USB record: its flag is usbID's low half";
  EXPECT_NE(log_.find("// DORVAT Ver 2.1.8"), std::string::npos);
  EXPECT_NE(log_.find("// POL END"), std::string::npos);
  EXPECT_NE(log_.find("INFO: sizeof(dram_para_t) 144 dram_buf_len 144"), std::string::npos) << log_;
}

// The test variant: the block in the log, "OPT" read in its JSON form, pom_init then pom_main run
// 2000 ms apart, in pieces of its own size; nothing of plug_cfg, the parameters, the DRAM step,
// the run flag or the disconnect, and no message to the tool.
TEST_F(loader_stage, the_test_variant_dumps_the_block_and_runs_both_programs_without_the_stages_steps) {
  plug_device(3);
  std::vector<pkgtool::item_spec> items = package_items(package_s{}, "pom_ddr4");
  for (auto &item : items)
    if (item.name == "param_cfg") {
      const std::string json = R"({"OPT": {"format_flag": "0x3", "next_step": "0x1"}})";
      item.data.assign(json.begin(), json.end());
    }
  pkgtool::package_spec package;
  package.items = items;
  std::string error;
  ASSERT_TRUE(pkgtool::make_package_file(package, package_path_, "", &error)) << error;
  compat_clock_virtual(1000000);
  compat_clock_auto(1);
  const int ret = DorvatPolEntry_test(&para_);
  const ULONGLONG waited = GetTickCount64() - 1000000;
  compat_clock_real();
  log_ = compat::debug_take();
  ASSERT_EQ(ret, 0) << log_;

  EXPECT_EQ(runs(), (std::vector<std::pair<uint32_t, uint32_t>>{{init_entry, 0}, {main_entry, 1}}));
  EXPECT_EQ(waited, 2000u) << "one wait, between the two programs";
  for (const command_s &c : commands()) {
    EXPECT_TRUE(c.code == 17 || c.code == 18) << "no disconnect: command " << c.code;
    if (c.code != 17) continue;
    EXPECT_EQ(c.flags, 0) << "nothing is read: no DRAM id, no run flag";
    EXPECT_LE(c.length, 512u);
    EXPECT_NE(c.address, cfg_addr) << "no parameters";
    EXPECT_NE(c.address, fin_addr) << "no run flag";
    for (const auto &program : dram_programs) EXPECT_NE(c.address, program.load) << "no DRAM program";
  }
  EXPECT_EQ(peek(0x80210000, 100), std::string(100, '\x5A')) << "pom_main's second section";
  EXPECT_TRUE(messages().empty()) << "no message reaches the tool";
  EXPECT_TRUE(work_folder_empty());
  for (const char *line : {"Tid ", "PKGPath[MAX_PATH] ", "usbName[USB_NAME_LEN] ", "opera_para.format_flag 0x00000003",
                           "opera_para.next_step 0x00000001"})
    EXPECT_NE(log_.find(line), std::string::npos) << line << "\n" << log_;
}

TEST_F(loader_stage, the_dram_program_is_chosen_by_the_devices_id_word) {
  struct case_s {
    int id;
    bool with_dram_id;
    const char *item;
  };
  const case_s cases[] = {{0, true, "pom_ddr3"}, {1, true, "pom_ddr3"}, {2, true, "pom_ddr4"},
                          {3, true, "pom_ddr4"}, {4, true, "pom_lp3"},  {5, true, "pom_lp3"},
                          {6, true, "pom_lp4"},  {7, true, "pom_lp4"},  {7, false, "pom_ddr"}};
  int unit = 0;
  for (const case_s &c : cases) {
    SCOPED_TRACE(std::string(c.item) + " id " + std::to_string(c.id));
    window_.clear();
    // A fresh unit each time, so its memory shows only this stage's program.
    char options[96];
    snprintf(options, sizeof options, "stage=loader dram_id_addr=%u dram_id=%u", dram_id_addr,
             static_cast<unsigned>(c.id << 10));
    const std::string name = "unit" + std::to_string(unit++);
    const std::string path = verb("burn.plug", name, options);
    snprintf(para_.usbName, sizeof para_.usbName, "%s", path.c_str());
    package_s spec;
    spec.with_dram_id = c.with_dram_id;
    write_package(spec, c.item);
    ASSERT_EQ(run_stage(name), 0) << log_;
    for (const auto &program : dram_programs) {
      const bool loaded =
          verb("burn.peek", name, "0 " + std::to_string(program.load) + " 4") == std::string("\x27\x05\x19\x56", 4);
      EXPECT_EQ(loaded, std::string(program.item) == c.item) << program.item;
    }
    std::istringstream lines(verb("burn.commands", name));
    bool id_read = false;
    for (command_s cmd{}; lines >> cmd.code >> cmd.address >> cmd.length >> cmd.flags;)
      id_read = id_read || (cmd.code == 17 && cmd.address == dram_id_addr);
    EXPECT_EQ(id_read, c.with_dram_id);
  }
}

TEST_F(loader_stage, without_the_dram_option_neither_the_id_nor_a_dram_program_is_touched) {
  plug_device(3);
  package_s spec;
  spec.dram_setup = 0;
  write_package(spec);
  ASSERT_EQ(run_stage(), 0) << log_;
  EXPECT_FALSE(dram_id_read());
  for (const auto &program : dram_programs) EXPECT_EQ(peek(program.load, 4), std::string(4, '\0')) << program.item;
  EXPECT_EQ(runs().size(), 2u);
}

TEST_F(loader_stage, the_run_flag_passes_within_the_third_check_and_fails_after_it) {
  struct case_s {
    uint64_t delay_ms;
    bool tagged;
    bool passes;
  };
  // Checks come 2, 4 and 6 s after the run.
  const case_s cases[] = {
      {0, true, true}, {5000, true, true}, {6000, true, true}, {7000, true, false}, {0, false, false}};
  int unit = 0;
  for (const case_s &c : cases) {
    SCOPED_TRACE("delay " + std::to_string(c.delay_ms) + (c.tagged ? "" : " untagged"));
    window_.clear();
    const std::string name = "flag" + std::to_string(unit++);
    const std::string path = verb("burn.plug", name, "stage=loader");
    snprintf(para_.usbName, sizeof para_.usbName, "%s", path.c_str());
    package_s spec;
    spec.with_dram_id = false;
    spec.init_delay_ms = c.delay_ms;
    spec.init_tagged = c.tagged;
    write_package(spec, "pom_ddr");
    const int ret = run_stage(name);
    std::istringstream lines(verb("burn.runs", name));
    int run_count = 0;
    for (uint32_t a = 0, b = 0; lines >> a >> b;) ++run_count;
    if (c.passes) {
      EXPECT_EQ(ret, 0) << log_;
      EXPECT_EQ(run_count, 2);
    } else {
      EXPECT_NE(ret, 0);
      EXPECT_EQ(messages(), failed_with_207());
      EXPECT_EQ(run_count, 1) << "pom_main is not run";
      EXPECT_NE(log_.find("pol_run_flag.magic 0x504f4c46 flag 0"), std::string::npos) << log_;
      EXPECT_EQ(sleeps_, 3u) << "one wait, then two more between the three checks";
    }
    EXPECT_TRUE(work_folder_empty());
  }
}

TEST_F(loader_stage, a_dram_program_with_a_wrong_crc_fails_with_207_and_nothing_runs) {
  for (bool header : {false, true}) {
    SCOPED_TRACE(header ? "header crc" : "data crc");
    window_.clear();
    plug_device(2);
    package_s spec;
    spec.corrupt_dram = "pom_ddr4";
    spec.corrupt_header = header;
    write_package(spec);
    EXPECT_NE(run_stage(), 0);
    EXPECT_EQ(messages(), failed_with_207());
    EXPECT_TRUE(runs().empty());
    EXPECT_EQ(peek(load_of("pom_ddr4"), 64), std::string(64, '\0')) << "nothing is written";
    EXPECT_NE(log_.find("error crc"), std::string::npos) << log_;
    EXPECT_NE(log_.find("ERR: failed to down dram bin."), std::string::npos) << log_;
    EXPECT_TRUE(work_folder_empty());
    verb("burn.unplug", path_);
  }
}

TEST_F(loader_stage, a_package_or_configuration_the_stage_cannot_use_fails_before_any_command) {
  struct case_s {
    const char *name;
    bool rotcodec;
    bool plug_complete;
    const char *log;
    uint32_t pol_xfer = xfer_len;
  };
  const case_s cases[] = {{"items_not_coded_with_rotcodec", false, true, "pkg_ver=0"},
                          {"plug_cfg_without_a_required_key", true, false, "read_plug_cfg"},
                          {"a_transfer_size_of_0", true, true, "pol_xfer_len 0x0", 0},
                          {"a_transfer_size_beyond_any_transfer", true, true, "pol_xfer_len 0xfffffff0", 0xFFFFFFF0u}};
  int unit = 0;
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    window_.clear();
    const std::string name = "refused" + std::to_string(unit++);
    const std::string path = verb("burn.plug", name, "stage=loader");
    snprintf(para_.usbName, sizeof para_.usbName, "%s", path.c_str());
    package_s spec;
    spec.rotcodec = c.rotcodec;
    spec.plug_complete = c.plug_complete;
    spec.pol_xfer = c.pol_xfer;
    write_package(spec);
    EXPECT_NE(run_stage(), 0);
    EXPECT_EQ(messages(), failed_with_207());
    EXPECT_EQ(verb("burn.commands", name), "") << "no command reached the device";
    EXPECT_NE(log_.find(c.log), std::string::npos) << log_;
    EXPECT_TRUE(work_folder_empty());
  }
}

TEST_F(loader_stage, a_device_that_cannot_be_opened_or_a_missing_package_ends_with_one_error) {
  package_s spec;
  write_package(spec);
  strcpy(para_.usbName, "\\\\?\\usb#vid_6c1d&pid_2018#none#{d21b9083-2a1b-4e22-bf72-af1400e962fa}");
  EXPECT_NE(run_stage(), 0);
  EXPECT_EQ(messages(), failed_with_207());

  window_.clear();
  plug_device(0);
  strcpy(para_.PKGPath, (work_.parent_path() / "missing.pkg").string().c_str());
  EXPECT_NE(run_stage(), 0);
  EXPECT_EQ(messages(), failed_with_207());
  EXPECT_EQ(verb("burn.commands", "camera"), "");
  EXPECT_EQ(para_.dev, 0u);
}

TEST_F(loader_stage, a_callers_device_record_is_resolved_in_the_engine_and_left_as_it_was) {
  write_package(package_s{});
  plug_device(0);
  burn_dev serial{};
  serial.handle = 0x1234;
  serial.flag = BURN_DEV_SERIAL;
  int not_a_record = 0;
  struct case_s {
    const char *name;
    void *object;
    uint32_t kind;
  };
  // A serial record whose port handle names no open port: the first transfer, on the serial
  // line, fails. A handle of another kind names no record.
  const case_s cases[] = {{"serial_record", &serial, BURN_KIND_DEV},
                          {"handle_of_another_kind", &not_a_record, 0x4F544852}};
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    window_.clear();
    const uint32_t handle = compat_handle_register(c.object, c.kind);
    ASSERT_NE(handle, 0u);
    para_.dev = handle;
    para_.usbID = 0x00070002;
    EXPECT_NE(run_stage(), 0);
    EXPECT_EQ(messages(), failed_with_207());
    EXPECT_EQ(para_.dev, handle);
    EXPECT_EQ(para_.usbID, 0x00070002u) << "bytes 1052 to 1059 are left alone";
    EXPECT_EQ(serial.handle, 0x1234u);
    EXPECT_EQ(serial.flag, BURN_DEV_SERIAL);
    EXPECT_EQ(compat_handle_release(handle, c.kind), c.object);
  }
  EXPECT_EQ(verb("burn.commands", "camera"), "");
  EXPECT_TRUE(work_folder_empty());
}

// The transfer splitter on its own: pieces of at most the chunk on a USB record.
TEST_F(loader_stage, a_usb_transfer_goes_out_in_pieces_of_the_chunk) {
  plug_device(0);
  burn_dev dev{};
  dev.flag = BURN_DEV_USB;
  ASSERT_EQ(usb_dev_open(path_.c_str(), &dev), 0);
  bytes data(3 * xfer_len + 1);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(pol_cmd_xfer(&dev, data.data(), 0x82000000, static_cast<uint32_t>(data.size()), 0, xfer_len), 0);
  std::vector<command_s> sent = commands();
  ASSERT_EQ(sent.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(sent[i].address, 0x82000000 + i * xfer_len);
    EXPECT_EQ(sent[i].length, i < 3 ? xfer_len : 1u);
  }
  EXPECT_EQ(peek(0x82000000, data.size()), std::string(data.begin(), data.end()));
  bytes back(data.size());
  ASSERT_EQ(pol_cmd_xfer(&dev, back.data(), 0x82000000, static_cast<uint32_t>(back.size()), POL_DIR_IN, 0x1000), 0);
  EXPECT_EQ(back, data);
  EXPECT_EQ(commands().size(), 5u) << "one read within the chunk";
  EXPECT_NE(pol_cmd_xfer(&dev, data.data(), 0x82000000, 0, 0, xfer_len), 0) << "a length of 0";
  EXPECT_NE(pol_cmd_xfer(&dev, nullptr, 0x82000000, 4, 0, xfer_len), 0) << "no buffer";
  EXPECT_EQ(usb_dev_close(&dev), 0);
}

// The DRAM program's header names the size of its data: a file that holds less is refused from
// its length, before the reader takes that many bytes for the data's CRC.
TEST(dram_program_image, a_header_naming_more_data_than_the_file_holds_is_refused_before_it_is_read) {
  auto put32_big = [](bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  const std::string path = std::string(getenv("COMPAT_ROOT")) + "/pom_ddr.bin";
  struct case_s {
    uint32_t size;  // the data size the header names; the file holds one byte of data
    bool good;
  };
  const case_s cases[] = {{1, true}, {2, false}, {0x8C000000u, false}, {0xFFFFFFFFu, false}};
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.size);
    bytes image = pkgtool::legacy_boot_image(bytes{0x5A}, 0x81000000, "pom_ddr");
    ASSERT_EQ(image.size(), 65u);
    put32_big(image, 12, c.size);
    put32_big(image, 4, 0);
    put32_big(image, 4, pkgtool::crc32(image.data(), 64));  // a header that is itself intact
    ASSERT_TRUE(pkgtool::write_file(path, image));
    compat_debug_capture(1);
    const uint64_t peak = test_support::peak_address_space_kib();
    uint32_t load = 0;
    const int ret = get_dram_bin_load_addr(path.c_str(), &load);
    EXPECT_LT(test_support::peak_address_space_kib() - peak, 64u * 1024) << "the named size was never taken";
    const std::string log = compat::debug_take();
    compat_debug_capture(0);
    if (c.good) {
      EXPECT_EQ(ret, 0) << log;
      EXPECT_EQ(load, 0x81000000u);
    } else {
      EXPECT_NE(ret, 0);
      EXPECT_NE(log.find("the file holds 1\n"), std::string::npos) << log;
    }
  }
}

// A device that falls silent, taking command blocks and answering nothing, after any command of
// the stage: the transfer then waiting for it ends after the driver's 90 s, and the stage ends
// with 207; only a silent disconnect, whose failure the stage accepts, ends it without an error
// (and without progress 2). The clock runs on while the device is silent. The error, which ends
// the tool, comes one time-out after the silence, wherever it began: a run-flag check that
// found no answer is not taken for a flag not set yet and tried again.
TEST_F(loader_stage, a_device_falling_silent_after_any_command_ends_the_stage_with_207) {
  write_package(package_s{});
  auto sent_by = [this](const std::string &unit) {
    std::vector<command_s> out;
    std::istringstream lines(verb("burn.commands", unit));
    for (command_s c{}; lines >> c.code >> c.address >> c.length >> c.flags;) out.push_back(c);
    return out;
  };
  char options[96];
  snprintf(options, sizeof options, "stage=loader dram_id_addr=%u dram_id=%u", dram_id_addr, 3u << 10);
  uint64_t silent_since = 0;
  auto run_on = [&](const std::string &unit, int silent_after) {
    const std::string path = verb("burn.plug", unit, options);
    snprintf(para_.usbName, sizeof para_.usbName, "%s", path.c_str());
    if (silent_after >= 0) verb("burn.fault", path, "silent_after=" + std::to_string(silent_after));
    window_.clear();
    log_.clear();
    return burn_thread::run_on_burn_thread([&] { return DorvatPolEntry(&para_); }, 1, log_,
                                           [&] { return burn_host_.silent(path); }, [&] { verb("burn.pull", path); },
                                           &silent_since, [&] { return burn_host_.held(path); });
  };
  ASSERT_EQ(run_on("clean", -1), 0) << log_;
  const std::vector<command_s> clean = sent_by("clean");
  ASSERT_GT(clean.size(), 10u);
  ASSERT_EQ(clean.back().code, 15) << "the stage ends with the disconnect";
  for (size_t answered = 0; answered < clean.size(); ++answered) {
    SCOPED_TRACE("silent after " + std::to_string(answered) + " commands, then command " +
                 std::to_string(clean[answered].code) + " at 0x" + std::to_string(clean[answered].address));
    const std::string unit = "silent" + std::to_string(answered);
    const int ret = run_on(unit, static_cast<int>(answered));
    EXPECT_EQ(sent_by(unit).size(), answered) << "the device took no command after falling silent";
    if (answered + 1 == clean.size()) {
      EXPECT_EQ(ret, 0) << log_;
      EXPECT_EQ(messages(), (std::vector<std::pair<int, int>>{{DORVAT_INIT, 0}, {DORVAT_STEP, 1}}));
      EXPECT_NE(log_.find("FINISH!"), std::string::npos) << log_;
    } else {
      EXPECT_NE(ret, 0);
      EXPECT_EQ(messages(), failed_with_207()) << log_;
      ASSERT_NE(silent_since, 0u);
      const uint64_t to_error = window_.received.back().tick - silent_since;
      EXPECT_LE(to_error, burn_thread::transfer_timeout_ms) << log_;
    }
    EXPECT_TRUE(work_folder_empty());
  }
}

}  // namespace
