// Product image burns (mode byte 5) as the tool runs them: DorvatPomEntry in a process of its own,
// started from a program folder made for the test (this program linked there, the build's modules
// beside it), so the "platform" folder beside the running program and the current folder with
// "out\pack.img" and "spnd_cfg.json" belong to one test alone. The simulated burn-mode device is
// served from this process (Ruvel and the device host); the stage's process records every message
// its window receives and hands them back in a file. Packages, "platform" files and raw images are
// made here, at run time.
#include "burn_host_in_process.h"
#include "burn_window_recorder.h"
#include "loader_package.h"
#include "main_burn_package.h"

#include "burn_msg.h"
#include "burncore_if.h"

#include "child_process.h"

#include <compat/compat.h>
#include <engine_items.h>
#include <pkgtool_lib.h>
#include <storage_items.h>
#include <tagged_program.h>

#include <gtest/gtest.h>

#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<std::uint8_t>;
using sparse_test::pattern;

// ---- the stage's own process ----

// The code of a running message from its text.
int run_code_of(const std::string &text) {
  for (int code = BURN_RUN_BURNING; code <= BURN_RUN_VERIFYING; ++code) {
    const burn_msg_row *row = burn_msg_find(BURN_MSG_RUN, code);
    if (row != nullptr && text == burn_msg_text(row)) return code;
  }
  return 0;
}

// args: stage ("main" or "loader"), current folder, work folder, package, device path, result
// file. The result file gets the stage's result, then one line per message ("type value"), then
// the debug log after "--log--".
CHILD_ROLE(product_stage) {
  if (args.size() != 6) return 2;
  if (chdir(args[1].c_str()) != 0) return 3;
  const bool loader = args[0] == "loader";
  compat_debug_capture(1);
  burn_window_recorder window;
  dorvat_thread_para para{};
  para.hWnd = window.value();
  para.mode = 5;
  para.usbID = loader ? 0 : 2;
  snprintf(para.WorkDir, sizeof para.WorkDir, "%s", args[2].c_str());
  snprintf(para.PKGPath, sizeof para.PKGPath, "%s", args[3].c_str());
  snprintf(para.usbName, sizeof para.usbName, "%s", args[4].c_str());
  // The clock jumps when the flow and its watchdog both sleep (the loader stage has none).
  std::string log;
  const int ret = main_burn_package::run_on_burn_thread(
      [&] { return loader ? DorvatPolEntry(&para) : DorvatPomEntry(&para); }, loader ? 1 : 2, log);
  std::ofstream out(args[5]);
  out << ret << "\n";
  for (const burn_window_record &m : window.received) {
    int value = m.step;
    if (m.msg_type == DORVAT_ERROR)
      value = std::atoi(m.info.c_str() + 1);
    else if (m.msg_type == DORVAT_RUNNING)
      value = run_code_of(m.info);
    else if (m.msg_type != DORVAT_STEP)
      value = 0;
    out << m.msg_type << " " << value << (m.block == &para ? " caller" : " copy") << "\n";
  }
  out << "--log--\n" << log;
  return 0;
}

// ---- what the test prepares ----

using main_burn_package::pot_addr;
using main_burn_package::spnd_layout;
using main_burn_package::spnd_table;
using main_burn_package::storage_tag;
constexpr uint32_t listed = 1, image = 2;
constexpr uint32_t mmc_capacity = 32u << 20;
constexpr uint32_t page = 2048, oob = 64;

// A program that reports through the main stage's run flag: finished, with no result.
std::string run_flag_tag() {
  return "VELKSIM set_flag at=" + std::to_string(pot_addr) + " data=" + main_burn_package::run_report_hex(0, 0);
}

// Where the device's programs sit (each tagged at its own address, so runs can be told apart).
constexpr uint32_t begin_at = 0x81700000, scan_at = 0x81000000, format_at = 0x81100000, pod_at = 0x81200000,
                   cap_at = 0x81300000, reset_at = 0x81400000, end_at = 0x81600000;

