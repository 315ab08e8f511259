// The simulated device's storage: MMC and SPI-NOR as byte arrays of their capacity, SPI-NAND as
// pages with spare bytes, an NFTL area of its own and page units; erases and the format program
// leave erased bytes; the scan, format and capacity programs report the storage as configured.
#include "burndev/burn_device.h"
#include "burndev/burn_storage.h"
#include "burndev/burn_store.h"
#include "burndev/storage_programs.h"

#include <address_space.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;
using burndev::storage_config_s;
using burndev::storage_kind_e;
using burndev::storage_model;

// The step of 7 makes the pattern run through all 256 byte values before it repeats, so shifted
// data is noticed. Two different seeds differ at every offset, which lets tests tell two areas
// apart.
bytes filled(size_t n, std::uint8_t seed) {
  bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
  return out;
}

// Gives 512 raw pages of 2048 bytes, each with 64 spare bytes, and an NFTL area half that size.
// The two capacities differ so that a report of the wrong one shows.
storage_config_s nand_config() {
  storage_config_s c;
  c.kind = storage_kind_e::spi_nand;
  c.capacity = 1 << 20;
  c.page_size = 2048;
  c.oob_size = 64;
  c.nftl_capacity = 512 << 10;
  c.spnd_ver = 1;
  return c;
}

// The device's memory is 4 GiB: a program may clear any block of it (its .bss), and what is
// cleared where nothing was written costs nothing, while what was written reads back as written.
TEST(burndev_store, blank_bytes_where_nothing_was_written_take_no_memory_and_every_byte_reads_back) {
  burndev::byte_store memory(1ull << 32, 0x00);
  const bytes zeros(64 << 10, 0x00);
  // Taken after the store and the zero block exist, so the difference measured below is the growth
  // caused by the writes.
  const std::uint64_t peak = test_support::peak_address_space_kib();
  // Makes 1024 writes of 64 KiB each, 64 MiB in all; the limit of 8 MiB below leaves room for
  // bookkeeping but not for stored zeros.
  for (std::uint64_t at = 0; at < (64u << 20); at += zeros.size())
    ASSERT_TRUE(memory.write(0x84000000u + at, zeros.data(), zeros.size()));
  EXPECT_LT(test_support::peak_address_space_kib() - peak, 8u * 1024) << "64 MiB of zeros made pages";

  const bytes data = filled(100, 1);
  ASSERT_TRUE(memory.write(0x84000000u + 70000, data.data(), data.size()));
  bytes back(300, 0xEE);
  // Starts 100 bytes before the data and ends 100 after it, to catch a write that spills over
  // either edge. The buffer begins as 0xEE, so bytes that the read fails to fill show up too.
  ASSERT_TRUE(memory.read(0x84000000u + 69900, back.data(), back.size()));
  EXPECT_EQ(bytes(back.begin(), back.begin() + 100), bytes(100, 0x00));
  EXPECT_EQ(bytes(back.begin() + 100, back.begin() + 200), data);
  EXPECT_EQ(bytes(back.begin() + 200, back.end()), bytes(100, 0x00));
  // Blank bytes over written ones clear them.
  ASSERT_TRUE(memory.write(0x84000000u + 70000, zeros.data(), 50));
  ASSERT_TRUE(memory.read(0x84000000u + 70000, back.data(), 100));
  EXPECT_EQ(bytes(back.begin(), back.begin() + 50), bytes(50, 0x00));
  EXPECT_EQ(bytes(back.begin() + 50, back.begin() + 100), bytes(data.begin() + 50, data.end()));

  // Storage reads 0xFF where nothing was written: zeros written there are data.
  burndev::byte_store storage(1 << 20, 0xFF);
  ASSERT_TRUE(storage.write(4096, zeros.data(), 16));
  ASSERT_TRUE(storage.read(4090, back.data(), 32));
  EXPECT_EQ(bytes(back.begin(), back.begin() + 32), [] {
    bytes b(32, 0xFF);
    // The read starts at 4090 and the zeros at 4096, so they cover offsets 6 to 21 of the buffer.
    std::fill(b.begin() + 6, b.begin() + 22, 0x00);
    return b;
  }());
}

