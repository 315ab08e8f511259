// The packages of the whole main-stage burns: a full, verified MMC burn by default, each field of
// package_s one variation (configuration, items, storage type, programs); the tagged device
// programs that report the scanned storage; what the storage must hold after a full burn.
#pragma once

#include "burn_thread.h"
#include "burn_window_recorder.h"
#include "sparse_test_image.h"

#include "sec_download.h"

#include <compat/compat.h>
#include <compat/virtual_clock.h>
#include <engine_items.h>
#include <pkgtool_lib.h>
#include <storage_items.h>
#include <tagged_program.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace main_burn_package {

using bytes = std::vector<std::uint8_t>;
using burn_thread::run_on_burn_thread;

constexpr uint32_t xfer_len = 0x10000;
constexpr uint32_t pot_addr = 0x80002000, pot_magic = 0x504F5446;
constexpr uint32_t capacity_sectors = (256u << 20) / 512;
constexpr uint8_t mmc = 3;

// Where the boot stages and the GPT go (the "SYS" group of MMC storage), in sectors.
constexpr uint32_t gpt_len = 32, prevoke_start = 64, prevoke_step = 1024, tailgon_start = 4096, tailgon_align = 2048;

struct part_s {
  const char *name;
  uint32_t start, length, flags;
};
constexpr uint32_t listed = 1, image = 2, raw_kind = 1 << 2;
inline const part_s parts[] = {{"kernel", 16384, 8192, listed | image | raw_kind},
                               {"rootfs", 24576, 16384, listed | image | raw_kind},
                               {"data", 40960, 8192, image | raw_kind},
                               {"cache", 49152, 4096, listed | raw_kind}};

inline bytes pattern(size_t n, uint32_t seed) { return sparse_test::pattern(n, seed); }

// A compressible image: runs of repeated bytes.
inline bytes runs(size_t n, uint8_t seed) {
  bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + i / 4096);
  return out;
}

inline sparse_test::image_s data_image() {
  sparse_test::image_s img;
  img.chunks = {{SPARSE_CHUNK_RAW, 3, pattern(3 * 4096, 11)},
                {SPARSE_CHUNK_DONT_CARE, 10, {}},
                {SPARSE_CHUNK_FILL, 5, sparse_test::le32_bytes(0x12345678)},
                {SPARSE_CHUNK_RAW, 1, pattern(4096, 12)}};
  return img;
}

inline std::string run_report_hex(uint32_t type, uint32_t capacity) {
  bytes data(32, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, pot_magic);
  data[4] = 1;  // pot_type: reported
  data[6] = 1;  // flag: finished
  put(8, type);
  put(12, capacity);
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : data) out += {digits[b >> 4], digits[b & 15]};
  return out;
}

inline std::string report_tag(uint32_t type, uint32_t capacity) {
  return "VELKSIM set_flag at=0x80002000 data=" + run_report_hex(type, capacity);
}

// A device program that reports the storage it scanned, formatted or measured ("scan", "format",
// "spnd_cap") through the run flag.
inline std::string storage_tag(const char *action) {
  return std::string("VELKSIM storage ") + action + " at=" + std::to_string(pot_addr) +
         " magic=" + std::to_string(pot_magic);
}

// SPI-NAND burns: where the chip's library record, the NFTL parameters and the NFTL start go in
// device memory; plug_cfg naming them; the boot copies of "SYS"; a raw boot area, then the NFTL
// area from sector 2080 (raw reserved length 2048).
constexpr uint32_t spnd_lib_addr = 0x80500000, spnd_nftl_addr = 0x80600000, spnd_nftl_start_addr = 0x80700000;

inline pkgtool::key_values spnd_plug_keys() {
  return {
      {"pol_xfer_len", 0x1000},         {"cfg_addr", 0x80000000},           {"pol_fin_addr", 0x80001000},
      {"pol_fin_magic", 0x504F4C46},    {"pom_xfer_len", 0x10000},          {"pot_para_addr", pot_addr},
      {"pot_para_magic", pot_magic},    {"pod_dwn_addr", 0x80100000},       {"imbr_dwn_addr", 0x80400000},
      {"spnd_lib_addr", spnd_lib_addr}, {"spnd_nftl_addr", spnd_nftl_addr}, {"spnd_nftl_start", spnd_nftl_start_addr}};
}

inline pkgtool::boot_layout spnd_layout() {
  pkgtool::boot_layout spnd;
  spnd.gpt_len = 32;
  spnd.prevoke_step = 0x100;
  spnd.prevoke_copies = 3;
  spnd.tailgon_start = 0x400;
  spnd.tailgon_align = 0x100;
  spnd.tailgon_copies = 2;
  return spnd;
}