// One burn: the package, the "platform" folder, the current folder's files and the device.
struct burn_s {
  std::string storage = "storage=mmc capacity=" + std::to_string(mmc_capacity);
  uint8_t storage_type = 3;
  uint32_t product_word = 0;    // the package's OPT p2: bits 2..4 above 2 make a raw-image burn
  uint32_t platform_p2 = 2;     // param.json's OPT p2: bit 1 checks the partitions after the burn
  uint32_t spnd_param_ver = 0;  // the first word of the package's "SPND" record
  uint32_t gpt_len = 32;
  uint32_t tailgon_start = 4096;
  bool raw_image = false;  // out\pack.img and spnd_cfg.json in the current folder
  std::string spnd_model = "VELKNAND";
  bool oversized_kernel = false;
  bool with_prevoke = true;
  bool with_spnd_record = true;        // the package's param_cfg carries the "SPND" record
  std::vector<std::string> leave_out;  // "platform" files not written
  std::string setup;                   // burn.setup options of the device
};

const pkgtool::imbr_table &mmc_table() {
  static const pkgtool::imbr_table table{false,
                                         {{"kernel", listed | image | pkgtool::imbr_kind(1), 16384, 4096},
                                          {"rootfs", listed | image | pkgtool::imbr_kind(1), 20480, 8192},
                                          {"cache", listed | pkgtool::imbr_kind(1), 28672, 4096}}};
  return table;
}

pkgtool::boot_layout mmc_layout(const burn_s &b) {
  pkgtool::boot_layout mmc;
  mmc.gpt_len = b.gpt_len;
  mmc.prevoke_start = 64;
  mmc.prevoke_step = 1024;
  mmc.prevoke_copies = 2;
  mmc.tailgon_start = b.tailgon_start;
  mmc.tailgon_align = 2048;
  mmc.tailgon_copies = 2;
  return mmc;
}

