// The string table module, through its table.
#include <strpool_if.h>

#include <compat/compat.h>

#include "module_table.h"

#include <cstring>
#include <string>

namespace {

struct strpool_test : testing::Test {
  package_test::module_table<strpool_if> strpool{"strpool.dll", STRPOOL_GUID};
  strtab_handle *table = nullptr;
  void SetUp() override {
    ASSERT_NE(strpool.table, nullptr);
    table = strpool->strtab_init(6, 16);
    ASSERT_NE(table, nullptr);
  }
  void TearDown() override {
    if (table) {
      EXPECT_EQ(strpool->strtab_uninit(table), 0);
    }
  }
  int load(const std::string &bytes) {
    return strpool->strtab_set_strbuf(table, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
};

TEST_F(strpool_test, loading_stops_at_the_first_empty_text) {
  ASSERT_EQ(load(std::string("ab\0c\0\0\0\0\0\0\0\0", 12)), 0);
  EXPECT_EQ(strpool->strtab_get_cnt(table), 2u);
  EXPECT_EQ(strpool->strtab_get_offset_byIndex(table, 0), 0u);
  EXPECT_EQ(strpool->strtab_get_offset_byIndex(table, 1), 3u);
  EXPECT_EQ(strpool->strtab_get_len(table), 5u);
  EXPECT_STREQ(strpool->strtab_get_str_byIndex(table, 1), "c");
  EXPECT_STREQ(strpool->strtab_get_str_byOffset(table, 1), "b");
  EXPECT_EQ(strpool->strtab_get_align_size(table), 16u);
}

TEST_F(strpool_test, loading_a_larger_buffer_doubles_the_capacity) {
  std::string forty;
  for (int i = 0; i < 10; ++i) forty += std::string("ab") + char('a' + i) + '\0';
  ASSERT_EQ(forty.size(), 40u);
  ASSERT_EQ(load(forty), 0);
  EXPECT_EQ(strpool->strtab_get_max_len(table), 48u);
  EXPECT_EQ(strpool->strtab_get_cnt(table), 10u);
  EXPECT_EQ(strpool->strtab_get_len(table), 40u);
  EXPECT_STREQ(strpool->strtab_get_str_byIndex(table, 9), "abj");
  EXPECT_EQ(strpool->strtab_get_align_size(table), 48u);
}

TEST_F(strpool_test, a_text_without_its_zero_inside_the_buffer_is_not_part_of_the_table) {
  // Exactly filling a grown capacity: the last text's zero would lie outside the loaded bytes.
  std::string bytes = std::string("name\0", 5) + std::string(43, 'x');
  ASSERT_EQ(load(bytes), 0);
  EXPECT_EQ(strpool->strtab_get_cnt(table), 1u);
  EXPECT_EQ(strpool->strtab_get_len(table), 5u);
  compat_debug_capture(1);
  EXPECT_EQ(strpool->strtab_get_str_byOffset(table, 5), nullptr);
  EXPECT_EQ(strpool->strtab_get_str_byIndex(table, 1), nullptr);
  std::string log = compat::debug_take();
  EXPECT_NE(log.find("strtab_get_str_byOffset"), std::string::npos) << log;
  EXPECT_NE(log.find("i{1} >= handle->str_tab.cnt{1}"), std::string::npos) << log;
}

TEST_F(strpool_test, adding_texts_grows_by_doubling_and_returns_offsets) {
  EXPECT_EQ(strpool->strtab_add_string(table, "abcde"), 0);
  EXPECT_EQ(strpool->strtab_get_len(table), 6u);
  EXPECT_EQ(strpool->strtab_get_max_len(table), 6u);
  EXPECT_EQ(strpool->strtab_add_string(table, "f"), 6);
  EXPECT_EQ(strpool->strtab_get_max_len(table), 12u);
  EXPECT_EQ(strpool->strtab_add_string(table, "f"), 8);
  EXPECT_EQ(strpool->strtab_get_cnt(table), 3u);
  EXPECT_EQ(std::string(strpool->strtab_get_str(table), 10), std::string("abcde\0f\0f\0", 10));
  EXPECT_EQ(strpool->strtab_get_offset_byIndex(table, 2), 8u);
}

TEST_F(strpool_test, empty_or_missing_texts_are_refused_and_change_nothing) {
  ASSERT_EQ(strpool->strtab_add_string(table, "ab"), 0);
  EXPECT_EQ(strpool->strtab_add_string(table, ""), -1);
  EXPECT_EQ(strpool->strtab_add_string(table, nullptr), -1);
  EXPECT_EQ(strpool->strtab_get_cnt(table), 1u);
  EXPECT_EQ(strpool->strtab_get_len(table), 3u);
}

TEST_F(strpool_test, an_index_at_the_count_is_logged_and_gives_offset_0) {
  ASSERT_EQ(strpool->strtab_add_string(table, "ab"), 0);
  ASSERT_EQ(strpool->strtab_add_string(table, "cd"), 3);
  compat_debug_capture(1);
  EXPECT_EQ(strpool->strtab_get_offset_byIndex(table, 2), 0u);
  EXPECT_NE(compat::debug_take().find("strtab_get_offset_byIndex"), std::string::npos);
}

TEST_F(strpool_test, align_size_rounds_the_length_up) {
  EXPECT_EQ(strpool->strtab_get_align_size(table), 0u);
  ASSERT_EQ(strpool->strtab_add_string(table, "abcd"), 0);
  EXPECT_EQ(strpool->strtab_get_align_size(table), 16u);
  EXPECT_EQ(strpool->strtab_get_align(table), 16u);
}

TEST_F(strpool_test, null_handles_are_refused_with_a_log) {
  compat_debug_capture(1);
  EXPECT_EQ(strpool->strtab_get_cnt(nullptr), 0u);
  EXPECT_EQ(strpool->strtab_add_string(nullptr, "a"), -1);
  EXPECT_NE(strpool->strtab_set_strbuf(nullptr, "a", 2), 0);
  EXPECT_NE(strpool->strtab_set_strbuf(table, nullptr, 2), 0);
  EXPECT_NE(strpool->strtab_uninit(nullptr), 0);
  std::string log = compat::debug_take();
  EXPECT_NE(log.find("Err: strtab_get_cnt"), std::string::npos) << log;
  EXPECT_NE(log.find("Err: strtab_uninit"), std::string::npos) << log;
}

TEST(strpool_alignment, an_alignment_of_zero_takes_the_length_as_it_is) {
  package_test::module_table<strpool_if> strpool{"strpool.dll", STRPOOL_GUID};
  strtab_handle *table = strpool->strtab_init(0, 0);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(strpool->strtab_set_strbuf(table, "abc\0de", 7), 0);
  EXPECT_EQ(strpool->strtab_get_cnt(table), 2u);
  EXPECT_EQ(strpool->strtab_get_align_size(table), 7u);
  EXPECT_EQ(strpool->strtab_add_string(table, "xyz"), 7);
  EXPECT_EQ(strpool->strtab_uninit(table), 0);
}

}  // namespace