inline const pkgtool::imbr_table &spnd_table() {
  static const pkgtool::imbr_table table{false,
                                         {{"uboot", image | pkgtool::imbr_kind(3), 0x600, 0x220},
                                          {"rootfs", listed | image | pkgtool::imbr_kind(2), 2080, 0x800},
                                          {"data", listed | pkgtool::imbr_kind(2), 2080 + 0x800, 0x800}}};
  return table;
}

// What one package holds; the defaults make a full, verified MMC burn that ends with the reset.
struct package_s {
  uint32_t p0 = 1;        // full burn
  uint32_t p1 = 1;        // reset at the end
  uint32_t p2 = 2;        // verify
  uint32_t p3 = 0;        // dump selector: 0 burn, 1 dump from the device, 2 dump the whole disk
  uint32_t p4 = 0;        // bit 0: clear the user data after the burn; bit 1: the storage keeps none
  uint32_t misc = 0;      // misc_cfg_val
  bool secure = false;    // version bit 0 and signed
  uint32_t firm_ver = 0;  // "firm_ver_item" (0: none)
  bytes root_hash;
  uint32_t gpt_length = gpt_len;
  uint32_t xfer = xfer_len;
  bool drop_plug_key = false;  // plug_cfg without pot_para_magic
  bool with_plug = true;
  bool with_tailgon = true;
  bool broken_tailgon = false;    // tailgon_item that is no package
  bool oversized_kernel = false;  // kernel item larger than its partition
  bool truncated_sparse = false;  // data's sparse image cut inside a chunk
  std::vector<std::pair<std::string, uint32_t>> update_list = {{"kernel", 1}};
  size_t kernel_size = 300001;
  uint8_t type = mmc;                    // the storage the scan reports: 3 (MMC) or 6 (SPI-NOR)
  uint32_t capacity = capacity_sectors;  // the capacity the scan reports, in sectors
  std::string begin_tag;                 // "pot_begin_item" as a plain program with this tag (empty: none)
  bool end_program = false;              // "pot_end_item", an ELF program
  bool pmc = false;                      // the power-management registers in plug_cfg
  int64_t pmc_key = -1;                  // "pmc_lock_key" (-1: not given, the default 0)
  bool private_part = false;             // the last partition is "private" (no image) instead of "cache"
};

// The "tailgon_item" holding the partition table `table` as its item `table_item` ("imbr_mmc",
// "imbr_spi_nor", "imbr_spi_nand"); false, with pkgtool's error reported, when it cannot be made.
inline bool make_tailgon(const char *table_item, const pkgtool::imbr_table &table, pkgtool::item_spec &tailgon) {
  pkgtool::package_spec inner;
  inner.items = {pkgtool::imbr_item(table_item, table)};
  std::string error;
  const bool made = pkgtool::tailgon_item(inner, tailgon, &error);
  EXPECT_TRUE(made) << error;
  return made;
}