bytes file_bytes(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_bytes(const fs::path &path, const bytes &data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

// One message as the stage's window received it: type and code (progress, run or error code).
struct message_s {
  int type = 0;
  int value = 0;
  bool from_copy = false;
};

class product_image : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(host_.start(error)) << error;
    root_ = compat_root();
    program_dir_ = root_ / "program";
    current_ = root_ / "current";
    work_ = root_ / "work" / "2";
    fs::create_directories(program_dir_ / "platform");
    fs::create_directories(current_ / "out");
    fs::create_directories(work_);
    ASSERT_NO_FATAL_FAILURE(make_program_folder());
  }
  void TearDown() override { host_.stop(); }

  // This program linked into the program folder, with every module and library of the build
  // beside it (the stage loads its modules from the running program's folder).
  void make_program_folder() {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    program_ = program_dir_ / self.filename();
    std::error_code ec;
    fs::create_hard_link(self, program_, ec);
    if (ec) fs::copy_file(self, program_, ec);
    ASSERT_FALSE(ec) << ec.message();
    for (const auto &entry : fs::directory_iterator(test_support::program_folder())) {
      const std::string name = entry.path().filename().string();
      if (!name.ends_with(".dll") && name.find(".so") == std::string::npos) continue;
      fs::create_symlink(entry.path(), program_dir_ / name, ec);
      ASSERT_FALSE(ec) << name << ": " << ec.message();
    }
  }

  void platform_file(const std::string &name, const bytes &data, const burn_s &b) {
    if (std::find(b.leave_out.begin(), b.leave_out.end(), name) != b.leave_out.end()) return;
    ASSERT_TRUE(write_bytes(program_dir_ / "platform" / name, data)) << name;
  }
  void platform_program(const std::string &name, uint32_t at, const std::string &tag, const burn_s &b) {
    platform_file(name, pkgtool::tagged_elf_program(at, tag), b);
  }

  // The package, the "platform" folder, the current folder and the device of burn b.
  void prepare(const burn_s &b) {
    path_ = host_.verb("burn.plug", "unit", "stage=main start=1 " + b.storage);
    ASSERT_FALSE(path_.empty());
    if (!b.setup.empty()) host_.verb("burn.setup", "unit", b.setup);
    const bool nand = b.storage_type == 7;

    pkgtool::package_spec package;
    auto &items = package.items;
    std::vector<pkgtool::param_section> records = {{"OPT", {0, 0, b.product_word, 0, 0, 0, 0, 0}},
                                                   pkgtool::sys_section(spnd_layout(), {}, mmc_layout(b))};
    if (b.with_spnd_record) records.push_back(pkgtool::spnd_section({b.spnd_param_ver, 0x11, 0x22, 0x33}));
    items.push_back(pkgtool::param_cfg_item(records));
    pkgtool::item_spec tailgon;
    ASSERT_TRUE(main_burn_package::make_tailgon(nand ? "imbr_spi_nand" : "imbr_mmc", nand ? spnd_table() : mmc_table(),
                                                tailgon));
    items.push_back(tailgon);
    if (b.with_prevoke) items.push_back(pkgtool::data_item("prevoke_item", pattern(nand ? 100000 : 5000, 8)));
    if (nand) {
      bytes uboot = pattern(page, 1);
      uboot.insert(uboot.end(), page, 0xFF);  // an erased page sector inside the image
      const bytes third = pattern(page, 2);
      uboot.insert(uboot.end(), third.begin(), third.end());
      items.push_back(pkgtool::data_item("uboot", uboot, 0));
      items.push_back(pkgtool::data_item("rootfs_2k", pattern(300000, 3), 9));
      items.push_back(pkgtool::spnd_lib_item({pkgtool::spnd_chip_record("OTHER", 0xEF, 0, oob, page),
                                              pkgtool::spnd_chip_record("VELKNAND", 0xC8, 0, oob, page)}));
    } else {
      items.push_back(pkgtool::data_item("kernel", pattern(b.oversized_kernel ? 4096 * 512 + 16 : 300001, 1)));
      pkgtool::item_spec rootfs = pkgtool::data_item("rootfs", pattern(1 << 20, 4));
      rootfs.gzip = true;
      items.push_back(rootfs);
    }
    package_path_ = (root_ / "firmware.pkg").string();
    std::string error;
    ASSERT_TRUE(pkgtool::make_package_file(package, package_path_, "", &error)) << error;
    ASSERT_TRUE(pkgtool::read_file(package_path_, package_bytes_));
    ASSERT_TRUE(pkgtool::read_package(package_bytes_, info_, &error)) << error;

    // The "platform" folder: configuration and every device program of the burn.
    platform_file("misc.json", pkgtool::plug_cfg_item(main_burn_package::spnd_plug_keys()).data, b);
    platform_file("param.json", pkgtool::param_cfg_item({{"OPT", {0, 0, b.platform_p2, 0, 0, 0, 0, 0}}}).data, b);
    platform_program("pot_begin.bin", begin_at, run_flag_tag(), b);
    platform_program("stor_type.bin", scan_at, storage_tag("scan"), b);
    platform_program("pod_mmc.bin", pod_at, "VELKSIM option name=pod_mmc", b);
    platform_program("pod_spi.bin", pod_at, "VELKSIM option name=pod_spi", b);
    platform_program("nandphy1_pod_spi.bin", pod_at, "VELKSIM option name=pod_spi_phy1", b);
    platform_program("pod_spi_raw.bin", pod_at, "VELKSIM option name=pod_spi_raw", b);
    platform_program("spi_fmt.bin", format_at, storage_tag("format"), b);
    platform_program("nandphy1_spi_fmt.bin", format_at, storage_tag("format"), b);
    platform_program("spnd_cap.bin", cap_at, storage_tag("spnd_cap"), b);
    platform_program("nandphy1_spnd_cap.bin", cap_at, storage_tag("spnd_cap"), b);
    platform_program("pot_end.bin", end_at, run_flag_tag(), b);
    platform_program("pot_reset.bin", reset_at, "VELKSIM option name=reset", b);

    if (b.raw_image) {
      // Units of page data and spare bytes, as the chip stores them.
      raw_image_ = pattern(12 * (page + oob), 21);
      if (std::find(b.leave_out.begin(), b.leave_out.end(), "pack.img") == b.leave_out.end()) {
        ASSERT_TRUE(write_bytes(current_ / "out" / "pack.img", raw_image_));
      }
      std::ofstream(current_ / "spnd_cfg.json")
          << R"({"cfg": [{"spnd_model": ")" << b.spnd_model << R"(", "max_bad_blk": "2"}]})";
    }
  }

  // The stage ("main" or "loader") in its own process; the result, the messages and the log come
  // back.
  int run_stage(const std::string &stage = "main") {
    const std::string result = (root_ / "stage_result.txt").string();
    std::vector<std::string> argv_text{program_.string(), "--child=product_stage", stage, current_.string(),
                                       work_.string(),    package_path_,           path_, result};
    std::vector<char *> argv;
    for (auto &a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, program_.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    EXPECT_EQ(test_support::wait_child(pid, 100000), 0) << "the stage's process ended by itself";
    messages_.clear();
    log_.clear();
    std::ifstream in(result);
    int ret = -1;
    if (!(in >> ret)) {
      ADD_FAILURE() << "no result from the stage";
      return -1;
    }
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line) && line != "--log--") {
      std::istringstream words(line);
      message_s m;
      std::string from;
      words >> m.type >> m.value >> from;
      m.from_copy = from == "copy";
      messages_.push_back(m);
    }
    std::stringstream rest;
    rest << in.rdbuf();
    log_ = rest.str();
    return ret;
  }

  // The messages in order as "progress N", "running N", "error N", "status N"; the writers'
  // progress between 4 and 99 is left out (progress() shows it).
  std::vector<std::string> sequence() const {
    std::vector<std::string> out;
    for (const message_s &m : messages_) {
      switch (m.type) {
        case DORVAT_STEP:
          if (m.value <= 4 || m.value >= 99) out.push_back("progress " + std::to_string(m.value));
          break;
        case DORVAT_RUNNING: out.push_back("running " + std::to_string(m.value)); break;
        case DORVAT_ERROR: out.push_back("error " + std::to_string(m.value)); break;
        default: out.push_back("status " + std::to_string(m.type)); break;
      }
    }
    return out;
  }
  std::vector<int> progress() const {
    std::vector<int> out;
    for (const message_s &m : messages_)
      if (m.type == DORVAT_STEP) out.push_back(m.value);
    return out;
  }
  std::vector<int> errors() const {
    std::vector<int> out;
    for (const message_s &m : messages_)
      if (m.type == DORVAT_ERROR) out.push_back(m.value);
    return out;
  }
  bool sent_success() const {
    return std::any_of(messages_.begin(), messages_.end(), [](const message_s &m) { return m.type == DORVAT_SUCCESS; });
  }

  bytes item(const std::string &name) { return main_burn_package::package_item(package_bytes_, info_, name); }
  bytes peek(unsigned target, uint64_t address, uint64_t length, unsigned mode = 0) {
    return host_.peek("unit", target, address, length, mode);
  }
  std::map<std::string, std::string> state() { return host_.state("unit"); }
  // The addresses the device was told to run, in order.
  std::vector<uint64_t> runs() {
    std::vector<uint64_t> out;
    std::istringstream lines(host_.verb("burn.runs", "unit"));
    for (uint64_t a = 0, b = 0; lines >> a >> b;) out.push_back(a);
    return out;
  }

  burn_host_in_process host_;
  fs::path root_, program_dir_, program_, current_, work_;
  std::string package_path_, path_, log_;
  bytes package_bytes_, raw_image_;
  pkgtool::package_info info_;
  std::vector<message_s> messages_;
};

