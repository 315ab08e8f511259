// The two item codecs, through their tables: known answers written down once (computed apart
// from this code, from the format's description), the substitution tables' promised
// properties, round trips for every count and flag set, and the file operations.
#include <rotcodec_if.h>
#include <subcodec_if.h>

#include "module_table.h"
#include "package_files.h"
#include "random_bytes.h"

#include <set>

namespace {

using package_test::module_table;

// Exercises both codecs through the function tables this struct loads, so a test gets fresh
// modules by declaring one. Fixed vectors pin the encoded bytes, because a round trip alone would
// also accept a wrong transform that happens to undo itself. Random data then covers the range of
// parameters. A shared template finally compares the file operations with the buffer operations,
// which ties the files to the same vectors.
struct codecs {
  module_table<rotcodec_if> rot{"rotcodec.dll", ROTCODEC_GUID};
  module_table<subcodec_if> sub{"subcodec.dll", SUBCODEC_GUID};
};

using bytes = std::vector<uint8_t>;

TEST(rotcodec, known_answers_rotate_little_endian_words_by_the_low_byte_of_the_parameter) {
  codecs c;
  ASSERT_TRUE(c.rot.table);
  // Zero words, words with the top and bottom bits, an all-ones word and an odd last byte.
  const bytes plain = {0x00, 0x00, 0x34, 0x12, 0x01, 0x80, 0xFF, 0xFF, 0x5A, 0xA5, 0x00, 0x01, 0x80, 0x00, 0x77};
  // One parameter and the bytes that the plain data must turn into under it.
  struct row {
    uint32_t param;
    bytes encoded;
  };
  // With parameter 1 the word 0x1234 becomes 0x2468, stored as 68 24, and 0x8001 becomes 0x0003 as
  // the top bit wraps round. A count of 16 is a full turn and changes nothing; 0x104 acts as 4
  // because only the low byte counts; 17 clears every word.
  const row rows[] = {
      {0, {0x00, 0x00, 0x34, 0x12, 0x01, 0x80, 0xFF, 0xFF, 0x5A, 0xA5, 0x00, 0x01, 0x80, 0x00, 0x77}},
      {1, {0x00, 0x00, 0x68, 0x24, 0x03, 0x00, 0xFF, 0xFF, 0xB5, 0x4A, 0x00, 0x02, 0x00, 0x01, 0x77}},
      {4, {0x00, 0x00, 0x41, 0x23, 0x18, 0x00, 0xFF, 0xFF, 0xAA, 0x55, 0x00, 0x10, 0x00, 0x08, 0x77}},
      {8, {0x00, 0x00, 0x12, 0x34, 0x80, 0x01, 0xFF, 0xFF, 0xA5, 0x5A, 0x01, 0x00, 0x00, 0x80, 0x77}},
      {15, {0x00, 0x00, 0x1A, 0x09, 0x00, 0xC0, 0xFF, 0xFF, 0xAD, 0x52, 0x80, 0x00, 0x40, 0x00, 0x77}},
      {16, {0x00, 0x00, 0x34, 0x12, 0x01, 0x80, 0xFF, 0xFF, 0x5A, 0xA5, 0x00, 0x01, 0x80, 0x00, 0x77}},
      {0x104, {0x00, 0x00, 0x41, 0x23, 0x18, 0x00, 0xFF, 0xFF, 0xAA, 0x55, 0x00, 0x10, 0x00, 0x08, 0x77}},
      {17, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x77}},
  };
  for (const row &r : rows) {
    bytes data = plain;
    EXPECT_EQ(c.rot->encode_buffer(data.data(), uint32_t(data.size()), r.param), 0);
    EXPECT_EQ(data, r.encoded) << "param " << r.param;
    data = r.encoded;
    EXPECT_EQ(c.rot->decode_buffer(data.data(), uint32_t(data.size()), r.param), 0);
    // The cleared words of parameter 17 cannot be recovered, so only the return value of decoding
    // is checked for it.
    if (r.param != 17) {
      EXPECT_EQ(data, plain) << "param " << r.param;
    }
  }
  // The same words repeated over many blocks, starting at an odd address, with the odd last byte.
  for (const row &r : rows) {
    // The leading 0xEE moves the data to an odd address. It stays in the comparison, so a write
    // before the start of the range would show.
    bytes long_plain(1, 0xEE), long_encoded(1, 0xEE);
    for (int copy = 0; copy < 41; ++copy) {
      // The odd last byte is left out of each copy; otherwise the words of the next copy would be
      // split across different byte pairs. 41 copies of 14 bytes give 574, and the single 0x77
      // added afterwards makes 575.
      long_plain.insert(long_plain.end(), plain.begin(), plain.end() - 1);
      long_encoded.insert(long_encoded.end(), r.encoded.begin(), r.encoded.end() - 1);
    }
    long_plain.push_back(0x77);
    long_encoded.push_back(0x77);
    bytes data = long_plain;
    c.rot->encode_buffer(data.data() + 1, uint32_t(data.size() - 1), r.param);
    EXPECT_EQ(data, long_encoded) << "param " << r.param;
    if (r.param == 17) continue;
    c.rot->decode_buffer(data.data() + 1, uint32_t(data.size() - 1), r.param);
    EXPECT_EQ(data, long_plain) << "param " << r.param;
  }
}