inline std::vector<pkgtool::item_spec> package_items(const package_s &spec) {
  std::vector<pkgtool::item_spec> items;
  pkgtool::key_values keys = {{"pol_xfer_len", 0x1000},      {"cfg_addr", 0x80000000},
                              {"pol_fin_addr", 0x80001000},  {"pol_fin_magic", 0x504F4C46},
                              {"pom_xfer_len", spec.xfer},   {"pot_para_addr", pot_addr},
                              {"pot_para_magic", pot_magic}, {"pod_dwn_addr", 0x80100000},
                              {"imbr_dwn_addr", 0x80400000}, {"misc_cfg_val", spec.misc}};
  if (spec.drop_plug_key) keys.erase(keys.begin() + 6);
  if (spec.pmc) keys.insert(keys.end(), {{"pmc_sys_stat_addr", 0x08000100}, {"pmc_lock_ctl_addr", 0x08000104}});
  if (spec.pmc_key >= 0) keys.push_back({"pmc_lock_key", static_cast<uint32_t>(spec.pmc_key)});
  if (spec.with_plug) items.push_back(pkgtool::plug_cfg_item(keys));
  std::vector<uint32_t> sys(40, 0);
  const uint32_t group[] = {0, spec.gpt_length, prevoke_start, prevoke_step, 2, tailgon_start, tailgon_align, 2};
  const int first = spec.type == 6 ? 10 : 20;  // the storage type's group of "SYS"
  for (int i = 0; i < 8; ++i) sys[first + i] = group[i];
  items.push_back(
      pkgtool::param_cfg_item({{"OPT", {spec.p0, spec.p1, spec.p2, spec.p3, spec.p4, 0, 0, 0}}, {"SYS", sys}}));

  pkgtool::imbr_table table;
  for (const part_s &p : parts) table.parts.push_back({p.name, p.flags, p.start, p.length});
  if (spec.private_part) table.parts.back().name = "private";
  pkgtool::item_spec tailgon;
  make_tailgon(spec.type == 6 ? "imbr_spi_nor" : "imbr_mmc", table, tailgon);
  if (spec.broken_tailgon) tailgon.data = pattern(3000, 9);
  if (spec.with_tailgon) items.push_back(tailgon);
  items.push_back(pkgtool::data_item("prevoke_item", pattern(5000, 8)));

  items.push_back(pkgtool::data_item("kernel", pattern(spec.oversized_kernel ? 8192 * 512 + 16 : spec.kernel_size, 1)));
  pkgtool::item_spec rootfs = pkgtool::data_item("rootfs", runs(1 << 20, 0x40));
  rootfs.gzip = true;
  items.push_back(rootfs);
  bytes sparse = data_image().build();
  if (spec.truncated_sparse) sparse.resize(28 + 12 + 5000);
  items.push_back(pkgtool::data_item("data", sparse, 3));

  const bool nor = spec.type == 6;
  items.push_back(pkgtool::tagged_program_item("stor_type_item", 0x81000000, report_tag(spec.type, spec.capacity)));
  items.push_back(pkgtool::tagged_program_item(nor ? "spi_fmt_item" : "mmc_fmt_item", 0x81100000,
                                               report_tag(spec.type, spec.capacity)));
  items.push_back(pkgtool::tagged_program_item(nor ? "pod_spi_item" : "pod_mmc_item", 0x81200000,
                                               nor ? "VELKSIM option name=pod_spi" : "VELKSIM option name=pod_mmc"));
  items.push_back(pkgtool::tagged_program_item("pod_efuse_item", 0x81300000, "VELKSIM option name=efuse"));
  items.push_back(pkgtool::tagged_program_item("pot_reset_item", 0x81400000, "VELKSIM option name=reset"));
  items.push_back(pkgtool::tagged_program_item("power_off_item", 0x81500000, "VELKSIM option name=power_off"));
  items.push_back(pkgtool::update_cfg_item(spec.update_list));
  if (spec.firm_ver != 0) {
    pkgtool::item_spec ver = pkgtool::param_cfg_item({{"FIRM_VER", {spec.firm_ver}}});
    ver.name = FIRM_VER_ITEM;
    ver.table_name.reset();
    items.push_back(ver);
  }
  if (!spec.root_hash.empty()) items.push_back(pkgtool::data_item(ROOT_HASH_ITEM, spec.root_hash));
  if (!spec.begin_tag.empty())
    items.push_back(pkgtool::data_item("pot_begin_item", pkgtool::tagged_plain_program(spec.begin_tag)));
  if (spec.end_program)
    items.push_back(pkgtool::tagged_program_item("pot_end_item", 0x81600000, "VELKSIM option name=end_program"));
  return items;
}

// The steps of a full burn with a begin program as its commands show them, each with the error it
// ends with when the device falls silent there: a device program by its load address (its run and
// run-flag commands follow it), a table download or a storage write by its address, storage closing and
// the check codes by their command. From the first partition write on, the watchdog counts too
// and may report the stall first, as 108. `timeouts`: the driver's time-outs the step sits
// through before its error once the device is silent: one, since a transfer that failed ends
// every wait (a run flag that could not be read is not checked again); two for the verification,
// whose failed check code is followed by a read-back of the partition.
struct silent_step_s {
  const char *step;
  int code;
  std::function<bool(int code, uint64_t address, int flags)> starts;
  int before = 0;  // an error the step may send just before its own
  int timeouts = 1;
};
inline const silent_step_s silent_steps[] = {
    {"begin program", 211, [](int, uint64_t a, int) { return a == 0x40100000; }},
    {"storage scan program", 205, [](int, uint64_t a, int) { return a == 0x81000000; }},
    {"partition table download", 211, [](int, uint64_t a, int) { return a == 0x80400000; }},
    {"format program", 208, [](int, uint64_t a, int) { return a == 0x81100000; }},
    {"device option program", 211, [](int, uint64_t a, int) { return a == 0x81200000; }},
    {"firmware partitions", 204, [](int c, uint64_t a, int f) { return c == 33 && f == 0 && a == 16384ull * 512; }},
    {"prevoke copies", 201, [](int c, uint64_t a, int f) { return c == 33 && f == 0 && a == prevoke_start * 512ull; }},
    {"tailgon copies", 202, [](int c, uint64_t a, int f) { return c == 33 && f == 0 && a == tailgon_start * 512ull; }},
    {"GPT", 203, [](int c, uint64_t a, int f) { return c == 33 && f == 0 && a == 0; }},
    {"storage close", 211, [](int c, uint64_t, int) { return c == 52; }},
    {"verification", 206, [](int c, uint64_t, int) { return c == 51; }, 218, 2},
    {"reset program", 211, [](int, uint64_t a, int) { return a == 0x81400000; }},
};

