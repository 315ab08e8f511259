// The network burn's test surroundings: the simulated device's TFTP client on the loopback with a
// fresh burn_unit, the network record behind the block's device handle, packages made by pkgtool,
// the tool's window recording every message. Every TFTP transfer costs the transport's quiet
// wait, so the packages are tiny and the device's pieces large.
#pragma once

#include "burn_window_recorder.h"
#include "engine_package_fixture.h"
#include "main_burn_package.h"

#include "boot_items.h"
#include "burndev/burn_net_front.h"
#include "burncore_if.h"
#include "gpt.h"
#include "net_burn.h"
#include "spnd_chip.h"
#include "spnd_param_block.h"
#include "burn_uart.h"
#include "run_loopback.h"

#include <compat/object_handles.h>
#include <engine_items.h>
#include <pkgtool_lib.h>
#include <storage_items.h>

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

namespace net_burn_fixture {

using bytes = std::vector<std::uint8_t>;

// The same number goes into the device's identity and into the network record, so both sides of
// the loopback agree on the port that takes the transfer requests.
constexpr std::uint16_t request_port = 11521;
// 256 MiB in 512-byte sectors, which is 524288. The 4096-byte sectors of SPI-NOR are derived from
// this number in expect_gpt.
constexpr std::uint32_t capacity_sectors = (256u << 20) / 512;
// Device addresses are a base plus an offset: the partition table is expected at 0x80000000 +
// 0x400000 = 0x80400000.
constexpr std::uint32_t dram_base = 0x80000000, imbr_offset = 0x400000;
// The storage type's "SYS" group, in sectors.
constexpr std::uint32_t gpt_len = 32, prevoke_start = 64, prevoke_step = 256, tailgon_start = 1024, tailgon_align = 256;
// Flag bits of a partition entry. An entry with the image bit has an item of its name in the
// package: kernel and rootfs carry 1 | 2 | 4 = 7, cache carries 5 and gets no item.
constexpr std::uint32_t listed = 1, image = 2, raw_kind = 1 << 2;

// One partition of the test table; start and length count 512-byte sectors for every storage type.
struct part_s {
  const char *name;
  std::uint32_t start, length, flags;
};
// Ordered by start without overlap. The kernel's 8 sectors hold its default item exactly, rootfs
// has room to spare (10000 bytes in 32768), and cache ends at sector 8320, which is where
// expect_gpt wants the user data entry to begin.
const part_s parts[] = {{"kernel", 2048, 8, listed | image | raw_kind},
                        {"rootfs", 4096, 64, listed | image | raw_kind},
                        {"cache", 8192, 128, listed | raw_kind}};

// Repeatable test data: the low byte of each number of a generator started with the seed. Equal
// seeds give equal bytes, so each item takes a seed of its own and an item written to the wrong
// place shows up in the comparison.
inline bytes pattern(std::size_t n, unsigned seed) {
  bytes out(n);
  std::mt19937 random(seed);
  for (auto &b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

// What a test varies in its package. The defaults describe an MMC burn that succeeds, so a test
// sets only the fields it is about; type has to agree with the one given to start_device.
struct package_s {
  std::uint8_t type = 3;
  std::uint32_t copies = 2;           // of each boot stage
  std::uint32_t format = 0;           // OPT p0 bit 0
  std::size_t kernel_size = 8 * 512;  // exactly the kernel's entry
  bool table_in_memory = false;       // plug_cfg names the device memory for the partition table
  bool broken_plug = false;           // plug_cfg without a key the engine requires
};

// Surroundings of one burn. A test calls start_device, then make_package, then run, and afterwards
// compares the medium, the device's log and the window's messages with the package. The burn
// reaches the device through two handles: para.dev leads to record_, whose handle leads to net_
// with the address and port.
class net_burn : public engine_package_fixture {
 protected:
  void SetUp() override {
    engine_package_fixture::SetUp();
    para.hWnd = window_.value();
  }
  // Takes down in the reverse order of start_device: the device first, then the outer handle, then
  // the one inside the record. The handles are tested for 0 because a test may run without any
  // device.
  void TearDown() override {
    front_.reset();
    if (para.dev != 0) compat_handle_release(para.dev, BURN_KIND_DEV);
    if (record_.handle != 0) compat_handle_release(record_.handle, BURN_KIND_NET_DEV);
    engine_package_fixture::TearDown();
  }

  // An MMC or SPI-NOR device of the package's capacity, one piece per item.
  void start_device(std::uint8_t type) {
    burndev::net_identity_s identity;
    identity.storage_type = type;
    identity.storage_cap = capacity_sectors;
    // 1 MiB, far more than the 10000 bytes of the largest data item made here.
    identity.fifo_cnt = 1u << 20;
    burndev::storage_config_s storage;
    storage.kind = type == 6 ? burndev::storage_kind_e::nor : burndev::storage_kind_e::mmc;
    start_device(identity, storage);
  }
  // The device on this process's loopback address, and the network record that names it.
  void start_device(burndev::net_identity_s identity, const burndev::storage_config_s &storage) {
    // The identity is taken by value because the address and port are filled in here; whatever the
    // caller put there is overwritten.
    identity.pc_ip = serial_net_test::run_loopback_address();
    identity.pc_request_port = request_port;
    unit_ = std::make_shared<burndev::burn_unit>(burndev::identity_s{});
    unit_->medium().configure(storage);
    // The front end shares the unit with the fixture, so a test can prepare the device's memory
    // and read its storage directly, without a transfer.
    front_ = std::make_unique<burndev::net_front>(unit_, identity);
    // A failed assertion leaves only this function. The handles then stay 0, and a caller that
    // must not go on wraps the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(front_->running());
    std::memset(&net_, 0, sizeof net_);
    std::strcpy(net_.pc_ip, identity.pc_ip.c_str());
    net_.req_port = request_port;
    // The inner handle has to exist first, since record_ must be complete when its own handle is
    // given to the block.
    record_.handle = compat_handle_register(&net_, BURN_KIND_NET_DEV);
    para.dev = compat_handle_register(&record_, BURN_KIND_DEV);
  }

  // Builds the package file for the spec and reads it back into package_bytes_ and info_. item()
  // serves from these, so it may be called only after this function.
  void make_package(const package_s &spec) {
    pkgtool::key_values keys = pkgtool::plug_cfg_required_keys();
    if (spec.broken_plug) keys.erase(keys.begin() + 6);  // pot_para_magic
    if (spec.table_in_memory) keys.insert(keys.end(), {{"net_dram_base", dram_base}, {"net_imbr_offset", imbr_offset}});
    std::vector<pkgtool::item_spec> items = {pkgtool::plug_cfg_item(keys)};
    std::vector<std::uint32_t> sys(40, 0);
    const std::uint32_t group[] = {0,           gpt_len,       prevoke_start, prevoke_step,
                                   spec.copies, tailgon_start, tailgon_align, spec.copies};
    // The eight words of the storage type's group begin at word 10 for SPI-NOR and at word 20
    // otherwise; the remaining words of the 40 stay 0. For type 6 the GPT length 32 lands in
    // sys[11], the prevoke start 64 in sys[12] and the copies in sys[14] and sys[17].
    const int first = spec.type == 6 ? 10 : 20;
    for (int i = 0; i < 8; ++i) sys[first + i] = group[i];
    items.push_back(pkgtool::param_cfg_item({{"OPT", {spec.format, 1, 0, 0, 0, 0, 0, 0}}, {"SYS", sys}}));
    pkgtool::imbr_table table;
    for (const part_s &p : parts) table.parts.push_back({p.name, p.flags, p.start, p.length});
    // The tailgon item carries the partition table, in the form that belongs to the storage type.
    pkgtool::item_spec tailgon;
    ASSERT_TRUE(main_burn_package::make_tailgon(spec.type == 6 ? "imbr_spi_nor" : "imbr_mmc", table, tailgon));
    items.push_back(tailgon);
    items.push_back(pkgtool::data_item("prevoke_item", pattern(3000, 8)));
    items.push_back(pkgtool::data_item("kernel", pattern(spec.kernel_size, 1)));
    items.push_back(pkgtool::data_item("rootfs", pattern(10000, 2)));
    pkgtool::package_spec package;
    package.items = items;
    std::string error;
    ASSERT_TRUE(pkgtool::make_package_file(package, package_path, "", &error)) << error;
    ASSERT_TRUE(pkgtool::read_file(package_path, package_bytes_));
    ASSERT_TRUE(pkgtool::read_package(package_bytes_, info_, &error)) << error;
  }

  bytes item(const std::string &name) { return main_burn_package::package_item(package_bytes_, info_, name); }

  // Clears the window first, so that errors(), progress() and succeeded() speak of this run alone.
  int run() {
    para.mode = 4;
    window_.clear();
    return DorvatPomEntry(&para);
  }

  // Reads area 0 of the storage with the given type number. A failed read is reported but still
  // returns the buffer of zeros, because a function with a result cannot use ASSERT.
  bytes storage(std::uint8_t target, std::uint64_t address, std::size_t length) {
    bytes out(length);
    EXPECT_TRUE(unit_->medium().area(target, 0).read(address, out.data(), out.size()));
    return out;
  }
  std::vector<int> errors() const { return main_burn_package::error_codes(window_); }
  std::vector<int> progress() const { return main_burn_package::progress_steps(window_); }
  bool succeeded() const { return main_burn_package::ended_with_success(window_); }
  int count_log(const std::string &prefix) const {
    int count = 0;
    // Counts entries that begin with the prefix. The prefix needs enough text to be unambiguous:
    // "cmd 3 type 3" leaves out "cmd 33 type 6", while plain "cmd 3" would count both.
    for (const std::string &entry : front_->log()) count += entry.rfind(prefix, 0) == 0;
    return count;
  }

  // The partitions and the boot copies as the package holds them.
  void expect_data_on_storage(std::uint8_t target, std::uint32_t copies) {
    for (const char *name : {"kernel", "rootfs"}) {
      const bytes data = item(name);
      const part_s &part = *std::find_if(std::begin(parts), std::end(parts),
                                         [&](const part_s &p) { return std::string(p.name) == name; });
      // The factor 512ull makes the byte address 64 bits wide; the kernel's sector 2048 becomes
      // byte 1048576. Only the item's own length is compared, not the rest of the partition.
      EXPECT_EQ(storage(target, part.start * 512ull, data.size()), data) << name;
    }
    const bytes prevoke = item("prevoke_item"), tailgon = item("tailgon_item");
    // Prevoke copies lie 256 sectors apart, at 64 and 320, and tailgon copies at 1024 and 1280.
    for (std::uint32_t i = 0; i < copies; ++i) {
      EXPECT_EQ(storage(target, (prevoke_start + i * prevoke_step) * 512ull, prevoke.size()), prevoke)
          << "prevoke " << i;
      EXPECT_EQ(storage(target, (tailgon_start + i * tailgon_align) * 512ull, tailgon.size()), tailgon)
          << "tailgon " << i;
    }
  }

  // The GPT header at LBA 1 of sector_size bytes and its user data entry (slot 0).
  void expect_gpt(std::uint8_t target, std::uint32_t sector_size) {
    // The capacity in the device's own sectors: 524288 at 512 bytes, 65536 at 4096. The partition
    // numbers stay in 512-byte sectors and are converted the same way, so the user entry starts at
    // 8320 or at 1040.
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
    // The entries start at LBA 2, so this offset moves with the sector size: byte 1024 or byte
    // 8192.
    const bytes entry = storage(target, 2ull * sector_size, sizeof user);
    std::memcpy(&user, entry.data(), sizeof user);
    EXPECT_EQ(user.first_lba, (8192u + 128u) * 512ull / sector_size) << "user data after the last partition";
    EXPECT_EQ(user.last_lba, cap - 7) << "the stretched entry ends 6 sectors before the storage's end";
  }

  burn_window_recorder window_;
  std::shared_ptr<burndev::burn_unit> unit_;
  std::unique_ptr<burndev::net_front> front_;
  // Both structures are registered by address in start_device, so they must stay in place until
  // TearDown has released the handles.
  net_dev net_{};
  burn_dev record_{};
  pkgtool::bytes package_bytes_;
  pkgtool::package_info info_;
};

}  // namespace net_burn_fixture
