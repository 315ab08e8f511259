// Whole network burns: DorvatPomEntry with mode 4 against the simulated device's TFTP client on
// the loopback, packages made by pkgtool, the tool's window recording every message. The storage
// (burn_unit::medium()) is compared with what the package holds. Every TFTP transfer costs the
// transport's quiet wait, so the packages are tiny and the device's pieces large.
#include "burn_window_recorder.h"
#include "engine_package_fixture.h"

#include "boot_items/boot_items.h"
#include "burndev/burn_net_front.h"
#include "core/burncore_if.h"
#include "gpt/gpt.h"
#include "net_burn/net_burn.h"
#include "spi_nand/spnd_chip.h"
#include "spi_nand/spnd_param_block.h"
#include "uart/burn_uart.h"

#include <compat/object_handles.h>
#include <engine_items.h>
#include <pkgtool_lib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t request_port = 11521;
constexpr std::uint32_t capacity_sectors = (256u << 20) / 512;
constexpr std::uint32_t dram_base = 0x80000000, imbr_offset = 0x400000;
// The storage type's "SYS" group, in sectors.
constexpr std::uint32_t gpt_len = 32, prevoke_start = 64, prevoke_step = 256, tailgon_start = 1024,
                        tailgon_align = 256;
constexpr std::uint32_t listed = 1, image = 2, raw_kind = 1 << 2;

struct part_s {
  const char *name;
  std::uint32_t start, length, flags;
};
const part_s parts[] = {{"kernel", 2048, 8, listed | image | raw_kind},
                        {"rootfs", 4096, 64, listed | image | raw_kind},
                        {"cache", 8192, 128, listed | raw_kind}};