TEST_F(product_image, a_partition_burn_on_mmc_writes_the_package_checks_it_and_ends_with_remove_the_medium) {
  burn_s b;
  ASSERT_NO_FATAL_FAILURE(prepare(b));
  ASSERT_EQ(run_stage(), 0) << log_;
  EXPECT_EQ(sequence(), (std::vector<std::string>{"progress 3", "status 112", "running 502", "progress 4",
                                                  "progress 99", "running 504", "progress 100", "status 96"}))
      << log_;
  EXPECT_FALSE(sent_success()) << "the product burn never sends the general success";
  const std::vector<int> steps = progress();
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end())) << "progress only grows";
  EXPECT_GT(steps.size(), 6u) << "the writers report their share";
  for (const message_s &m : messages_) EXPECT_TRUE(m.from_copy) << "messages go with the working copy";

  // The storage holds what the package holds.
  const bytes kernel = item("kernel");
  EXPECT_EQ(peek(3, 16384ull * 512, kernel.size()), kernel) << "kernel";
  const bytes rootfs = item("rootfs");
  EXPECT_EQ(peek(3, 20480ull * 512, rootfs.size()), rootfs) << "rootfs, inflated";
  const bytes prevoke = item("prevoke_item");
  for (uint32_t copy = 0; copy < 2; ++copy)
    EXPECT_EQ(peek(3, (64 + copy * 1024) * 512ull, prevoke.size()), prevoke) << "prevoke " << copy;
  const bytes tailgon = item("tailgon_item");
  for (uint32_t copy = 0; copy < 2; ++copy)
    EXPECT_EQ(peek(3, (4096 + copy * 2048) * 512ull, tailgon.size()), tailgon) << "tailgon " << copy;
  const bytes gpt = peek(3, 0, 1024);
  EXPECT_EQ(gpt[510], 0x55);
  EXPECT_EQ(std::string(gpt.begin() + 512, gpt.begin() + 520), "EFI PART");

  // The device programs all came from the "platform" folder, the reset last.
  const std::vector<uint64_t> ran = runs();
  ASSERT_FALSE(ran.empty());
  EXPECT_EQ(ran.front(), begin_at);
  for (uint64_t at : {scan_at, pod_at, end_at}) EXPECT_NE(std::find(ran.begin(), ran.end(), at), ran.end()) << at;
  EXPECT_EQ(std::find(ran.begin(), ran.end(), format_at), ran.end()) << "no format on MMC";
  EXPECT_EQ(std::find(ran.begin(), ran.end(), cap_at), ran.end()) << "no capacity program on MMC";
  EXPECT_EQ(ran.back(), reset_at);
  EXPECT_EQ(state()["options"], "pod_mmc,reset");
  EXPECT_EQ(state()["end"], "reset");
  for (const char *name : {"param_cfg", "tailgon_item", "imbr_item", "spi_nand_param"})
    EXPECT_FALSE(fs::exists(work_ / name)) << name << " removed";
  EXPECT_TRUE(fs::exists(program_dir_ / "platform" / "misc.json")) << "platform files are never removed";
}

