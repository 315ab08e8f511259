// The iMBR image module, given the INI configuration, record list and CRC-32 modules' tables as
// the burn engine gives them.
#include <cfgini_if.h>
#include <crcsum_if.h>
#include <imbrgen_if.h>

#include <compat/compat.h>

#include "module_table.h"
#include "package_files.h"

#include <cstring>

namespace {

using package_test::module_table;
using pkgtool::bytes;

const char inirec_guid[] = "7C220AEF-D77D-459a-BB81-BD683BE3EB06";

struct imbrgen_test : testing::Test {
  module_table<cfgini_if> cfgini{"cfgini.dll", "D9515872-4D80-4bfa-A79B-DE2E88E3F4C2"};
  module_table<struct inirec_if> inirec{"inirec.dll", inirec_guid};
  module_table<crcsum_if> crcsum{"crcsum.dll", CRCSUM_GUID};
  module_table<imbrgen_if> imbr{"imbrgen.dll", IMBRGEN_GUID};
  imbr_handle *handle = nullptr;
  void SetUp() override {
    ASSERT_TRUE(cfgini.table && inirec.table && crcsum.table && imbr.table);
    handle = imbr->mbr_init(cfgini.table, inirec.table, crcsum.table);
    ASSERT_NE(handle, nullptr);
  }
  void TearDown() override { EXPECT_EQ(imbr->mbr_uninit(handle), 0); }
  std::string ini(const std::string &text) {
    std::string path = package_test::test_file("imbr.ini");
    EXPECT_TRUE(pkgtool::write_file(path, bytes(text.begin(), text.end())));
    return path;
  }
  bytes image() {
    std::string path = package_test::test_file("imbr.bin");
    EXPECT_EQ(imbr->mbr_write(handle, path.c_str()), 0);
    bytes out;
    EXPECT_TRUE(pkgtool::read_file(path, out));
    return out;
  }
};

void put32(bytes &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// One sector as the format lays it out, with its CRC.
bytes expected_sector(uint8_t copy, const std::vector<std::array<uint32_t, 5>> &numbers,
                      const std::vector<std::string> &names) {
  bytes sector(512, 0);
  std::memcpy(sector.data() + 4, "iMBR", 4);
  sector[9] = copy;
  sector[10] = uint8_t(numbers.size());
  for (size_t i = 0; i < numbers.size(); ++i) {
    size_t at = 12 + 32 * i;
    for (int f = 0; f < 5; ++f) put32(sector, at + 4 * f, numbers[i][f]);
    std::memcpy(sector.data() + at + 20, names[i].data(), names[i].size());
  }
  put32(sector, 0, pkgtool::crc32(sector.data() + 4, 508));
  return sector;
}

TEST_F(imbrgen_test, two_partitions_give_four_sectors_with_indexes_and_crcs) {
  ASSERT_EQ(imbr->mbr_parse(
                handle, ini("[iMBR]\ncount=2\n"
                            "[partition0]\naddr_hi=0\naddr_lo=0x2000\nlen_hi=0\nlen_lo=0x800\nattr=0x1f\nname=kernel\n"
                            "[partition1]\naddr_hi=1\naddr_lo=2800\nlen_hi=0\nlen_lo=FFFF\nattr=1f\nname=rootfs_12ch\n")
                            .c_str()),
            0);
  bytes out = image();
  ASSERT_EQ(out.size(), 2048u);
  for (uint8_t copy = 0; copy < 4; ++copy) {
    bytes want =
        expected_sector(copy, {{0, 0x2000, 0, 0x800, 31}, {1, 0x2800, 0, 0xFFFF, 31}}, {"kernel", "rootfs_12ch"});
    EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin() + 512 * copy)) << int(copy);
  }
  // An 11-character name keeps its zero as the field's last byte.
  EXPECT_EQ(out[12 + 32 + 20 + 11], 0);
}

TEST_F(imbrgen_test, count_zero_gives_empty_sectors_with_valid_crcs) {
  ASSERT_EQ(imbr->mbr_parse(handle, ini("[iMBR]\ncount=0\n").c_str()), 0);
  bytes out = image();
  ASSERT_EQ(out.size(), 2048u);
  for (uint8_t copy = 0; copy < 4; ++copy) {
    bytes want = expected_sector(copy, {}, {});
    EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin() + 512 * copy));
  }
}