bytes pattern(std::size_t n, unsigned seed) {
  bytes out(n);
  std::mt19937 random(seed);
  for (auto &b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

struct package_s {
  std::uint8_t type = 3;
  std::uint32_t copies = 2;        // of each boot stage
  std::uint32_t format = 0;        // OPT p0 bit 0
  std::size_t kernel_size = 8 * 512;  // exactly the kernel's entry
  bool table_in_memory = false;    // plug_cfg names the device memory for the partition table
  bool broken_plug = false;        // plug_cfg without a key the engine requires
};

class net_burn : public engine_package_fixture {
 protected:
  void SetUp() override {
    engine_package_fixture::SetUp();
    para.hWnd = window_.value();
  }
  void TearDown() override {
    front_.reset();
    if (para.dev != 0) compat_handle_release(para.dev, BURN_KIND_DEV);
    if (record_.handle != 0) compat_handle_release(record_.handle, BURN_KIND_NET_DEV);
    engine_package_fixture::TearDown();
  }

  void start_device(std::uint8_t type) {
    burndev::net_identity_s identity;
    identity.pc_request_port = request_port;
    identity.storage_type = type;
    identity.storage_cap = capacity_sectors;
    identity.fifo_cnt = 1u << 20;  // one piece per item
    unit_ = std::make_shared<burndev::burn_unit>(burndev::identity_s{});
    burndev::storage_config_s storage;
    storage.kind = type == 6 ? burndev::storage_kind_e::nor : burndev::storage_kind_e::mmc;
    unit_->medium().configure(storage);
    front_ = std::make_unique<burndev::net_front>(unit_, identity);
    ASSERT_TRUE(front_->running());
    std::memset(&net_, 0, sizeof net_);
    std::strcpy(net_.pc_ip, "127.0.0.1");
    net_.req_port = request_port;
    record_.handle = compat_handle_register(&net_, BURN_KIND_NET_DEV);
    para.dev = compat_handle_register(&record_, BURN_KIND_DEV);
  }

  void make_package(const package_s &spec) {
    pkgtool::key_values keys = pkgtool::plug_cfg_required_keys();
    if (spec.broken_plug) keys.erase(keys.begin() + 6);  // pot_para_magic
    if (spec.table_in_memory) keys.insert(keys.end(), {{"net_dram_base", dram_base}, {"net_imbr_offset", imbr_offset}});
    std::vector<pkgtool::item_spec> items = {pkgtool::plug_cfg_item(keys)};
    std::vector<std::uint32_t> sys(40, 0);
    const std::uint32_t group[] = {0, gpt_len, prevoke_start, prevoke_step, spec.copies, tailgon_start, tailgon_align,
                                   spec.copies};
    const int first = spec.type == 6 ? 10 : 20;
    for (int i = 0; i < 8; ++i) sys[first + i] = group[i];
    items.push_back(pkgtool::param_cfg_item({{"OPT", {spec.format, 1, 0, 0, 0, 0, 0, 0}}, {"SYS", sys}}));
    pkgtool::imbr_table table;
    for (const part_s &p : parts) table.parts.push_back({p.name, p.flags, p.start, p.length});
    pkgtool::package_spec inner;
    inner.items = {pkgtool::imbr_item(spec.type == 6 ? "imbr_spi_nor" : "imbr_mmc", table)};
    pkgtool::item_spec tailgon;
    std::string error;
    ASSERT_TRUE(pkgtool::tailgon_item(inner, tailgon, &error)) << error;
    items.push_back(tailgon);
    items.push_back(pkgtool::data_item("prevoke_item", pattern(3000, 8)));
    items.push_back(pkgtool::data_item("kernel", pattern(spec.kernel_size, 1)));
    items.push_back(pkgtool::data_item("rootfs", pattern(10000, 2)));
    pkgtool::package_spec package;
    package.items = items;
    ASSERT_TRUE(pkgtool::make_package_file(package, package_path, "", &error)) << error;
    ASSERT_TRUE(pkgtool::read_file(package_path, package_bytes_));
    ASSERT_TRUE(pkgtool::read_package(package_bytes_, info_, &error)) << error;
  }

  bytes item(const std::string &name) {
    for (std::size_t i = 0; i < info_.items.size(); ++i)
      if (info_.items[i].name == name) {
        bytes out;
        std::string error;
        EXPECT_TRUE(pkgtool::extract_item(package_bytes_, info_, i, out, &error)) << error;
        return out;
      }
    ADD_FAILURE() << "no item " << name;
    return {};
  }

  int run() {
    para.mode = 4;
    window_.clear();
    return DorvatPomEntry(&para);
  }

  bytes storage(std::uint8_t target, std::uint64_t address, std::size_t length) {
    bytes out(length);
    EXPECT_TRUE(unit_->medium().area(target, 0).read(address, out.data(), out.size()));
    return out;
  }
  std::vector<int> errors() const {
    std::vector<int> out;
    for (const auto &m : window_.received)
      if (m.msg_type == DORVAT_ERROR) out.push_back(std::atoi(m.info.c_str() + 1));
    return out;
  }
  std::vector<int> progress() const {
    std::vector<int> out;
    for (const auto &m : window_.received)
      if (m.msg_type == DORVAT_STEP) out.push_back(m.step);
    return out;
  }
  bool succeeded() const { return !window_.received.empty() && window_.received.back().msg_type == DORVAT_SUCCESS; }
  int count_log(const std::string &prefix) const {
    int count = 0;
    for (const std::string &entry : front_->log()) count += entry.rfind(prefix, 0) == 0;
    return count;
  }

  // The partitions and the boot copies as the package holds them.
  void expect_data_on_storage(std::uint8_t target, std::uint32_t copies) {
    for (const char *name : {"kernel", "rootfs"}) {
      const bytes data = item(name);
      const part_s &part = *std::find_if(std::begin(parts), std::end(parts),
                                         [&](const part_s &p) { return std::string(p.name) == name; });
      EXPECT_EQ(storage(target, part.start * 512ull, data.size()), data) << name;
    }
    const bytes prevoke = item("prevoke_item"), tailgon = item("tailgon_item");
    for (std::uint32_t i = 0; i < copies; ++i) {
      EXPECT_EQ(storage(target, (prevoke_start + i * prevoke_step) * 512ull, prevoke.size()), prevoke) << "prevoke " << i;
      EXPECT_EQ(storage(target, (tailgon_start + i * tailgon_align) * 512ull, tailgon.size()), tailgon) << "tailgon " << i;
    }
  }

  // The GPT header at LBA 1 of sector_size bytes and its user data entry (slot 0).
  void expect_gpt(std::uint8_t target, std::uint32_t sector_size) {
    const std::uint64_t cap = capacity_sectors * 512ull / sector_size;
    const bytes mbr = storage(target, 0, 512);
    EXPECT_EQ(mbr[510], 0x55);
    EXPECT_EQ(mbr[511], 0xAA);
    gpt_header header;
    const bytes head = storage(target, sector_size, sizeof header);
    std::memcpy(&header, head.data(), sizeof header);
    EXPECT_EQ(std::string(header.signature, 8), "EFI PART");
    EXPECT_EQ(header.last_usable_lba, cap - 1);
    gpt_entry user;
    const bytes entry = storage(target, 2ull * sector_size, sizeof user);
    std::memcpy(&user, entry.data(), sizeof user);
    EXPECT_EQ(user.first_lba, (8192u + 128u) * 512ull / sector_size) << "user data after the last partition";
    EXPECT_EQ(user.last_lba, cap - 7) << "the stretched entry ends 6 sectors before the storage's end";
  }

  burn_window_recorder window_;
  std::shared_ptr<burndev::burn_unit> unit_;
  std::unique_ptr<burndev::net_front> front_;
  net_dev net_{};
  burn_dev record_{};
  pkgtool::bytes package_bytes_;
  pkgtool::package_info info_;
};

TEST_F(net_burn, an_mmc_burn_ends_with_the_reset_and_the_storage_holds_the_package) {
  start_device(3);
  package_s spec;
  spec.table_in_memory = true;
  make_package(spec);
  ASSERT_EQ(run(), 0);
  EXPECT_TRUE(succeeded());
  EXPECT_TRUE(errors().empty());
  expect_data_on_storage(3, 2);
  expect_gpt(3, 512);
  bytes in_memory(1024);
  ASSERT_TRUE(unit_->memory().read(dram_base + imbr_offset, in_memory.data(), in_memory.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(in_memory.data()) + 4, 4), "IMBR");
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(in_memory.data()) + 13), "kernel");
  EXPECT_EQ(count_log("cmd 33"), 0) << "no format asked";
  EXPECT_EQ(count_log("cmd 3 type 3"), 1);
  EXPECT_EQ(count_log("reset"), 1);
  std::vector<std::string> commands;  // what the device did, without its requests
  for (const std::string &entry : front_->log())
    if (entry != "rrq" && entry != "wrq" && entry.rfind("oack", 0) != 0) commands.push_back(entry);
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back(), "reset") << "the reset comes last";
  const std::vector<int> steps = progress();
  ASSERT_GE(steps.size(), 4u);
  EXPECT_EQ(steps[0], 3);
  EXPECT_EQ(steps[1], 4);
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
  EXPECT_EQ(steps[steps.size() - 2], 99);
  EXPECT_EQ(steps.back(), 100);
  EXPECT_EQ(para.rop_prv, 0u);
}

