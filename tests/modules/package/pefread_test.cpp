// The PEF container reader, through its table, on containers whose bytes the tests lay out.
#include <pefread_if.h>

#include <compat/compat.h>

#include "module_table.h"
#include "package_files.h"

#include <cstring>

namespace {

using pkgtool::bytes;

void put32(bytes &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Header "PEFCONTAINER" + count, entries {name, id, 8 opaque bytes, offset}, then the data.
bytes container(uint32_t count_field) {
  bytes b(16 + 2 * 32 + 16, 0);
  std::memcpy(b.data(), "PEFCONTAINER", 12);
  put32(b, 12, count_field);
  const char *names[] = {"boot", "app"};
  for (int i = 0; i < 2; ++i) {
    size_t e = 16 + 32 * i;
    std::memcpy(b.data() + e, names[i], std::strlen(names[i]));
    put32(b, e + 16, i + 1);
    std::memset(b.data() + e + 20, 0xEE, 8);
    put32(b, e + 28, 80 + 8 * i);
  }
  std::memcpy(b.data() + 80, "BOOTDATAAPPDATA!", 16);
  return b;
}

struct pefread_test : testing::Test {
  package_test::module_table<pefread_if> pef{"pefload.dll", PEFREAD_GUID};
  void SetUp() override { ASSERT_NE(pef.table, nullptr); }
  pef_handle *open(const bytes &content) {
    std::string path = package_test::test_file("test.pef");
    EXPECT_TRUE(pkgtool::write_file(path, content));
    return pef->PEFile_Open(path.c_str());
  }
};

TEST_F(pefread_test, lookups_by_name_id_and_index_agree) {
  pef_handle *handle = open(container(2));
  ASSERT_NE(handle, nullptr);
  const pef_section *by_name = pef->PEFile_FindSectionByName(handle, "app");
  ASSERT_NE(by_name, nullptr);
  EXPECT_EQ(pef->PEFile_FindSectionById(handle, 2), by_name);
  EXPECT_EQ(pef->PEFile_GetSection(handle, 1), by_name);
  EXPECT_EQ(pef->PEFile_GetSection(handle, 2), nullptr);
  EXPECT_EQ(pef->PEFile_FindSectionByName(handle, "APP"), nullptr);
  EXPECT_EQ(pef->PEFile_FindSectionByName(handle, "ap"), nullptr);
  EXPECT_EQ(pef->PEFile_FindSectionById(handle, 3), nullptr);
  EXPECT_EQ(pef->PEFile_FindSectionById(handle, 1), pef->PEFile_GetSection(handle, 0));
  EXPECT_EQ(by_name->id, 2u);
  EXPECT_EQ(by_name->data_offset, 88u);

  char data[9] = {};
  EXPECT_EQ(pef->PEFile_ReadSection(handle, by_name, data, 8), 0);
  EXPECT_STREQ(data, "APPDATA!");
  EXPECT_EQ(pef->PEFile_Read(handle, 80, data, 8), 0);
  EXPECT_STREQ(data, "BOOTDATA");

  uint8_t header[16];
  EXPECT_EQ(pef->PEFile_GetHeader(handle, header), 0);
  EXPECT_EQ(std::memcmp(header, "PEFCONTAINER", 12), 0);
  EXPECT_EQ(header[12], 2);
  EXPECT_EQ(pef->PEFile_Close(handle), 0);
}

TEST_F(pefread_test, an_empty_file_fails_with_the_length_message) {
  compat_debug_capture(1);
  EXPECT_EQ(open({}), nullptr);
  EXPECT_NE(compat::debug_take().find("Err: get file length is 0"), std::string::npos);
  EXPECT_EQ(pef->PEFile_Open(package_test::test_file("missing.pef").c_str()), nullptr);
}

TEST_F(pefread_test, a_section_table_beyond_the_file_is_refused) {
  for (uint32_t count : {3u, 0x08000000u, 0xFFFFFFFFu}) {
    compat_debug_capture(1);
    EXPECT_EQ(open(container(count)), nullptr) << count;
    EXPECT_NE(compat::debug_take().find("section table outside file"), std::string::npos);
  }
  EXPECT_EQ(open(bytes(15, 0)), nullptr);
  pef_handle *handle = open(bytes(16, 0));
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(pef->PEFile_GetSection(handle, 0), nullptr);
  pef->PEFile_Close(handle);
}

TEST_F(pefread_test, reads_beyond_the_file_or_of_foreign_entries_are_refused) {
  bytes content = container(2);
  put32(content, 16 + 28, 0xFFFFFFF8u);  // boot's data offset far outside
  pef_handle *handle = open(content);
  ASSERT_NE(handle, nullptr);
  char data[32];
  compat_debug_capture(1);
  EXPECT_NE(pef->PEFile_ReadSection(handle, pef->PEFile_GetSection(handle, 0), data, 16), 0);
  EXPECT_NE(pef->PEFile_ReadSection(handle, pef->PEFile_GetSection(handle, 1), data, 9), 0);
  EXPECT_EQ(pef->PEFile_ReadSection(handle, pef->PEFile_GetSection(handle, 1), data, 8), 0);
  EXPECT_NE(pef->PEFile_Read(handle, 90, data, 7), 0);
  EXPECT_EQ(pef->PEFile_Read(handle, 90, data, 6), 0);
  EXPECT_NE(pef->PEFile_Read(handle, 0xFFFFFFFFu, data, 2), 0);
  pef_section foreign{};
  EXPECT_NE(pef->PEFile_ReadSection(handle, &foreign, data, 1), 0);
  EXPECT_NE(compat::debug_take().find("PEFile_Read"), std::string::npos);
  pef->PEFile_Close(handle);
}

}  // namespace