// The loader stage in product mode: the configuration, the DRAM program (pom_ddr3 whatever the
// device's DRAM id names) and both programs come from the "platform" folder, none from the package
// (which holds none of them); the stage runs as from a package and leaves the files where they are.
TEST_F(product_image, the_loader_stage_in_product_mode_takes_everything_from_the_platform_folder) {
  using namespace loader_package;
  char options[96];
  snprintf(options, sizeof options, "stage=loader start=1 dram_id_addr=%u dram_id=%u", dram_id_addr, 7u << 10);
  path_ = host_.verb("burn.plug", "unit", options);
  ASSERT_FALSE(path_.empty());
  package_s spec;
  spec.init_delay_ms = 0;  // the device keeps the machine's clock, the stage's process a virtual one
  for (const auto &[name, data] : platform_files(spec))
    ASSERT_TRUE(write_bytes(program_dir_ / "platform" / name, data)) << name;
  pkgtool::package_spec package;
  package.items = {pkgtool::data_item("kernel", pattern(1000, 1))};
  package_path_ = (root_ / "firmware.pkg").string();
  std::string error;
  ASSERT_TRUE(pkgtool::make_package_file(package, package_path_, "", &error)) << error;
  const std::string count = host_.verb("burn.count", "");

  ASSERT_EQ(run_stage("loader"), 0) << log_;
  EXPECT_EQ(sequence(), (std::vector<std::string>{"status 64", "progress 1", "progress 2"})) << log_;
  const std::vector<uint64_t> ran = runs();
  EXPECT_EQ(ran, (std::vector<uint64_t>{init_entry, main_entry}))
      << "pom_init reported: records and DRAM program in place";
  const bytes records = peek(0, cfg_addr, 176);
  EXPECT_EQ(std::string(records.begin(), records.begin() + 4), std::string("DRAM", 4)) << "from param.json";
  const bytes ddr3 = peek(0, load_of("pom_ddr3"), 64 + 300);
  EXPECT_EQ(bytes(ddr3.begin() + 64, ddr3.end()), dram_data("pom_ddr3")) << "pom_ddr3.bin, although id 7 names pom_lp4";
  EXPECT_EQ(peek(0, load_of("pom_lp4"), 4), bytes(4, 0));
  EXPECT_FALSE(host_.verb("burn.wait", "unit", count).empty()) << "the device came back in its main stage";
  for (const auto &[name, data] : platform_files(spec))
    EXPECT_TRUE(fs::exists(program_dir_ / "platform" / name)) << name << " is never removed";
  EXPECT_TRUE(fs::is_empty(work_)) << "nothing was extracted";
}