// The step's own error among the first errors a stage sent (after the one it may send before).
inline int step_error(const std::vector<int> &codes, const silent_step_s &step) {
  if (codes.size() >= 2 && step.before != 0 && codes[0] == step.before) return codes[1];
  return codes.empty() ? 0 : codes[0];
}

// A whole file of the work folder (a dump, say); empty when there is none.
inline bytes file_bytes(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The plain file of a package item.
inline bytes package_item(const bytes &package, const pkgtool::package_info &info, const std::string &name) {
  for (size_t i = 0; i < info.items.size(); ++i)
    if (info.items[i].name == name) {
      bytes out;
      std::string error;
      EXPECT_TRUE(pkgtool::extract_item(package, info, i, out, &error)) << error;
      return out;
    }
  ADD_FAILURE() << "no item " << name;
  return {};
}

// The partitions, boot copies and protective MBR of a full burn, as the package holds them;
// `storage` reads (address, length) of the burned target.
inline void expect_full_burn_on_storage(const std::function<bytes(uint64_t, uint64_t)> &storage, const bytes &package,
                                        const pkgtool::package_info &info, uint8_t target = mmc) {
  auto item = [&](const char *name) { return package_item(package, info, name); };
  const bytes kernel = item("kernel");
  EXPECT_EQ(storage(16384ull * 512, kernel.size()), kernel) << "kernel";
  const bytes rootfs = item("rootfs");
  EXPECT_EQ(storage(24576ull * 512, rootfs.size()), rootfs) << "rootfs, inflated";
  for (const auto &[offset, data] : data_image().written())
    EXPECT_EQ(storage(40960ull * 512 + offset, data.size()), data) << "sparse data at " << offset;
  const bytes prevoke = item("prevoke_item");
  for (uint32_t copy = 0; copy < 2; ++copy)
    EXPECT_EQ(storage((prevoke_start + copy * prevoke_step) * 512ull, prevoke.size()), prevoke) << "prevoke " << copy;
  const bytes tailgon = item("tailgon_item");
  for (uint32_t copy = 0; copy < 2; ++copy)
    EXPECT_EQ(storage((tailgon_start + copy * tailgon_align) * 512ull, tailgon.size()), tailgon) << "tailgon " << copy;
  const bytes mbr = storage(0, 512);
  EXPECT_EQ(mbr[510], 0x55);
  EXPECT_EQ(mbr[511], 0xAA);
  // The GPT header sits at the first logical block: 512 bytes, or 4096 on SPI-NOR.
  const bytes header = storage(target == 6 ? 4096 : 512, 8);
  EXPECT_EQ(std::string(header.begin(), header.end()), "EFI PART");
}

// What the tool's window received: the error codes in order, the progress steps in order, and
// whether the last message is the success message.
inline std::vector<int> error_codes(const burn_window_recorder &window) {
  std::vector<int> out;
  for (const auto &m : window.received)
    if (m.msg_type == DORVAT_ERROR) out.push_back(std::atoi(m.info.c_str() + 1));
  return out;
}
inline std::vector<int> progress_steps(const burn_window_recorder &window) {
  std::vector<int> out;
  for (const auto &m : window.received)
    if (m.msg_type == DORVAT_STEP) out.push_back(m.step);
  return out;
}
inline bool ended_with_success(const burn_window_recorder &window) {
  return !window.received.empty() && window.received.back().msg_type == DORVAT_SUCCESS;
}

// The work folder of the burn's slot (2) made in the test's emulated machine (COMPAT_ROOT), the
// package's path at its root, and the root itself when asked.
inline void make_burn_folders(std::filesystem::path &work, std::string &package_path,
                              std::filesystem::path *root_out = nullptr) {
  const char *root = getenv("COMPAT_ROOT");
  ASSERT_NE(root, nullptr);
  if (root_out != nullptr) *root_out = root;
  work = std::filesystem::path(root) / "work" / "2";
  std::filesystem::create_directories(work);
  package_path = (std::filesystem::path(root) / "firmware.pkg").string();
}

}  // namespace main_burn_package
