// Whole main-stage burns on SPI-NAND and SPI-NOR storage: DorvatPomEntry over Ruvel and a simulated
// device of that kind, whose scan, format and capacity programs report its storage. SPI-NAND: the
// chip library and NFTL parameters in device memory, raw pages with an erased page sector never
// sent, the NFTL partition in the NFTL area, one prevoke copy (parameter version 1), the NFTL
// area's GPT with its backup, verified by the device. SPI-NOR: 4096-byte sectors throughout.
#include "burn_host_in_process.h"
#include "burn_window_recorder.h"
#include "main_burn_package.h"
#include "sparse_test_image.h"

#include "burncore_if.h"

#include <compat/compat.h>
#include <compat/virtual_clock.h>
#include <engine_items.h>
#include <pkgtool_lib.h>
#include <storage_items.h>
#include <tagged_program.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;
using sparse_test::pattern;

using main_burn_package::pot_magic;
using main_burn_package::spnd_lib_addr;
using main_burn_package::spnd_nftl_addr;
using main_burn_package::spnd_nftl_start_addr;
using main_burn_package::storage_tag;
constexpr uint32_t page = 2048;
constexpr uint32_t listed = 1, image = 2, plain_kind = 1 << 2;

uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint64_t le64(const uint8_t *p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

bytes padded(bytes b, size_t to) {
  b.resize((b.size() + to - 1) / to * to, 0);
  return b;
}

class storage_main_burn : public testing::Test {
 protected:
  void start(const std::string &storage) {
    std::string error;
    ASSERT_TRUE(host_.start(error)) << error;
    compat_debug_capture(1);
    ASSERT_NO_FATAL_FAILURE(main_burn_package::make_burn_folders(work_, package_path_));
    path_ = host_.verb("burn.plug", "unit", "stage=main start=1 " + storage);
    ASSERT_FALSE(path_.empty());
  }
  void TearDown() override {
    compat_clock_real();
    compat_debug_capture(0);
    host_.stop();
  }
  void write_package(const std::vector<pkgtool::item_spec> &items) {
    pkgtool::package_spec package;
    package.items = items;
    std::string error;
    ASSERT_TRUE(pkgtool::make_package_file(package, package_path_, "", &error)) << error;
  }
  static pkgtool::item_spec tailgon_with(const char *table_item, const pkgtool::imbr_table &table) {
    pkgtool::item_spec tailgon;
    main_burn_package::make_tailgon(table_item, table, tailgon);
    return tailgon;
  }
  static pkgtool::item_spec plug_cfg() { return pkgtool::plug_cfg_item(main_burn_package::spnd_plug_keys()); }

  // The main stage as the tool runs it, on the virtual clock: the flow and its watchdog sleep
  // together (a dump runs without a watchdog: one sleeper).
  int run_stage(DWORD sleepers = 2) {
    dorvat_thread_para para{};
    para.hWnd = window_.value();
    para.usbID = 2;
    strcpy(para.WorkDir, work_.string().c_str());
    strcpy(para.PKGPath, package_path_.c_str());
    snprintf(para.usbName, sizeof para.usbName, "%s", path_.c_str());
    window_.clear();
    return main_burn_package::run_on_burn_thread([&] { return DorvatPomEntry(&para); }, sleepers, log_);
  }
  bytes peek(unsigned target, uint64_t address, uint64_t length, unsigned mode = 0) {
    return host_.peek("unit", target, address, length, mode);
  }
  struct write_s {
    uint64_t address, length;
  };
  std::vector<write_s> writes() {
    std::vector<write_s> out;
    std::istringstream lines(host_.verb("burn.commands", "unit"));
    for (int c = 0, f = 0; true;) {
      uint64_t address = 0, length = 0;
      if (!(lines >> c >> address >> length >> f)) break;
      if (c == 33 && !(f & 0x80)) out.push_back({address, length});
    }
    return out;
  }
  std::vector<int> errors() const { return main_burn_package::error_codes(window_); }
  bool succeeded() const { return main_burn_package::ended_with_success(window_); }

  burn_host_in_process host_;
  burn_window_recorder window_;
  std::filesystem::path work_;
  std::string package_path_, path_, log_;
};

// The SPI-NAND package: raw boot area up to sector 2080, the NFTL area behind it; three prevoke
// copies asked for; an erased page sector inside the raw partition's image. `dump` is the OPT
// dump selector; `gpt_len` the GPT's length in "SYS"; `clear_user_data` OPT p4.
struct spnd_package_s {
  bytes uboot, rootfs = pattern(300000, 3), prevoke = pattern(100000, 4);
  std::vector<uint32_t> nftl_params = {1, 0x11, 0x22, 0x33, 0x44};
  pkgtool::item_spec tailgon;
  spnd_package_s() {
    uboot = pattern(page, 1);
    uboot.insert(uboot.end(), page, 0xFF);
    const bytes third = pattern(page, 2);
    uboot.insert(uboot.end(), third.begin(), third.end());
    main_burn_package::make_tailgon("imbr_spi_nand", main_burn_package::spnd_table(), tailgon);
  }
  std::vector<pkgtool::item_spec> items(uint32_t dump = 0, uint32_t gpt_len = 32, uint32_t clear_user_data = 0) const {
    pkgtool::boot_layout spnd = main_burn_package::spnd_layout();
    spnd.gpt_len = gpt_len;
    return {pkgtool::plug_cfg_item(main_burn_package::spnd_plug_keys()),
            pkgtool::param_cfg_item({{"OPT", {3, 0, 2, dump, clear_user_data, 0, 0, 0}},
                                     pkgtool::sys_section(spnd, {}, {}),
                                     pkgtool::spnd_section(nftl_params)}),
            tailgon,
            pkgtool::data_item("prevoke_item", prevoke),
            pkgtool::data_item("uboot", uboot, 0),
            pkgtool::data_item("rootfs_2k", rootfs, 9),
            pkgtool::spnd_lib_item({pkgtool::spnd_chip_record("OTHER", 0xEF, 0, 64, 2048),
                                    pkgtool::spnd_chip_record("VELKNAND", 0xC8, 0, 64, 2048)}),
            pkgtool::tagged_program_item("stor_type_item", 0x81000000, storage_tag("scan")),
            pkgtool::tagged_program_item("spi_fmt_item", 0x81100000, storage_tag("format")),
            pkgtool::tagged_program_item("spnd_cap_item", 0x81200000, storage_tag("spnd_cap")),
            pkgtool::tagged_program_item("pod_spi_item", 0x81300000, "VELKSIM option name=pod_spi")};
  }
};
constexpr const char *spnd_storage =
    "storage=spinand capacity=0x1000000 page=2048 oob=64 nftl=0x800000 spnd_ver=1 id0=0xC8 id1=0x21";

TEST_F(storage_main_burn, a_full_spi_nand_burn_lands_raw_and_nftl_partitions_boot_copies_and_the_backed_up_gpt) {
  ASSERT_NO_FATAL_FAILURE(start(spnd_storage));
  const spnd_package_s package;
  const bytes &uboot = package.uboot, &rootfs = package.rootfs, &prevoke = package.prevoke;
  const std::vector<uint32_t> &nftl_params = package.nftl_params;
  const pkgtool::item_spec &tailgon = package.tailgon;
  const pkgtool::imbr_table &table = main_burn_package::spnd_table();
  // OPT p4 bit 0: the user data behind the last partition is cleared as well.
  write_package(package.items(0, 32, 1));
  // Something left from before: the format wipes it.
  ASSERT_EQ(peek(7, 0, 16).size(), 16u);

  ASSERT_EQ(run_stage(), 0) << log_;
  EXPECT_TRUE(succeeded()) << log_;
  EXPECT_TRUE(errors().empty()) << log_;

  // The chip's library record, the NFTL parameters and start in device memory.
  const bytes chip = peek(0, spnd_lib_addr, 8);
  EXPECT_EQ(le32(&chip[4]), 0xC8u) << "the record of the scanned chip";
  const bytes params = peek(0, spnd_nftl_addr, 4 * nftl_params.size());
  for (size_t i = 0; i < nftl_params.size(); ++i) EXPECT_EQ(le32(&params[4 * i]), nftl_params[i]);
  const bytes start_block = peek(0, spnd_nftl_start_addr, 8);
  EXPECT_EQ(le32(&start_block[0]), pot_magic);
  EXPECT_EQ(le32(&start_block[4]), 2080u);

  // Raw pages: the boot copies and the raw partition; the erased page sector was never sent.
  EXPECT_EQ(peek(7, 0, prevoke.size()), prevoke);
  EXPECT_EQ(peek(7, 0x100 * 512, page), bytes(page, 0xFF)) << "parameter version 1: one prevoke copy";
  for (uint32_t copy = 0; copy < 2; ++copy)
    EXPECT_EQ(peek(7, (0x400 + copy * 0x100) * 512ull, tailgon.data.size()), tailgon.data) << "tailgon " << copy;
  EXPECT_EQ(peek(7, 0x600 * 512, 3 * page), uboot);
  for (const write_s &w : writes())
    EXPECT_FALSE(w.address <= 0x600 * 512ull + page && w.address + w.length > 0x600 * 512ull + page)
        << "a write covering the erased page sector at " << w.address;

  // The NFTL area: the GPT with its backup, then the partition from its _2k item.
  EXPECT_EQ(peek(7, 16384, rootfs.size(), 2), rootfs);
  const bytes gpt = peek(7, 0, 0x4000, 2);
  EXPECT_EQ(gpt[510], 0x55);
  ASSERT_EQ(std::string(gpt.begin() + page, gpt.begin() + page + 8), "EFI PART");
  ASSERT_EQ(std::string(gpt.begin() + 0x4000 - page, gpt.begin() + 0x4000 - page + 8), "EFI PART") << "backup header";
  EXPECT_EQ(le64(&gpt[2 * page + 128 + 32]), 8u) << "rootfs at LBA (2080 - 2048) x 512 / 2048";
  EXPECT_EQ(gpt[0x3000 - page + 128 + 32], 8) << "the backup entries";
  EXPECT_NE(log_.find("INFO: find rootfs_2k item success"), std::string::npos);
  EXPECT_NE(log_.find("VERIFY END!"), std::string::npos) << "verified after the burn, the _2k item included";

  // The user data begins where the last partition ends, counted in the NFTL area (its sectors
  // less the raw reserved length): its first 4096 bytes are zeroed, nothing behind them.
  const auto &last = table.parts.back();
  const uint64_t user_data = (uint64_t)(last.start + last.length - 2048) * 512;
  const bytes cleared = peek(7, user_data, 4096 + 512, 2);
  EXPECT_EQ(std::count(cleared.begin(), cleared.begin() + 4096, 0), 4096);
  EXPECT_EQ(std::count(cleared.begin() + 4096, cleared.end(), 0), 0);
}

// A dump (selector 1) of a burned SPI-NAND device: every partition, an NFTL one read from the NFTL
// area at its start less the raw reserved length (2080 - 2048 sectors), the raw one from raw
// pages; the prevoke copies, the first tailgon copy and, the table having an NFTL partition, the
// EFI area (the NFTL area's GPT). A "SYS" group whose GPT length is 0 dumps no EFI area and
// still succeeds.
TEST_F(storage_main_burn, a_spi_nand_dump_shifts_nftl_partitions_and_takes_the_efi_area_unless_its_length_is_0) {
  ASSERT_NO_FATAL_FAILURE(start(spnd_storage));
  const spnd_package_s package;
  write_package(package.items());
  ASSERT_EQ(run_stage(), 0) << log_;
  ASSERT_TRUE(succeeded()) << log_;

  write_package(package.items(1));
  ASSERT_EQ(run_stage(1), 0) << log_;
  EXPECT_TRUE(succeeded()) << log_;
  EXPECT_TRUE(errors().empty());
  auto dumped = [this](const std::string &name) { return main_burn_package::file_bytes(work_ / (name + ".ulf")); };
  const bytes rootfs = dumped("rootfs");
  ASSERT_EQ(rootfs.size(), 0x800u * 512);
  EXPECT_EQ(rootfs, peek(7, (2080 - 2048) * 512, 0x800 * 512, 2)) << "NFTL area from the shifted start";
  EXPECT_EQ(bytes(rootfs.begin(), rootfs.begin() + package.rootfs.size()), package.rootfs);
  EXPECT_EQ(dumped("data"), peek(7, (2080 + 0x800 - 2048) * 512ull, 0x800 * 512, 2));
  const bytes uboot = dumped("uboot");
  ASSERT_EQ(uboot.size(), 0x220u * 512);
  EXPECT_EQ(uboot, peek(7, 0x600 * 512, 0x220 * 512)) << "raw pages";
  EXPECT_EQ(bytes(uboot.begin(), uboot.begin() + page), bytes(package.uboot.begin(), package.uboot.begin() + page));
  for (int copy = 0; copy < 3; ++copy)
    EXPECT_EQ(dumped("prevoke_item" + std::to_string(copy)), peek(7, (copy * 0x100) * 512ull, 380 * 512)) << copy;
  EXPECT_EQ(dumped("tailgon_item"), peek(7, 0x400 * 512, 4096 * 512, 1));
  const bytes efi = dumped("UEFI");
  ASSERT_EQ(efi.size(), 32u * 512);
  EXPECT_EQ(efi, peek(7, 0, 32 * 512, 2)) << "the NFTL area's start";
  EXPECT_EQ(std::string(efi.begin() + page, efi.begin() + page + 8), "EFI PART");

  for (const auto &entry : std::filesystem::directory_iterator(work_)) std::filesystem::remove(entry.path());
  write_package(package.items(1, 0));
  ASSERT_EQ(run_stage(1), 0) << log_;
  EXPECT_TRUE(succeeded()) << log_;
  EXPECT_FALSE(std::filesystem::exists(work_ / "UEFI.ulf")) << "an EFI length of 0: nothing to dump";
  EXPECT_TRUE(std::filesystem::exists(work_ / "rootfs.ulf"));
}

TEST_F(storage_main_burn, a_full_spi_nor_burn_counts_4096_byte_sectors) {
  ASSERT_NO_FATAL_FAILURE(start("storage=nor capacity=0x1000000"));
  pkgtool::imbr_table table{
      false,
      {{"kernel", listed | image | plain_kind, 0x800, 0x800}, {"rootfs", listed | image | plain_kind, 0x1000, 0x1000}}};
  pkgtool::boot_layout nor;
  nor.gpt_len = 32;
  nor.prevoke_start = 0x100;
  nor.prevoke_step = 0x100;
  nor.prevoke_copies = 2;
  nor.tailgon_start = 0x400;
  nor.tailgon_align = 0x200;
  nor.tailgon_copies = 1;
  const bytes kernel = pattern(70000, 5), rootfs = pattern(200000, 6), prevoke = pattern(20000, 7);
  const pkgtool::item_spec tailgon = tailgon_with("imbr_spi_nor", table);
  write_package({plug_cfg(),
                 pkgtool::param_cfg_item({{"OPT", {3, 0, 2, 0, 0, 0, 0, 0}}, pkgtool::sys_section({}, nor, {})}),
                 tailgon, pkgtool::data_item("prevoke_item", prevoke), pkgtool::data_item("kernel", kernel, 4),
                 pkgtool::data_item("rootfs", rootfs, 11),
                 pkgtool::tagged_program_item("stor_type_item", 0x81000000, storage_tag("scan")),
                 pkgtool::tagged_program_item("spi_fmt_item", 0x81100000, storage_tag("format")),
                 pkgtool::tagged_program_item("pod_spi_item", 0x81300000, "VELKSIM option name=pod_spi")});
  ASSERT_EQ(run_stage(), 0) << log_;
  EXPECT_TRUE(succeeded()) << log_;
  EXPECT_NE(log_.find("BURN END!"), std::string::npos);
  EXPECT_EQ(peek(6, 0x800 * 512, 73728), padded(kernel, 4096));
  EXPECT_EQ(peek(6, 0x1000 * 512, 200704), padded(rootfs, 4096));
  for (uint32_t copy = 0; copy < 2; ++copy)
    EXPECT_EQ(peek(6, (0x100 + copy * 0x100) * 512ull, prevoke.size()), prevoke) << "prevoke " << copy;
  EXPECT_EQ(peek(6, 0x400 * 512ull, tailgon.data.size()), tailgon.data);
  const bytes gpt = peek(6, 0, 0x4000);
  EXPECT_EQ(std::string(gpt.begin() + 4096, gpt.begin() + 4104), "EFI PART") << "LBA 1 of 4096 bytes";
  EXPECT_EQ(le64(&gpt[8192 + 128 + 32]), 0x800u * 512 / 4096);
  EXPECT_EQ(le64(&gpt[8192 + 40]), 0x1000000u / 4096 - 2) << "userdata to the end of the 4096-byte sectors";
  for (const write_s &w : writes()) {
    if (w.length >= 4096) {
      EXPECT_EQ(w.length % 4096, 0u) << "at " << w.address;
    }
  }
}

}  // namespace
