// The PC boot sector module, through its table.
#include <mbrgen_if.h>

#include <compat/compat.h>

#include "module_table.h"

#include <algorithm>
#include <vector>

namespace {

struct mbrgen_test : testing::Test {
  package_test::module_table<mbrgen_if> mbr{"mbrgen.dll", MBRGEN_GUID};
  void SetUp() override { ASSERT_NE(mbr.table, nullptr); }
};

bool all_zero(const uint8_t *from, const uint8_t *to) {
  return std::all_of(from, to, [](uint8_t b) { return b == 0; });
}

TEST_F(mbrgen_test, default_sector_has_boot_code_signature_and_empty_entries) {
  mbr_sector *sector = mbr->mbrif_alloc();
  ASSERT_NE(sector, nullptr);
  EXPECT_TRUE(all_zero(sector, sector + 512));
  EXPECT_EQ(mbr->mbrif_set_default(sector), 0);
  EXPECT_EQ(sector[510], 0x55);
  EXPECT_EQ(sector[511], 0xAA);
  EXPECT_TRUE(all_zero(sector + 446, sector + 510));
  // The boot code starts with cli and its copy loop and fits before the partition table.
  EXPECT_EQ(sector[0], 0xFA);
  EXPECT_FALSE(all_zero(sector, sector + 446));
  EXPECT_EQ(mbr->mbrif_get_sector(sector), sector);
  EXPECT_EQ(mbr->mbrif_free(sector), 0);
}

TEST_F(mbrgen_test, entries_are_16_byte_blocks_at_446_and_index_4_is_refused) {
  mbr_sector *sector = mbr->mbrif_alloc();
  mbr->mbrif_set_default(sector);
  std::vector<uint8_t> before(sector, sector + 512);
  uint8_t entry[16];
  for (int i = 0; i < 16; ++i) entry[i] = uint8_t(0x80 + i);
  for (uint32_t index = 0; index < 4; ++index) {
    EXPECT_EQ(mbr->mbrif_get_entry(sector, index), sector + 446 + 16 * index);
  }
  EXPECT_EQ(mbr->mbrif_set_entry(sector, 3, entry), 0);
  EXPECT_TRUE(std::equal(entry, entry + 16, sector + 494));
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 494, sector));
  EXPECT_EQ(sector[510], 0x55);
  std::vector<uint8_t> after(sector, sector + 512);
  compat_debug_capture(1);
  EXPECT_NE(mbr->mbrif_set_entry(sector, 4, entry), 0);
  EXPECT_EQ(mbr->mbrif_get_entry(sector, 4), nullptr);
  EXPECT_NE(compat::debug_take().find("index(4) >= 4"), std::string::npos);
  EXPECT_TRUE(std::equal(after.begin(), after.end(), sector));
  mbr->mbrif_free(sector);
}

TEST_F(mbrgen_test, a_copy_is_independent_of_its_source) {
  mbr_sector *source = mbr->mbrif_alloc();
  mbr_sector *copy = mbr->mbrif_alloc();
  mbr->mbrif_set_default(source);
  EXPECT_EQ(mbr->mbrif_copy(copy, source), 0);
  EXPECT_TRUE(std::equal(source, source + 512, copy));
  const uint8_t entry[16] = {0x80, 1, 2, 3, 0x0C, 5, 6, 7, 8, 0, 0, 0, 0x10, 0, 0, 0};
  mbr->mbrif_set_entry(copy, 0, entry);
  EXPECT_TRUE(all_zero(source + 446, source + 462));
  EXPECT_NE(mbr->mbrif_copy(nullptr, source), 0);
  EXPECT_NE(mbr->mbrif_copy(copy, nullptr), 0);
  EXPECT_NE(mbr->mbrif_set_default(nullptr), 0);
  EXPECT_NE(mbr->mbrif_free(nullptr), 0);
  mbr->mbrif_free(source);
  mbr->mbrif_free(copy);
}

}  // namespace