TEST(burndev_storage, mmc_and_nor_are_byte_arrays_of_their_capacity_that_read_erased_as_0xff) {
  for (storage_kind_e kind : {storage_kind_e::mmc, storage_kind_e::nor}) {
    storage_config_s c;
    c.kind = kind;
    c.capacity = 64 << 10;
    storage_model m(c);
    const std::uint8_t target = burndev::storage_type_of(kind);
    const bytes data = filled(1000, 3);
    ASSERT_TRUE(m.write(target, 1, 4096, data.data(), data.size()));
    bytes back(1000);
    ASSERT_TRUE(m.read(target, 0, 4096, back.data(), back.size()));
    EXPECT_EQ(back, data) << "the mode does not matter outside SPI-NAND";
    // The write starts 10 bytes before the end, so 990 of its 1000 bytes have no place and it must
    // report failure.
    EXPECT_FALSE(m.write(target, 0, (64 << 10) - 10, data.data(), data.size())) << "past the capacity";
    // Erases the first 512 of the 1000 bytes written, so the rest shows that an erase stays within
    // its length.
    ASSERT_TRUE(m.erase(target, 0, 4096, 512));
    ASSERT_TRUE(m.read(target, 0, 4096, back.data(), back.size()));
    EXPECT_EQ(bytes(back.begin(), back.begin() + 512), bytes(512, 0xFF));
    EXPECT_EQ(bytes(back.begin() + 512, back.end()), bytes(data.begin() + 512, data.end()));
  }
}

TEST(burndev_storage, spi_nand_keeps_raw_pages_the_nftl_area_and_spare_bytes_apart) {
  storage_model m(nand_config());
  const bytes raw = filled(2048, 1), logical = filled(2048, 2);
  // Both writes use the same address, 0x800, and differ in mode: 1 reaches the raw pages and 2 the
  // NFTL area. If the areas shared storage, the second write would replace the first.
  ASSERT_TRUE(m.write(7, 1, 0x800, raw.data(), raw.size()));
  ASSERT_TRUE(m.write(7, 2, 0x800, logical.data(), logical.size()));
  bytes back(2048);
  // Written with mode 1 and read with mode 0: both name the raw pages.
  ASSERT_TRUE(m.read(7, 0, 0x800, back.data(), back.size()));
  EXPECT_EQ(back, raw);
  ASSERT_TRUE(m.read(7, 2, 0x800, back.data(), back.size()));
  EXPECT_EQ(back, logical);
  std::uint32_t raw_sum = 0, nftl_sum = 0;
  ASSERT_TRUE(m.word_sum(7, 1, 0x800, 2048, raw_sum));
  ASSERT_TRUE(m.word_sum(7, 2, 0x800, 2048, nftl_sum));
  EXPECT_NE(raw_sum, nftl_sum) << "the check code follows the area the mode names";
}

TEST(burndev_storage, spi_nand_page_units_carry_data_and_spare_and_an_erase_clears_both) {
  storage_model m(nand_config());
  // In mode 6 addresses count spare bytes as well, so unit 1 starts at 2112 while the same page
  // starts at 2048 in the raw modes.
  const std::uint32_t unit = 2048 + 64;
  bytes two = filled(2 * unit, 9);
  ASSERT_TRUE(m.write(7, 6, unit, two.data(), two.size())) << "units 1 and 2";
  EXPECT_FALSE(m.write(7, 6, 100, two.data(), unit)) << "a unit address must be whole units";
  bytes page(2048);
  ASSERT_TRUE(m.read(7, 0, 2048, page.data(), page.size()));
  EXPECT_EQ(page, bytes(two.begin(), two.begin() + 2048)) << "unit 1's data is page 1";
  bytes back(2 * unit);
  ASSERT_TRUE(m.read(7, 6, unit, back.data(), back.size()));
  EXPECT_EQ(back, two);
  // A padded last unit: 2112 bytes rounded up to 2560 carry one page and its spare bytes.
  bytes padded = filled(2560, 4);
  ASSERT_TRUE(m.write(7, 6, 0, padded.data(), padded.size()));
  ASSERT_TRUE(m.read(7, 6, 0, back.data(), unit));
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + unit, padded.begin()));
  // The erase names page 1 by its raw address, 2048, and the check reads it as unit 1 at 2112,
  // which brings the spare bytes into view.
  ASSERT_TRUE(m.erase(7, 1, 2048, 2048));
  ASSERT_TRUE(m.read(7, 6, unit, back.data(), unit));
  EXPECT_EQ(bytes(back.begin(), back.begin() + unit), bytes(unit, 0xFF)) << "an erased page reads 0xFF, spare too";
}