TEST_F(imbrgen_test, a_count_that_differs_from_the_partition_sections_fails_and_keeps_the_partitions) {
  ASSERT_EQ(imbr->mbr_parse(handle, ini("[iMBR]\ncount=1\n[partition0]\naddr_hi=0\naddr_lo=1\nlen_hi=0\nlen_lo=2\n"
                                        "attr=3\nname=a\n")
                                        .c_str()),
            0);
  struct row {
    const char *text;
    const char *log;
  };
  const row rows[] = {
      {"[iMBR]\ncount=3\n[partition0]\nname=a\n[partition1]\nname=b\n", "partition_cnt=2 != 3"},
      {"[iMBR]\ncount=1\n[partition0]\nname=a\n[partition_extra]\nname=b\n", "partition_cnt=2 != 1"},
      {"[iMBR]\ncount=0x1\n[partition0]\nname=a\n", "partition_cnt=1 != 0"},
  };
  for (const row &r : rows) {
    compat_debug_capture(1);
    EXPECT_NE(imbr->mbr_parse(handle, ini(r.text).c_str()), 0) << r.text;
    EXPECT_NE(compat::debug_take().find(r.log), std::string::npos) << r.text;
  }
  bytes out = image();
  bytes want = expected_sector(0, {{0, 1, 0, 2, 3}}, {"a"});
  EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin()));
}

// Hexadecimal values follow the platform's 32-bit conversion: past 32 bits they saturate at
// 0xFFFFFFFF rather than wrapping, and the conversion stops at the first other character.
TEST_F(imbrgen_test, hexadecimal_values_are_read_with_the_platforms_32_bit_rules) {
  struct row {
    const char *text;
    uint32_t value;
  };
  const row rows[] = {
      {"100000000", 0xFFFFFFFFu},
      {"0x100000000", 0xFFFFFFFFu},
      {"123456789abcdef", 0xFFFFFFFFu},
      {"FFFFFFFF", 0xFFFFFFFFu},
      {"0x7fffffff", 0x7FFFFFFFu},
      {"1f", 0x1Fu},
      {"12zz", 0x12u},
      {"zz", 0u},
  };
  for (const row &r : rows) {
    std::string text = std::string("[iMBR]\ncount=1\n[partition0]\naddr_hi=0\naddr_lo=") + r.text +
                       "\nlen_hi=" + r.text + "\nlen_lo=0\nattr=0\nname=p\n";
    ASSERT_EQ(imbr->mbr_parse(handle, ini(text).c_str()), 0) << r.text;
    bytes want = expected_sector(0, {{0, r.value, r.value, 0, 0}}, {"p"});
    bytes out = image();
    EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin())) << r.text;
  }
}

TEST_F(imbrgen_test, limits_of_the_sector_are_refused) {
  std::string sixteen = "[iMBR]\ncount=16\n";
  for (int i = 0; i < 16; ++i)
    sixteen += "[partition" + std::to_string(i) + "]\naddr_hi=0\naddr_lo=0\nlen_hi=0\nlen_lo=0\nattr=0\nname=p\n";
  std::string long_name =
      "[iMBR]\ncount=1\n[partition0]\naddr_hi=0\naddr_lo=0\nlen_hi=0\nlen_lo=0\nattr=0\nname=twelve_chars\n";
  std::string missing_key = "[iMBR]\ncount=1\n[partition0]\naddr_hi=0\nlen_hi=0\nlen_lo=0\nattr=0\nname=a\n";
  for (const std::string &text : {sixteen, long_name, missing_key}) {
    compat_debug_capture(1);
    EXPECT_NE(imbr->mbr_parse(handle, ini(text).c_str()), 0);
    EXPECT_NE(compat::debug_take().find("Err: mbr_parse"), std::string::npos);
  }
  compat_debug_capture(1);
  EXPECT_NE(imbr->mbr_parse(handle, package_test::test_file("absent.ini").c_str()), 0);
  EXPECT_NE(compat::debug_take().find("NOT exist"), std::string::npos);
  EXPECT_NE(imbr->mbr_write(handle, (package_test::test_file("no/such/folder") + "/x.bin").c_str()), 0);
}

}  // namespace