TEST(rotcodec, every_count_up_to_16_round_trips_and_larger_counts_clear_words) {
  codecs c;
  ASSERT_TRUE(c.rot.table);
  // An odd length gives 2048 words and one byte over, so each count also passes through the
  // handling of the last byte.
  const pkgtool::bytes plain = test_support::random_bytes(4097, 7);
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

TEST(subcodec, tables_are_permutations_without_fixed_points_and_decode_tables_their_inverses) {
  for (int bit = 0; bit < 4; ++bit) {
    SCOPED_TRACE(1 << bit);
    // The 256 entries are a permutation exactly when they hold 256 different values, which the
    // size of the set shows.
    std::set<uint8_t> values(subcodec_encode_tables[bit], subcodec_encode_tables[bit] + 256);
    EXPECT_EQ(values.size(), 256u);
    for (int x = 0; x < 256; ++x) {
      EXPECT_NE(subcodec_encode_tables[bit][x], x) << x;
      // Looking up an encoded value in the decode table with the same index must lead back to the
      // start; the index stands for the flag 1 << bit.
      EXPECT_EQ(subcodec_decode_tables[bit][subcodec_encode_tables[bit][x]], x) << x;
    }
  }
}

TEST(subcodec, known_answers_of_each_table_and_of_combined_flags) {
  codecs c;
  ASSERT_TRUE(c.sub.table);
  // Every byte value through one table at a time: the CRC-32 of the result pins all 256 entries.
  struct table_row {
    uint32_t flag;
    uint32_t encode_crc, decode_crc;
  };
  const table_row tables[] = {
      {1, 0x6BB5CB0Bu, 0x9F7D0E16u},
      {2, 0x1DDD1C1Du, 0xBD6B0EBEu},
      {4, 0xFF390D6Du, 0x307D3BEAu},
      {8, 0x96B120CBu, 0xB0C5FF44u},
  };
  bytes all(256);
  // With the input 0 to 255 in order, the output is the table itself, so its checksum changes if
  // any entry does.
  for (int i = 0; i < 256; ++i) all[i] = uint8_t(i);
  for (const table_row &t : tables) {
    bytes data = all;
    c.sub->encode_buffer(data.data(), 256, t.flag);
    EXPECT_EQ(pkgtool::crc32(data.data(), data.size()), t.encode_crc) << "encode table " << t.flag;
    data = all;
    c.sub->decode_buffer(data.data(), 256, t.flag);
    EXPECT_EQ(pkgtool::crc32(data.data(), data.size()), t.decode_crc) << "decode table " << t.flag;
  }
  // "Tarnwick package" encoded: tables 1, 2, 4, 8 in turn; decoding runs them backwards.
  const bytes plain = {0x54, 0x61, 0x72, 0x6E, 0x77, 0x69, 0x63, 0x6B, 0x20, 0x70, 0x61, 0x63, 0x6B, 0x61, 0x67, 0x65};
  struct row {
    uint32_t flags;
    bytes encoded;
  };
  // Flags 0x5 run table 1 and then table 4: 0x61 becomes 0x10 and that becomes 0xE7. Table 4 alone
  // gives 0xCD, so the row fails if the first step is skipped. Only the low four bits select
  // tables, hence 0x100 changes nothing and 0x10F equals 0xF.
  const row rows[] = {
      {0x0, plain},
      {0x100, plain},
      {0x1, {0x3D, 0x10, 0x7E, 0x0D, 0x12, 0xDB, 0xD7, 0xA1, 0x64, 0x1A, 0x10, 0xD7, 0xA1, 0x10, 0x6C, 0xF7}},
      {0x2, {0x5A, 0x66, 0x37, 0x11, 0x60, 0x0E, 0x0D, 0xEE, 0xB8, 0xFA, 0x66, 0x0D, 0xEE, 0x66, 0xB9, 0xBD}},
      {0x4, {0xD4, 0xCD, 0x28, 0x66, 0xE5, 0x88, 0x83, 0xD0, 0xC7, 0x30, 0xCD, 0x83, 0xD0, 0xCD, 0x48, 0x82}},
      {0x8, {0xE3, 0x9A, 0x06, 0xB4, 0x75, 0x81, 0x4E, 0xD5, 0xFD, 0xE0, 0x9A, 0x4E, 0xD5, 0x9A, 0xEF, 0xAD}},
      {0x5, {0x51, 0xE7, 0x9F, 0x11, 0xB2, 0x67, 0x6A, 0x22, 0xC0, 0x1D, 0xE7, 0x6A, 0x22, 0xE7, 0x84, 0x34}},
      {0xF, {0x7C, 0x7D, 0xC2, 0x1A, 0x91, 0x01, 0x9B, 0x9C, 0xE0, 0xEB, 0x7D, 0x9B, 0x9C, 0x7D, 0x88, 0xFD}},
      {0x10F, {0x7C, 0x7D, 0xC2, 0x1A, 0x91, 0x01, 0x9B, 0x9C, 0xE0, 0xEB, 0x7D, 0x9B, 0x9C, 0x7D, 0x88, 0xFD}},
  };
  for (const row &r : rows) {
    bytes data = plain;
    EXPECT_EQ(c.sub->encode_buffer(data.data(), uint32_t(data.size()), r.flags), 0);
    EXPECT_EQ(data, r.encoded) << "flags " << r.flags;
    data = r.encoded;
    EXPECT_EQ(c.sub->decode_buffer(data.data(), uint32_t(data.size()), r.flags), 0);
    EXPECT_EQ(data, plain) << "flags " << r.flags;
  }
}

TEST(subcodec, every_flag_set_round_trips_and_bytes_decode_alone) {
  codecs c;
  ASSERT_TRUE(c.sub.table);
  const pkgtool::bytes plain = test_support::random_bytes(1000, 3);
  for (uint32_t flags = 1; flags <= 0xF; ++flags) {
    pkgtool::bytes data = plain;
    // The extra bits 0x30 are given to the encoder but not to the decoder, so the round trip works
    // only if both ignore them.
    c.sub->encode_buffer(data.data(), uint32_t(data.size()), flags | 0x30);
    // Bytes are independent: a piece decodes alone.
    pkgtool::bytes piece(data.begin() + 333, data.begin() + 340);
    // Seven bytes taken from offset 333 have no alignment to lean on; they decode only if the
    // result does not depend on position.
    c.sub->decode_buffer(piece.data(), uint32_t(piece.size()), flags);
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), plain.begin() + 333)) << flags;
    c.sub->decode_buffer(data.data(), uint32_t(data.size()), flags);
    EXPECT_EQ(data, plain) << flags;
  }
}