TEST_F(product_image, the_check_after_the_burn_follows_the_platform_parameters_not_the_package) {
  burn_s b;
  b.product_word = 2;  // the package's OPT record asks for the check (and still names a partition burn)
  b.platform_p2 = 0;   // param.json does not
  ASSERT_NO_FATAL_FAILURE(prepare(b));
  ASSERT_EQ(run_stage(), 0) << log_;
  EXPECT_EQ(sequence(), (std::vector<std::string>{"progress 3", "status 112", "running 502", "progress 4",
                                                  "progress 99", "progress 100", "status 96"}));
  EXPECT_FALSE(sent_success());
}

TEST_F(product_image, a_raw_image_is_written_page_by_page_with_its_spare_bytes_and_read_back) {
  burn_s b;
  b.storage = "storage=spinand capacity=0x1000000 page=2048 oob=64 nftl=0x800000 spnd_ver=1 id0=0xC8 id1=0x21";
  b.storage_type = 7;
  b.product_word = 3u << 2;  // raw image
  b.raw_image = true;
  ASSERT_NO_FATAL_FAILURE(prepare(b));
  ASSERT_EQ(run_stage(), 0) << log_;
  EXPECT_EQ(sequence(), (std::vector<std::string>{"progress 3", "status 112", "running 502", "progress 4",
                                                  "progress 99", "running 504", "progress 100", "status 96"}))
      << log_;
  EXPECT_FALSE(sent_success());

  // Every unit of the image: its page data in the page, its spare bytes in the page's spare area.
  EXPECT_EQ(peek(7, 0, raw_image_.size(), 6), raw_image_) << "units of page data and spare bytes";
  const size_t units = raw_image_.size() / (page + oob);
  const bytes pages = peek(7, 0, units * page);
  ASSERT_EQ(pages.size(), units * page);
  for (size_t u = 0; u < units; ++u) {
    const auto unit = raw_image_.begin() + static_cast<std::ptrdiff_t>(u * (page + oob));
    EXPECT_TRUE(std::equal(unit, unit + page, pages.begin() + static_cast<std::ptrdiff_t>(u * page))) << "page " << u;
  }
  EXPECT_EQ(file_bytes(work_ / "test.bin").size(), raw_image_.size()) << "what was read back";
  // The chip's record and the NFTL values reached device memory; no format, no capacity program.
  const bytes chip = peek(0, main_burn_package::spnd_lib_addr, 8);
  EXPECT_EQ(chip[4], 0xC8) << "the library record of the configured model";
  const std::vector<uint64_t> ran = runs();
  EXPECT_EQ(std::find(ran.begin(), ran.end(), format_at), ran.end());
  EXPECT_EQ(std::find(ran.begin(), ran.end(), cap_at), ran.end());
  EXPECT_EQ(state()["options"], "pod_spi_raw,reset");
}