TEST_F(net_burn, a_partition_item_512_bytes_longer_than_its_entry_fails_before_any_of_it_is_written) {
  start_device(3);
  package_s spec;
  spec.kernel_size = 9 * 512;
  make_package(spec);
  EXPECT_NE(run(), 0);
  EXPECT_FALSE(succeeded());
  EXPECT_EQ(errors(), std::vector<int>{204});
  EXPECT_EQ(count_log("cmd 2 w"), 0) << "nothing was written";
  EXPECT_EQ(storage(3, 2048 * 512ull, 16), bytes(16, 0xFF));
}

TEST_F(net_burn, spi_nor_formats_and_switches_to_4096_byte_sectors) {
  start_device(6);
  package_s spec;
  spec.type = 6;
  spec.copies = 1;
  make_package(spec);
  ASSERT_EQ(run(), 0);
  EXPECT_TRUE(succeeded());
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(count_log("cmd 33 type 6"), 1) << "storage type 6 always formats";
  const std::vector<std::string> log = front_->log();
  const auto format = std::find(log.begin(), log.end(), "cmd 33 type 6");
  const auto init = std::find(log.begin(), log.end(), "cmd 3 type 6");
  EXPECT_LT(format, init) << "the format comes before the storage initialisation";
  expect_data_on_storage(6, 1);
  expect_gpt(6, 4096);
}