// Works for either table type, since both offer the same four operations. A fatal ASSERT in here
// ends just this helper, so the caller goes on to the next codec.
template <class Table>
void check_file_operations(const Table *codec, uint32_t param) {
  // The odd length leaves a last byte that rotation must keep. A file operation that worked in
  // odd-sized pieces would also leave bytes unrotated in the middle and differ from the single
  // buffer call.
  const pkgtool::bytes plain = test_support::random_bytes(10001, param);
  std::string plain_path = package_test::test_file("plain.bin");
  std::string coded_path = package_test::test_file("coded.bin");
  std::string back_path = package_test::test_file("back.bin");
  ASSERT_TRUE(pkgtool::write_file(plain_path, plain));
  EXPECT_EQ(codec->encode_file(plain_path.c_str(), coded_path.c_str(), param), 0);
  pkgtool::bytes coded, whole = plain, back;
  ASSERT_TRUE(pkgtool::read_file(coded_path, coded));
  // The buffer result is the reference for the file on disk, so the check does not rely on
  // encode_file and decode_file undoing each other.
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
  // Both failing calls that name a target share this path, so one unsuccessful read shows that
  // neither created it.
  EXPECT_FALSE(pkgtool::read_file(target_path, none));
}

TEST(codec_files, file_operations_equal_one_buffer_operation_over_the_whole_file) {
  codecs c;
  ASSERT_TRUE(c.rot.table && c.sub.table);
  // Rotation by 9 moves bits across the byte boundary of a word, and 0xB combines tables 1, 2 and
  // 8.
  check_file_operations(c.rot.table, 9);
  check_file_operations(c.sub.table, 0xB);
}

}  // namespace