TEST(burndev_storage, the_format_program_erases_everything_and_the_programs_report_the_storage) {
  auto unit = std::make_shared<burndev::burn_unit>(burndev::identity_s{});
  unit->medium().configure(nand_config());
  const bytes data = filled(4096, 5);
  ASSERT_TRUE(unit->medium().write(7, 1, 0, data.data(), data.size()));
  // Both areas are filled beforehand, so the checks after the format show that it reached the NFTL
  // area as well as the raw pages.
  ASSERT_TRUE(unit->medium().write(7, 2, 0, data.data(), data.size()));

  // Expected reports: scan and format give the raw capacity as 2048 sectors of 512 bytes, and
  // spnd_cap gives the NFTL area as 256 sectors of 2048.
  struct case_s {
    burndev::storage_program_s::action_e action;
    std::uint32_t capacity, sector;
  } cases[] = {{burndev::storage_program_s::action_e::scan, (1u << 20) / 512, 512},
               {burndev::storage_program_s::action_e::spnd_cap, (512u << 10) / 2048, 2048},
               {burndev::storage_program_s::action_e::format, (1u << 20) / 512, 512}};
  std::uint32_t program_at = 0x80100000;
  for (const case_s &c : cases) {
    burndev::storage_program_s program{c.action, 0x80002000, 0x504F5446};
    std::string text = burndev::storage_program_text(program);
    burndev::storage_program_s parsed;
    ASSERT_TRUE(burndev::parse_storage_program(text, parsed)) << text;
    EXPECT_EQ(parsed.action, c.action);
    // The size is one more than the text's, so the closing zero of c_str() goes into memory with
    // it.
    unit->memory().write(program_at, reinterpret_cast<const std::uint8_t *>(text.c_str()), text.size() + 1);
    unit->run(program_at, 0);
    unit->settle();
    bytes flag(32);
    ASSERT_TRUE(unit->memory().read(0x80002000, flag.data(), flag.size()));
    auto u32 = [&](size_t at) {
      // The top byte is cast before its shift because a byte is promoted to int, where shifting a
      // value of 0x80 or more by 24 would run into the sign bit.
      return flag[at] | flag[at + 1] << 8 | flag[at + 2] << 16 | std::uint32_t(flag[at + 3]) << 24;
    };
    EXPECT_EQ(u32(0), 0x504F5446u);
    EXPECT_EQ(flag[4], 1);
    EXPECT_EQ(flag[6], 1);
    EXPECT_EQ(u32(8), 7u);
    EXPECT_EQ(u32(12), c.capacity);
    EXPECT_EQ(u32(24), c.sector);
    EXPECT_EQ(flag[28], 1) << "the SPI-NAND parameter version";
    // The next program gets an address of its own, so its tag is not written over the previous
    // one.
    program_at += 0x1000;
  }
  // Of the three programs run, one formats; scan and spnd_cap must not add to the count.
  EXPECT_EQ(unit->medium().formats(), 1u);
  bytes back(4096);
  ASSERT_TRUE(unit->medium().read(7, 1, 0, back.data(), back.size()));
  EXPECT_EQ(back, bytes(4096, 0xFF));
  ASSERT_TRUE(unit->medium().read(7, 2, 0, back.data(), back.size()));
  EXPECT_EQ(back, bytes(4096, 0xFF));
}

TEST(burndev_storage, storage_program_tags_the_device_does_not_understand_are_refused) {
  burndev::storage_program_s p;
  // Each text has one flaw: a missing field, an unknown action, a value that is not a number, a
  // tag of the other family, or a stray word at the end.
  for (const char *text :
       {"VELKSIM storage scan at=1", "VELKSIM storage scan magic=1", "VELKSIM storage fly at=1 magic=2",
        "VELKSIM storage scan at=x magic=2", "VELKSIM set_flag at=1 data=00", "VELKSIM storage scan at=1 magic=2 x"})
    EXPECT_FALSE(burndev::parse_storage_program(text, p)) << text;
  // A well-formed tag passes through the same parser, so the refusals above cannot come from a
  // parser that refuses everything.
  EXPECT_TRUE(burndev::parse_storage_program("VELKSIM storage format at=0x80002000 magic=0x10", p));
  EXPECT_EQ(p.at, 0x80002000u);
  storage_kind_e kind;
  EXPECT_FALSE(burndev::storage_kind_of("emmc", kind));
}

}  // namespace
