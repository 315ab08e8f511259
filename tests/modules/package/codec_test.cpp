// The two item codecs, through their tables: fixed examples, round trips for every count and
// flag set, and the file operations.
#include <rotcodec_if.h>
#include <subcodec_if.h>

#include "module_table.h"
#include "package_files.h"

#include <set>

namespace {

using package_test::module_table;

struct codecs {
  module_table<rotcodec_if> rot{"rotcodec.dll", ROTCODEC_GUID};
  module_table<subcodec_if> sub{"subcodec.dll", SUBCODEC_GUID};
};

TEST(rotcodec, rotates_little_endian_words_by_the_low_byte_of_the_parameter) {
  codecs c;
  ASSERT_TRUE(c.rot.table);
  struct row { uint32_t param; std::vector<uint8_t> in, encoded; };
  const row rows[] = {
      {4, {0x34, 0x12}, {0x41, 0x23}},      // word 0x1234 becomes word 0x2341
      {0x104, {0x34, 0x12}, {0x41, 0x23}},
      {1, {0x01, 0x80, 0xFF, 0x00}, {0x03, 0x00, 0xFE, 0x01}},
      {15, {0x34, 0x12}, {0x1A, 0x09}},
      {16, {0x34, 0x12}, {0x34, 0x12}},
      {0, {0x34, 0x12}, {0x34, 0x12}},
      {4, {0x00, 0x00, 0x34, 0x12, 0x77}, {0x00, 0x00, 0x41, 0x23, 0x77}},  // zero word, odd byte
  };
  for (const row &r : rows) {
    std::vector<uint8_t> data = r.in;
    EXPECT_EQ(c.rot->encode_buffer(data.data(), uint32_t(data.size()), r.param), 0);
    EXPECT_EQ(data, r.encoded) << "param " << r.param;
    EXPECT_EQ(c.rot->decode_buffer(data.data(), uint32_t(data.size()), r.param), 0);
    EXPECT_EQ(data, r.in) << "param " << r.param;
  }
}

TEST(rotcodec, every_count_up_to_16_round_trips_and_larger_counts_clear_words) {
  codecs c;
  ASSERT_TRUE(c.rot.table);
  const pkgtool::bytes plain = package_test::random_bytes(4097, 7);
  for (uint32_t count = 0; count <= 40; ++count) {
    pkgtool::bytes data = plain;
    c.rot->encode_buffer(data.data(), uint32_t(data.size()), count);
    if (count <= 16) {
      c.rot->decode_buffer(data.data(), uint32_t(data.size()), count);
      EXPECT_EQ(data, plain) << count;
    } else {
      // Counts above 16 have no inverse: every word becomes zero, the odd last byte stays.
      EXPECT_EQ(std::set<uint8_t>(data.begin(), data.end() - 1), std::set<uint8_t>{0}) << count;
      EXPECT_EQ(data.back(), plain.back());
    }
  }
}

TEST(subcodec, tables_are_inverse_permutations) {
  for (int bit = 0; bit < 4; ++bit) {
    std::set<uint8_t> values(subcodec_encode_tables[bit], subcodec_encode_tables[bit] + 256);
    EXPECT_EQ(values.size(), 256u);
    for (int x = 0; x < 256; ++x) EXPECT_EQ(subcodec_decode_tables[bit][subcodec_encode_tables[bit][x]], x);
  }
}

TEST(subcodec, flags_select_the_tables_and_decoding_restores_the_data) {
  codecs c;
  ASSERT_TRUE(c.sub.table);
  const pkgtool::bytes plain = package_test::random_bytes(1000, 3);
  for (uint32_t flags : {0x0u, 0x100u, 0xFFFFFF00u}) {
    pkgtool::bytes data = plain;
    c.sub->encode_buffer(data.data(), uint32_t(data.size()), flags);
    EXPECT_EQ(data, plain) << flags;
  }
  for (uint32_t flags = 1; flags <= 0xF; ++flags) {
    pkgtool::bytes data = plain;
    c.sub->encode_buffer(data.data(), uint32_t(data.size()), flags | 0x30);
    EXPECT_NE(data, plain) << flags;
    // Encoding is table 1, 2, 4, 8 in turn.
    uint8_t expected = plain[0];
    for (int bit = 0; bit < 4; ++bit)
      if (flags & (1u << bit)) expected = subcodec_encode_tables[bit][expected];
    EXPECT_EQ(data[0], expected) << flags;
    // Bytes are independent: a piece decodes alone.
    pkgtool::bytes piece(data.begin() + 333, data.begin() + 340);
    c.sub->decode_buffer(piece.data(), uint32_t(piece.size()), flags);
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), plain.begin() + 333)) << flags;
    c.sub->decode_buffer(data.data(), uint32_t(data.size()), flags);
    EXPECT_EQ(data, plain) << flags;
  }
}

template <class Table> void check_file_operations(const Table *codec, uint32_t param) {
  const pkgtool::bytes plain = package_test::random_bytes(10001, param);
  std::string plain_path = package_test::test_file("plain.bin");
  std::string coded_path = package_test::test_file("coded.bin");
  std::string back_path = package_test::test_file("back.bin");
  ASSERT_TRUE(pkgtool::write_file(plain_path, plain));
  EXPECT_EQ(codec->encode_file(plain_path.c_str(), coded_path.c_str(), param), 0);
  pkgtool::bytes coded, whole = plain, back;
  ASSERT_TRUE(pkgtool::read_file(coded_path, coded));
  codec->encode_buffer(whole.data(), uint32_t(whole.size()), param);
  EXPECT_EQ(coded, whole);
  EXPECT_EQ(codec->decode_file(coded_path.c_str(), back_path.c_str(), param), 0);
  ASSERT_TRUE(pkgtool::read_file(back_path, back));
  EXPECT_EQ(back, plain);

  // An empty or missing source fails without creating the target.
  std::string empty_path = package_test::test_file("empty.bin");
  std::string target_path = package_test::test_file("never.bin");
  ASSERT_TRUE(pkgtool::write_file(empty_path, {}));
  EXPECT_NE(codec->encode_file(empty_path.c_str(), target_path.c_str(), param), 0);
  EXPECT_NE(codec->decode_file(package_test::test_file("missing.bin").c_str(), target_path.c_str(), param), 0);
  EXPECT_NE(codec->encode_file(plain_path.c_str(), nullptr, param), 0);
  pkgtool::bytes none;
  EXPECT_FALSE(pkgtool::read_file(target_path, none));
}

TEST(codec_files, file_operations_equal_one_buffer_operation_over_the_whole_file) {
  codecs c;
  ASSERT_TRUE(c.rot.table && c.sub.table);
  check_file_operations(c.rot.table, 9);
  check_file_operations(c.sub.table, 0xB);
}

}  // namespace