TEST_F(net_burn, a_failing_reset_fails_the_flow_after_all_data_was_written) {
  start_device(3);
  package_s spec;
  spec.copies = 1;
  make_package(spec);
  burndev::net_faults_s faults;
  faults.refuse_after_write_at = 0;  // the GPT area: the last write before the reset
  front_->set_faults(faults);
  EXPECT_NE(run(), 0);
  EXPECT_FALSE(succeeded());
  EXPECT_EQ(errors(), std::vector<int>{211});
  EXPECT_EQ(count_log("refusing"), 1);
  EXPECT_EQ(count_log("reset"), 0);
  const std::vector<int> steps = progress();
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), 99) << "every write was done";
  expect_data_on_storage(3, 1);
  expect_gpt(3, 512);
}

TEST_F(net_burn, a_failing_tailgon_copy_sends_its_error_202) {
  start_device(3);
  package_s spec;
  spec.copies = 1;
  make_package(spec);
  burndev::net_faults_s faults;
  faults.refuse_after_write_at = prevoke_start * 512;  // the last prevoke copy, just before the tailgon
  front_->set_faults(faults);
  EXPECT_NE(run(), 0);
  EXPECT_FALSE(succeeded());
  EXPECT_EQ(errors(), std::vector<int>{202});
  EXPECT_EQ(storage(3, tailgon_start * 512ull, 16), bytes(16, 0xFF));
}

TEST_F(net_burn, a_plug_configuration_that_cannot_be_read_fails_with_211_before_the_device_is_asked) {
  start_device(3);
  package_s spec;
  spec.broken_plug = true;
  make_package(spec);
  EXPECT_NE(run(), 0);
  EXPECT_FALSE(succeeded());
  EXPECT_EQ(errors(), std::vector<int>{211});
  EXPECT_EQ(count_log("cmd"), 0);
}

TEST_F(net_burn, a_burn_without_a_network_record_fails_with_211) {
  make_package({});
  EXPECT_NE(run(), 0);
  EXPECT_EQ(errors(), std::vector<int>{211});
  EXPECT_EQ(window_.received.size(), 1u);
}

// The SPI-NAND helpers in device memory, through the network transport.
class net_spnd_memory : public net_burn {
 protected:
  void SetUp() override {
    net_burn::SetUp();
    start_device(7);
    plug_.net_dram_base = dram_base;
    plug_.net_spnd_param_offset = 0x10000;
    plug_.net_raw_rsvd_offset = 0x20000;
    plug_.pot_para_magic = 0x504F5446;
    ctx_.para = &para;
    ctx_.center = &center;
    ctx_.plug = &plug_;
    ctx_.dev = &net_;
    ctx_.storage_type = 7;
    fifo_cnt = 1u << 20;
  }
  void put_param_block(std::uint32_t magic, std::uint32_t length) {
    bytes block = pattern(1024, 4);
    std::memcpy(block.data(), &magic, 4);
    std::memcpy(block.data() + 4, &length, 4);
    ASSERT_TRUE(unit_->memory().write(dram_base + 0x10000, block.data(), block.size()));
    block_ = block;
  }
  plug_para_t plug_{};
  net_burn_ctx ctx_{};
  bytes block_;
};

TEST_F(net_spnd_memory, the_parameter_block_lands_in_its_file_with_the_check_word_repaired) {
  put_param_block(SPND_PARAM_MAGIC, 100);
  const std::string path = work_file("spi_nand_param");
  ASSERT_EQ(net_upload_spnd_param(&ctx_, path.c_str()), 0);
  std::ifstream in(path, std::ios::binary);
  const bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bytes expected(block_.begin(), block_.begin() + 100);
  ASSERT_EQ(get_check_data_for_spnd(expected.data(), 100), 0);
  EXPECT_EQ(file, expected);
  EXPECT_NE(std::memcmp(file.data() + 8, block_.data() + 8, 4), 0) << "the check word was recomputed";
}