TEST_F(product_image, a_partition_burn_on_spi_nand_with_parameter_version_1_takes_the_nandphy1_programs) {
  burn_s b;
  b.storage = "storage=spinand capacity=0x1000000 page=2048 oob=64 nftl=0x800000 spnd_ver=1 id0=0xC8 id1=0x21";
  b.storage_type = 7;
  b.spnd_param_ver = 1;
  // Only the version-1 programs are there: the others would fail the burn.
  b.leave_out = {"spi_fmt.bin", "spnd_cap.bin", "pod_spi.bin"};
  ASSERT_NO_FATAL_FAILURE(prepare(b));
  ASSERT_EQ(run_stage(), 0) << log_;
  EXPECT_EQ(sequence(),
            (std::vector<std::string>{"progress 3", "status 112", "running 502", "running 503", "running 501",
                                      "progress 4", "progress 99", "running 504", "progress 100", "status 96"}))
      << log_;
  EXPECT_FALSE(sent_success());
  const std::vector<uint64_t> ran = runs();
  EXPECT_NE(std::find(ran.begin(), ran.end(), format_at), ran.end()) << "formatted";
  EXPECT_NE(std::find(ran.begin(), ran.end(), cap_at), ran.end()) << "the capacity program ran";
  EXPECT_EQ(state()["options"], "pod_spi_phy1,reset");
  // The raw partition, the boot copies and the NFTL partition from its _2k item.
  const bytes uboot = item("uboot");
  EXPECT_EQ(peek(7, 0x600 * 512, uboot.size()), uboot);
  const bytes prevoke = item("prevoke_item");
  EXPECT_EQ(peek(7, 0, prevoke.size()), prevoke);
  const bytes tailgon = item("tailgon_item");
  for (uint32_t copy = 0; copy < 2; ++copy)
    EXPECT_EQ(peek(7, (0x400 + copy * 0x100) * 512ull, tailgon.size()), tailgon) << "tailgon " << copy;
  const bytes rootfs = item("rootfs_2k");
  EXPECT_EQ(peek(7, 16384, rootfs.size(), 2), rootfs) << "rootfs in the NFTL area";
}

// ---- failures ----

struct failure_case_s {
  const char *name;
  burn_s burn;
  std::vector<std::string> ending;  // the last messages, in order
};

void PrintTo(const failure_case_s &c, std::ostream *out) { *out << c.name; }

class product_image_failure : public product_image, public testing::WithParamInterface<failure_case_s> {};

TEST_P(product_image_failure, ends_with_its_message_and_never_the_general_success) {
  const failure_case_s &c = GetParam();
  ASSERT_NO_FATAL_FAILURE(prepare(c.burn));
  const int ret = run_stage();
  const std::vector<std::string> got = sequence();
  ASSERT_GE(got.size(), c.ending.size()) << log_;
  EXPECT_EQ(std::vector<std::string>(got.end() - static_cast<std::ptrdiff_t>(c.ending.size()), got.end()), c.ending)
      << log_;
  EXPECT_FALSE(sent_success());
  const bool reaches_the_end =
      std::find(got.begin(), got.end(), "status 96") != got.end() && c.ending.back() == "status 96";
  if (reaches_the_end) {
    EXPECT_EQ(ret, 0) << "the burn goes on after the EFI area";
  } else {
    EXPECT_NE(ret, 0);
  }
  const size_t expected_errors = static_cast<size_t>(
      std::count_if(c.ending.begin(), c.ending.end(), [](const std::string &m) { return m.rfind("error ", 0) == 0; }));
  EXPECT_EQ(errors().size(), expected_errors) << "each error once, none besides";
}

burn_s with(void (*edit)(burn_s &)) {
  burn_s b;
  edit(b);
  return b;
}

