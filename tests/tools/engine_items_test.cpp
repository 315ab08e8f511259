// The package tool's engine items: the layouts the burn engine reads, checked byte by byte.
#include <engine_items.h>
#include <pkgtool_lib.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using pkgtool::bytes;

uint32_t u32_at(const bytes &data, size_t at) {
  uint32_t value;
  std::memcpy(&value, data.data() + at, 4);
  return value;
}

uint16_t u16_at(const bytes &data, size_t at) { return static_cast<uint16_t>(data[at] | data[at + 1] << 8); }

std::string text_of(const pkgtool::item_spec &item) { return std::string(item.data.begin(), item.data.end()); }

TEST(engine_items, an_imbr_record_carries_magic_flag_entries_and_its_crc) {
  pkgtool::imbr_table table;
  table.parts = {{"boot", 2, 0, 2048}, {"kernel_abcd", pkgtool::imbr_kind(3) | (1u << 9), 2048, 4096, 1}};
  const bytes record = pkgtool::imbr_record(table);
  ASSERT_EQ(record.size(), 512u);
  EXPECT_EQ(std::memcmp(record.data() + 4, "IMBR", 4), 0);
  EXPECT_EQ(record[8], 0);
  EXPECT_EQ(u32_at(record, 0), pkgtool::crc32(record.data() + 4, 508));
  EXPECT_EQ(record[12 + 32], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(record.data() + 12 + 32 + 1), 11), "kernel_abcd");
  EXPECT_EQ(u32_at(record, 12 + 32 + 12), (3u << 2) | (1u << 9));
  EXPECT_EQ(u32_at(record, 12 + 32 + 16), 2048u);
  EXPECT_EQ(u32_at(record, 12 + 32 + 24), 4096u);
  EXPECT_EQ(record[12 + 64], 0) << "the entry after the last is unused";
}

TEST(engine_items, an_extended_record_puts_entries_from_fifteen_at_byte_512) {
  pkgtool::imbr_table table;
  table.extended = true;
  for (uint32_t i = 0; i < 31; ++i) table.parts.push_back({"p" + std::to_string(i), 0, i * 10, 10});
  const bytes record = pkgtool::imbr_record(table);
  ASSERT_EQ(record.size(), 1024u);
  EXPECT_EQ(record[8], 1);
  EXPECT_EQ(u32_at(record, 0), pkgtool::crc32(record.data() + 4, 1020));
  EXPECT_EQ(u32_at(record, 512 + 16), 150u);
  EXPECT_EQ(u32_at(record, 512 + 15 * 32 + 16), 300u);
  table.parts.push_back({"p31", 0, 310, 10});
  EXPECT_THROW(pkgtool::imbr_record(table), std::invalid_argument);
}

TEST(engine_items, a_table_file_holds_four_or_two_copies) {
  pkgtool::imbr_table table;
  table.parts = {{"boot", 2, 0, 1}};
  const bytes record = pkgtool::imbr_record(table);
  const bytes file = pkgtool::imbr_file(table);
  ASSERT_EQ(file.size(), 2048u);
  for (size_t copy = 0; copy < 4; ++copy)
    EXPECT_TRUE(std::equal(record.begin(), record.end(), file.begin() + copy * 512)) << copy;
  table.extended = true;
  EXPECT_EQ(pkgtool::imbr_file(table).size(), 2048u);
}

TEST(engine_items, configuration_items_are_json_with_string_values) {
  EXPECT_EQ(text_of(pkgtool::plug_cfg_item({{"cfg_addr", 0x80000000}, {"pol_xfer_len", 4096}})),
            "{\n  \"map\": {\n    \"cfg_addr\": \"0x80000000\",\n    \"pol_xfer_len\": \"0x1000\"\n  }\n}\n");
  EXPECT_EQ(text_of(pkgtool::param_cfg_item({{"CPU", {1, 2}}, {"SYS", {}}})),
            "{\n  \"CPU\": {\n    \"p0\": \"0x1\",\n    \"p1\": \"0x2\"\n  },\n  \"SYS\": {\n  }\n}\n");
  EXPECT_EQ(text_of(pkgtool::update_cfg_item({{"boot", 1}, {"kernel", 0}})),
            "{\n  \"update\": {\n    \"boot\": \"1\",\n    \"kernel\": \"0\"\n  }\n}\n");
  EXPECT_EQ(pkgtool::plug_cfg_item({}).name, "plug_cfg");
  EXPECT_EQ(pkgtool::param_cfg_item({}).name, "param_cfg");
  EXPECT_EQ(pkgtool::update_cfg_item({}).name, "update_cfg_item");
  const pkgtool::param_section opt = pkgtool::opt_section(0x0C, 2, 2, 1);
  EXPECT_EQ(opt.values, (std::vector<uint32_t>{0, 0, 0x0C, 2, 2, 1, 0, 0}));
}

TEST(engine_items, a_key_item_places_the_key_at_its_sector_with_both_field_pairs) {
  const bytes key(294, 0xAB);
  const pkgtool::item_spec item = pkgtool::prevoke_key_item(key, 2, 294, 2 * 512 + 294);
  EXPECT_EQ(item.name, "prevoke_item");
  ASSERT_EQ(item.data.size(), 2u * 512 + 294);
  EXPECT_EQ(u16_at(item.data, 76), 2);
  EXPECT_EQ(u16_at(item.data, 80), 294);
  EXPECT_EQ(u16_at(item.data, 64), 2);
  EXPECT_EQ(u16_at(item.data, 68), 294);
  EXPECT_TRUE(std::equal(key.begin(), key.end(), item.data.begin() + 1024));
  const pkgtool::item_spec cut = pkgtool::prevoke_key_item(key, 1, 294, 600);
  ASSERT_EQ(cut.data.size(), 600u) << "a key past the item's end is cut";
  EXPECT_EQ(cut.data[599], 0xAB);
}

TEST(engine_items, the_boot_stage_package_is_a_package_inside_an_item) {
  pkgtool::package_spec inner;
  inner.items = {pkgtool::data_item("imbr_mmc", bytes(100, 7))};
  pkgtool::item_spec tailgon;
  std::string error;
  ASSERT_TRUE(pkgtool::tailgon_item(inner, tailgon, &error)) << error;
  EXPECT_EQ(tailgon.name, "tailgon_item");
  pkgtool::package_info info;
  ASSERT_TRUE(pkgtool::read_package(tailgon.data, info, &error)) << error;
  ASSERT_EQ(info.items.size(), 1u);
  bytes out;
  ASSERT_TRUE(pkgtool::extract_item(tailgon.data, info, 0, out, &error)) << error;
  EXPECT_EQ(out, bytes(100, 7));
}

}  // namespace