TEST_F(net_spnd_memory, a_parameter_block_with_a_wrong_magic_or_a_length_beyond_what_was_read_makes_no_file) {
  const std::string path = work_file("spi_nand_param");
  put_param_block(0x12345678, 100);
  EXPECT_NE(net_upload_spnd_param(&ctx_, path.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  put_param_block(SPND_PARAM_MAGIC, 1025);
  EXPECT_NE(net_upload_spnd_param(&ctx_, path.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(net_spnd_memory, the_nftl_start_block_is_written_and_read_back) {
  pkgtool::imbr_table table;
  table.parts = {{"boot", raw_kind | image, 0x800, 0x800}, {"system", pkgtool::imbr_kind(2) | image, 0x1000, 0x2000}};
  const bytes record = pkgtool::imbr_record(table);
  burn_imbr_record parsed{};
  std::memcpy(&parsed, record.data(), std::min(record.size(), sizeof parsed));
  ASSERT_EQ(net_down_spnd_nftl_start_raw_rsvd(&ctx_, &parsed), 0);
  boot_placement place{};
  ASSERT_EQ(get_boot_placement(&para, &center, 7, &place), 0);
  std::uint32_t words[3] = {};
  ASSERT_TRUE(unit_->memory().read(dram_base + 0x20000, reinterpret_cast<std::uint8_t *>(words), sizeof words));
  EXPECT_EQ(words[0], 0x504F5446u);
  EXPECT_EQ(words[1], 0x1000u);
  EXPECT_EQ(words[2], (place.prevoke_copies * place.prevoke_step + place.prevoke_start) * 512u);
  EXPECT_EQ(count_log("cmd 2 w 12"), 1);
  EXPECT_EQ(count_log("cmd 2 r 12"), 1) << "read back once";
}

bytes chip_record(const char *name, std::uint32_t id0, std::uint32_t id1) {
  bytes record = pattern(SPND_LIB_RECORD_SIZE, id0 ^ id1);
  std::memset(record.data(), 0, 32);
  std::strcpy(reinterpret_cast<char *>(record.data()) + 2, name);
  std::memcpy(record.data() + 32 + 4 * SPND_WORD_ID, &id0, 4);
  std::memcpy(record.data() + 32 + 4 * SPND_WORD_EXT_ID, &id1, 4);
  return record;
}

TEST_F(net_spnd_memory, the_chip_record_of_the_device_goes_whole_into_device_memory_and_a_missing_one_fails) {
  plug_.net_lib_offset = 0x30000;
  ctx_.info.spnd_id[0] = 0xC8;
  ctx_.info.spnd_id[1] = 0x5521;
  bytes library = chip_record("other", 0xEF, 0x21);
  const bytes chip = chip_record("gd5f1g", 0xC8, 0x21);  // the low 8 bits of the device's second id
  library.insert(library.end(), chip.begin(), chip.end());
  std::string error;
  pkgtool::package_spec package;
  package.items = {pkgtool::data_item("spnd_lib_item", library)};
  ASSERT_TRUE(pkgtool::make_package_file(package, package_path, "", &error)) << error;
  ASSERT_EQ(net_down_spnd_lib(&ctx_), 0);
  bytes in_memory(SPND_LIB_RECORD_SIZE);
  ASSERT_TRUE(unit_->memory().read(dram_base + 0x30000, in_memory.data(), in_memory.size()));
  EXPECT_EQ(in_memory, chip) << "the whole record, name bytes included";
  EXPECT_FALSE(std::filesystem::exists(work_file("spnd_lib_item")));

  ctx_.info.spnd_id[0] = 0xC9;
  const int writes = count_log("cmd 2 w");
  EXPECT_NE(net_down_spnd_lib(&ctx_), 0);
  EXPECT_EQ(count_log("cmd 2 w"), writes) << "nothing sent without a matching chip";
}

TEST(net_spnd_lib, records_match_by_the_ids_and_their_low_bits) {
  struct case_s {
    std::uint32_t rec0, rec1, dev0, dev1;
    bool match;
  } cases[] = {{0xC8, 0x21, 0xC8, 0x21, true},         {0xC8, 0x21, 0xC8, 0x7721, true},
               {0xC8, 0x4321, 0xC8, 0x654321, true},   {0xC8, 0x654321, 0xC8, 0x87654321, true},
               {0xC8, 0x21, 0xC9, 0x21, false},        {0xC8, 0x22, 0xC8, 0x21, false},
               {0xC8, 0, 0xC8, 0x21, true},            {0x00C8, 0, 0xAB00C8, 0, true},
               {0x3400C8, 0, 0x123400C8, 0, true},     {0xC8, 0, 0x12C8, 0, false}};
  for (const case_s &c : cases) {
    const bytes record = chip_record("chip", c.rec0, c.rec1);
    EXPECT_EQ(net_spnd_lib_matches(reinterpret_cast<const spnd_lib_record *>(record.data()), c.dev0, c.dev1) != 0,
              c.match)
        << std::hex << c.rec0 << " " << c.rec1 << " / " << c.dev0 << " " << c.dev1;
  }
}

TEST_F(net_spnd_memory, the_nftl_parameters_go_in_1040_bytes_and_are_read_back) {
  plug_.net_nftl_param_offset = 0x40000;
  const pkgtool::item_spec cfg = pkgtool::param_cfg_item({{"SPND", {1, 0x40, 0x800, 0x12345678}}});
  {
    std::ofstream out(work_file("param_cfg"), std::ios::binary);
    out.write(reinterpret_cast<const char *>(cfg.data.data()), static_cast<std::streamsize>(cfg.data.size()));
  }
  ASSERT_EQ(net_down_spnd_nftl_param(&ctx_), 0);
  bytes in_memory(1040);
  ASSERT_TRUE(unit_->memory().read(dram_base + 0x40000, in_memory.data(), in_memory.size()));
  const std::uint32_t words[4] = {1, 0x40, 0x800, 0x12345678};
  bytes expected(1040, 0);
  std::memcpy(expected.data(), words, sizeof words);
  EXPECT_EQ(in_memory, expected);
  EXPECT_EQ(count_log("cmd 2 w 1040"), 1);
  EXPECT_EQ(count_log("cmd 2 r 1040"), 1);
}

// The progress divisor never reaches 0: tiny totals still give values from 0 to 99.
TEST(net_burn_progress, the_divisor_is_at_least_one_and_values_stay_below_100) {
  struct case_s {
    std::uint64_t done, total;
    unsigned value;
  } cases[] = {{0, 0, 0}, {50, 60, 50}, {60, 60, 60}, {500, 60, 99}, {99, 198, 49}, {198, 198, 99}, {1, 1u << 30, 0}};
  for (const case_s &c : cases) EXPECT_EQ(net_progress_value(c.done, c.total), c.value) << c.done << "/" << c.total;
}

// The GPT image of the network burn differs from the main stage's only in the stretched entry.
TEST(net_burn_gpt, the_stretched_entry_ends_six_sectors_before_the_storage_end_and_the_crcs_hold) {
  pkgtool::imbr_table table;
  for (const part_s &p : parts) table.parts.push_back({p.name, p.flags, p.start, p.length});
  const bytes record = pkgtool::imbr_record(table);
  burn_imbr_record parsed{};
  std::memcpy(&parsed, record.data(), std::min(record.size(), sizeof parsed));
  bytes main_image(BURN_GPT_IMAGE), net_image(BURN_GPT_IMAGE);
  ASSERT_EQ(build_efi_image(nullptr, &parsed, 100000, 512, main_image.data()), 0);
  ASSERT_EQ(build_net_efi_image(nullptr, &parsed, 100000, 512, net_image.data()), 0);
  gpt_entry main_user, net_user;
  std::memcpy(&main_user, main_image.data() + 1024, sizeof main_user);
  std::memcpy(&net_user, net_image.data() + 1024, sizeof net_user);
  EXPECT_EQ(main_user.last_lba, 100000u - 2);
  EXPECT_EQ(net_user.last_lba, 100000u - 7);
  gpt_header header;
  std::memcpy(&header, net_image.data() + 512, sizeof header);
  gpt_header resealed = header;
  ASSERT_EQ(gpt_header_set_crc(&resealed, net_image.data() + 1024), 0);
  EXPECT_EQ(resealed.entries_crc32, header.entries_crc32);
  EXPECT_EQ(resealed.header_crc32, header.header_crc32);
  EXPECT_NE(header.entries_crc32, 0u);
  EXPECT_EQ(0, std::memcmp(main_image.data(), net_image.data(), 512)) << "the protective MBR is the same";
  // A storage too small for the stretched entry is refused.
  EXPECT_NE(build_net_efi_image(nullptr, &parsed, (8192 + 128) + 6, 512, net_image.data()), 0);
}

}  // namespace