burn_s raw_with(void (*edit)(burn_s &)) {
  burn_s b;
  b.storage = "storage=spinand capacity=0x1000000 page=2048 oob=64 nftl=0x800000 spnd_ver=1 id0=0xC8 id1=0x21";
  b.storage_type = 7;
  b.product_word = 3u << 2;
  b.raw_image = true;
  edit(b);
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    cases, product_image_failure,
    testing::Values(
        failure_case_s{"package_without_the_spi_nand_parameter_version",
                       with([](burn_s &b) { b.with_spnd_record = false; }),
                       {"error 211"}},
        failure_case_s{"no_plug_record", with([](burn_s &b) { b.leave_out = {"misc.json"}; }), {"error 211"}},
        failure_case_s{"no_begin_program",
                       with([](burn_s &b) { b.leave_out = {"pot_begin.bin"}; }),
                       {"progress 3", "status 112", "error 211"}},
        failure_case_s{"no_platform_parameters",
                       with([](burn_s &b) { b.leave_out = {"param.json"}; }),
                       {"status 112", "error 211"}},
        failure_case_s{"no_storage_scan_program",
                       with([](burn_s &b) { b.leave_out = {"stor_type.bin"}; }),
                       {"running 502", "error 205"}},
        failure_case_s{
            "no_option_program", with([](burn_s &b) { b.leave_out = {"pod_mmc.bin"}; }), {"progress 4", "error 211"}},
        failure_case_s{"partition_table_beyond_the_storage",
                       with([](burn_s &b) { b.storage = "storage=mmc capacity=" + std::to_string(8u << 20); }),
                       {"running 502", "error 107"}},
        failure_case_s{"kernel_larger_than_its_partition",
                       with([](burn_s &b) { b.oversized_kernel = true; }),
                       {"progress 4", "error 217", "error 204"}},
        failure_case_s{"no_prevoke_item", with([](burn_s &b) { b.with_prevoke = false; }), {"error 216", "error 201"}},
        failure_case_s{"tailgon_copies_beyond_the_storage",
                       with([](burn_s &b) { b.tailgon_start = mmc_capacity / 512; }),
                       {"error 202"}},
        failure_case_s{"no_room_for_the_gpt_goes_on",
                       with([](burn_s &b) { b.gpt_len = 0; }),
                       {"error 203", "progress 99", "running 504", "progress 100", "status 96"}},
        failure_case_s{"a_check_that_fails",
                       with([](burn_s &b) { b.setup = "check=corrupt"; }),
                       {"running 504", "error 218", "error 206"}},
        failure_case_s{"no_end_program",
                       with([](burn_s &b) { b.leave_out = {"pot_end.bin"}; }),
                       {"progress 100", "status 96", "error 211"}},
        failure_case_s{"no_reset_program",
                       with([](burn_s &b) { b.leave_out = {"pot_reset.bin"}; }),
                       {"progress 100", "status 96", "error 211"}},
        failure_case_s{"raw_image_of_a_chip_the_library_lacks",
                       raw_with([](burn_s &b) { b.spnd_model = "UNKNOWN"; }),
                       {"running 502", "error 212"}},
        failure_case_s{
            "no_raw_image", raw_with([](burn_s &b) { b.leave_out = {"pack.img"}; }), {"progress 4", "error 211"}},
        failure_case_s{"raw_image_on_mmc_storage",
                       with([](burn_s &b) {
                         b.product_word = 3u << 2;
                         b.raw_image = true;
                       }),
                       {"progress 4", "error 211"}},
        failure_case_s{"partition_burn_on_spi_nand_without_its_format_program",
                       with([](burn_s &b) {
                         b.storage = "storage=spinand capacity=0x1000000 page=2048 oob=64 nftl=0x800000 spnd_ver=1";
                         b.storage_type = 7;
                         b.leave_out = {"spi_fmt.bin"};
                       }),
                       {"running 503", "error 208"}},
        failure_case_s{"partition_burn_on_spi_nand_without_its_capacity_program",
                       with([](burn_s &b) {
                         b.storage = "storage=spinand capacity=0x1000000 page=2048 oob=64 nftl=0x800000 spnd_ver=1";
                         b.storage_type = 7;
                         b.leave_out = {"spnd_cap.bin"};
                       }),
                       {"running 503", "running 501", "error 211"}}),
    [](const testing::TestParamInfo<failure_case_s> &info) { return std::string(info.param.name); });

}  // namespace
