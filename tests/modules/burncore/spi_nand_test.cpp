// SPI-NAND chip data: chip library records made here and chosen by the device's ids, the working
// record and its ECC layout, bit flips of a page read back, check words, the translation-layer
// start and raw reserved length, the chip's configuration file, and what reaches a scripted
// device (chip words, NFTL parameters, NFTL start).
#include "cbw_fake_device.h"
#include "engine_package_fixture.h"

#include "burn_usb.h"
#include "data_items.h"
#include "param_cfg.h"
#include "pkg_access.h"
#include "spnd_chip.h"
#include "spnd_nftl.h"
#include "spnd_param_block.h"

#include <compat/compat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using burn_test::bytes;
using burn_test::csw;
using burn_test::le32;

// Empties the captured debug text into a string. The tests call it once before the action they
// check, to drop earlier lines, and once after it. The buffer holds 64 KiB, and the length is
// capped at one byte less, so a longer log is cut instead of resizing past what was copied.
std::string take_log() {
  std::string text(1 << 16, '\0');
  size_t n = compat_debug_take(text.data(), text.size());
  text.resize(std::min(n, text.size() - 1));
  return text;
}

// A library record: name, ids, OOB and page size, every other chip word a pattern of its index.
bytes chip_record(const std::string &name, uint32_t id, uint32_t ext_id, uint32_t oob, uint32_t page) {
  // Zero fill matters for the name: a name shorter than its field ends in a zero byte, while one
  // of SPND_NAME_FIELD characters or more fills the field and has no terminator.
  bytes r(SPND_LIB_RECORD_SIZE, 0);
  r[0] = 0xA5;
  r[1] = 0x5A;
  memcpy(&r[2], name.data(), std::min<size_t>(name.size(), SPND_NAME_FIELD));
  for (uint32_t w = 0; w < SPND_CHIP_WORDS; ++w) {
    // The low seven bits of the index repeat after 128 words, so the index is added again in the
    // top byte to keep such words apart: word 3 is 0x06030303 and word 131 is 0x86030303. The sum
    // may wrap at 32 bits.
    uint32_t v = 0x01010101u * (w & 0x7F) + (w << 24);
    if (w == SPND_WORD_ID) v = id;
    if (w == SPND_WORD_EXT_ID) v = ext_id;
    if (w == SPND_WORD_OOB_SIZE) v = oob;
    if (w == SPND_WORD_PAGE_SIZE) v = page;
    // Chip words start at byte 32 and are written byte by byte, low byte first, so the record does
    // not depend on the byte order of the host.
    for (int b = 0; b < 4; ++b) r[32 + 4 * w + b] = static_cast<uint8_t>(v >> (8 * b));
  }
  return r;
}

// Joins the records back to back without header or padding, so a piece that is not a whole record
// shifts or cuts what follows it. The tests use that to build a library with a broken end.
bytes library(const std::vector<bytes> &records) {
  bytes all;
  for (const bytes &r : records) all.insert(all.end(), r.begin(), r.end());
  return all;
}

// Copies into a real struct instead of casting the byte pointer, which avoids alignment trouble.
// The input must hold at least sizeof(spnd_lib_record) bytes; chip_record returns a full record.
spnd_lib_record as_record(const bytes &raw) {
  spnd_lib_record r;
  memcpy(&r, raw.data(), sizeof r);
  return r;
}

// word1 and word2 are the id and extended id stored in the record, id0 and id1 are what the device
// reports. A null model means that the name is not compared.
struct match_case {
  const char *name;
  uint32_t word1, word2;
  uint32_t id0, id1;
  const char *model;
  bool match;
};
// googletest finds this by its name and argument type and prints the case name instead of a dump
// of the struct's bytes.
void PrintTo(const match_case &c, std::ostream *out) { *out << c.name; }

class spnd_lib_match : public ::testing::TestWithParam<match_case> {};

// The record's name is fixed to W25N01GV, so a case with a model fails or passes by comparison
// with that name only.
TEST_P(spnd_lib_match, ids_and_model_choose_the_record) {
  const match_case &c = GetParam();
  spnd_lib_record r = as_record(chip_record("W25N01GV", c.word1, c.word2, 64, 2048));
  EXPECT_EQ(spnd_lib_record_matches(&r, c.id0, c.id1, c.model), c.match ? 1 : 0);
}

// With a zero extended id, id1 is ignored (the 7 in the second case) and the record id may equal
// id0 whole or its low 24 or 16 bits: 0x77EFAA21 & 0xFFFF is 0xAA21. With a nonzero extended id,
// id0 must be equal in full, and the shortened comparison moves to id1, down to its low 8 bits:
// 0x12345678 & 0xFF is 0x78, so 0x78 matches and 0x79 does not.
INSTANTIATE_TEST_SUITE_P(
    cases, spnd_lib_match,
    ::testing::Values(match_case{"no_ext_exact", 0xEFAA21, 0, 0xEFAA21, 0, nullptr, true},
                      match_case{"no_ext_low_24_bits", 0xEFAA21, 0, 0x55EFAA21, 7, nullptr, true},
                      match_case{"no_ext_low_16_bits_with_upper_bytes_set", 0xAA21, 0, 0x77EFAA21, 0, nullptr, true},
                      match_case{"no_ext_other_id", 0xAA22, 0, 0x77EFAA21, 0, nullptr, false},
                      match_case{"ext_needs_id0_exact", 0xAA21, 0x11, 0x77EFAA21, 0x11, nullptr, false},
                      match_case{"ext_exact", 0xC8B148, 0x12345678, 0xC8B148, 0x12345678, nullptr, true},
                      match_case{"ext_low_24", 0xC8B148, 0x345678, 0xC8B148, 0x12345678, nullptr, true},
                      match_case{"ext_low_16", 0xC8B148, 0x5678, 0xC8B148, 0x12345678, nullptr, true},
                      match_case{"ext_low_8", 0xC8B148, 0x78, 0xC8B148, 0x12345678, nullptr, true},
                      match_case{"ext_other", 0xC8B148, 0x79, 0xC8B148, 0x12345678, nullptr, false},
                      match_case{"model_equal", 0xEFAA21, 0, 0xEFAA21, 0, "W25N01GV", true},
                      match_case{"model_other_is_skipped", 0xEFAA21, 0, 0xEFAA21, 0, "W25N02KV", false},
                      match_case{"model_prefix_is_not_equal", 0xEFAA21, 0, 0xEFAA21, 0, "W25N01", false}));

// Word 247 shows the wrap of the pattern: 247 & 0x7F is 0x77, and 0x77777777 + 0xF7000000 leaves
// 0x6E777777 in 32 bits. Both sides of the comparison wrap the same way.
TEST(spnd_lib_record_layout, chip_words_are_read_little_endian_from_byte_32) {
  spnd_lib_record r = as_record(chip_record("x", 0xC8B148, 0x0102, 128, 4096));
  EXPECT_EQ(spnd_lib_word(&r, SPND_WORD_ID), 0xC8B148u);
  EXPECT_EQ(spnd_lib_word(&r, SPND_WORD_EXT_ID), 0x0102u);
  EXPECT_EQ(spnd_lib_word(&r, 3), 0x03030303u + (3u << 24));
  EXPECT_EQ(spnd_lib_word(&r, 247), 0x77777777u + (247u << 24));
  EXPECT_STREQ(r.name, "x");
}

// A name that fills its field has no terminating zero, so it cannot be compared as a C string.
// Such a record is refused for a model search even when the characters are the same, but the ids
// alone still find it.
TEST(spnd_lib_record_layout, an_unterminated_name_field_names_no_model) {
  spnd_lib_record r = as_record(chip_record(std::string(SPND_NAME_FIELD, 'N'), 0xEF, 0, 64, 2048));
  EXPECT_EQ(spnd_lib_record_matches(&r, 0xEF, 0, std::string(SPND_NAME_FIELD, 'N').c_str()), 0);
  EXPECT_EQ(spnd_lib_record_matches(&r, 0xEF, 0, nullptr), 1);
}

// The search over a library file.
class spnd_lib_file : public ::testing::Test {
 protected:
  void SetUp() override { compat_debug_capture(1); }
  void TearDown() override { compat_debug_capture(0); }
  // Runs the search over a temporary file with the given content. The rewind is needed because the
  // write leaves the position at the end, where the search would find nothing to read. The file is
  // closed here, so the search must leave it open. An empty vector may have a null data pointer,
  // hence the check before the write.
  int find(const bytes &content, uint32_t id0, uint32_t id1, const char *model, spnd_lib_record *out) {
    FILE *f = tmpfile();
    EXPECT_NE(f, nullptr);
    if (!content.empty()) fwrite(content.data(), 1, content.size(), f);
    rewind(f);
    int ret = spnd_lib_find(f, id0, id1, model, out);
    fclose(f);
    return ret;
  }
};

// Records B and C carry the same id, so only their order or the model name can decide between
// them.
TEST_F(spnd_lib_file, the_first_matching_record_wins) {
  bytes lib = library({chip_record("A", 0x11, 0, 64, 2048), chip_record("B", 0xEFAA21, 0, 64, 2048),
                       chip_record("C", 0xEFAA21, 0, 128, 4096)});
  spnd_lib_record r{};
  ASSERT_EQ(find(lib, 0xEFAA21, 0, nullptr, &r), 0);
  EXPECT_STREQ(r.name, "B");
  ASSERT_EQ(find(lib, 0xEFAA21, 0, "C", &r), 0) << "a model name skips records with the right ids";
  EXPECT_STREQ(r.name, "C");
}

// An empty library and one without a match give the same message. A trailing piece of 100 bytes is
// reported by its own read length, because the search reads whole records of 1024 bytes and record
// A before it does not match.
TEST_F(spnd_lib_file, an_unknown_chip_or_a_broken_item_fails_with_its_message) {
  struct case_s {
    const char *name;
    bytes content;
    const char *log;
  };
  const case_s cases[] = {
      {"whole_records_without_a_match",
       library({chip_record("A", 0x11, 0, 64, 2048), chip_record("B", 0x22, 0, 64, 2048)}),
       "err: can not find spi nand id 0x33 0x44 in spi nand lib!"},
      {"empty_item", bytes{}, "err: can not find spi nand id 0x33 0x44 in spi nand lib!"},
      {"trailing_partial_record", library({chip_record("A", 0x11, 0, 64, 2048), bytes(100, 0)}),
       "read_len = 100, buf_len = 1024"},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    // Drops what the case before this one logged, so its message cannot satisfy the search below.
    take_log();
    spnd_lib_record r{};
    EXPECT_NE(find(c.content, 0x33, 0x44, nullptr, &r), 0);
    EXPECT_NE(take_log().find(c.log), std::string::npos);
  }
  // A partial record after a match is never reached.
  spnd_lib_record r{};
  EXPECT_EQ(find(library({chip_record("A", 0x33, 0, 64, 2048), bytes(100, 0)}), 0x33, 0, nullptr, &r), 0);
}

// The record holds 32-bit words, the working record narrower fields: word 1 lands in w32a[1], word
// 12 in w16[0], word 22 in w8a[0], word 29 in w32b[3], word 30 in w8b[0] and word 125 in w8c[0]. A
// narrow field keeps only the low bits of its word.
TEST(spnd_chip_info_fill, words_are_unpacked_by_their_widths) {
  spnd_lib_record r = as_record(chip_record("W", 0xEFAA21, 0, 64, 2048));
  spnd_chip_info chip;
  // The 0xCC fill makes untouched bytes visible: the zero field must be cleared by the call
  // itself, and the unused field must still hold 0xCC afterwards.
  memset(&chip, 0xCC, sizeof chip);
  ASSERT_EQ(fill_spnd_chip_info(&r, &chip), 0);
  EXPECT_EQ(chip.w32a[1], 0xEFAA21u);
  EXPECT_EQ(chip.w32a[11], spnd_lib_word(&r, 11));
  EXPECT_EQ(chip.w16[0], static_cast<uint16_t>(spnd_lib_word(&r, 12)));
  EXPECT_EQ(SPND_CHIP_OOB_SIZE(&chip), 64);
  EXPECT_EQ(SPND_CHIP_PAGE_SIZE(&chip), 2048);
  EXPECT_EQ(chip.w8a[0], static_cast<uint8_t>(spnd_lib_word(&r, 22)));
  EXPECT_EQ(chip.w32b[3], spnd_lib_word(&r, 29));
  EXPECT_EQ(chip.w8b[0], static_cast<uint8_t>(spnd_lib_word(&r, 30)));
  EXPECT_EQ(chip.w8b[94], static_cast<uint8_t>(spnd_lib_word(&r, 124)));
  for (uint8_t z : chip.zero) EXPECT_EQ(z, 0);
  EXPECT_EQ(chip.w8c[0], static_cast<uint8_t>(spnd_lib_word(&r, 125)));
  EXPECT_EQ(chip.w8c[6], static_cast<uint8_t>(spnd_lib_word(&r, 131)));
  EXPECT_EQ(chip.unused[0], 0xCC) << "words from 132 on are not unpacked";
}

// Builds a working record with just the two sizes the ECC code needs. Sixteen-bit fields start at
// word 12 of the library record, so a word number minus 12 is the index into w16. Sizes above
// 65535 would be cut by the cast.
spnd_chip_info geometry(uint32_t page, uint32_t oob) {
  spnd_chip_info chip{};
  chip.w16[SPND_WORD_PAGE_SIZE - 12] = static_cast<uint16_t>(page);
  chip.w16[SPND_WORD_OOB_SIZE - 12] = static_cast<uint16_t>(oob);
  return chip;
}

// With ok 0 the call has to fail, and the lengths and levels of that case are not looked at.
struct ecc_case {
  uint32_t page, oob;
  int ok;
  uint8_t main_len, meta_len, main_lvl, meta_lvl;
};

// A layout fits when meta + sectors * main + 20 is at most the spare size, with one sector for
// each 512 bytes of page. Main lengths are tried as 26, 14, 8 (levels 2, 1, 0), and for each of
// them meta 8 before meta 4 (levels 1, 0). For 2048/128, 8 + 4*26 + 20 is 132 and fails, 4 + 4*26
// + 20 is 128 and fits, so the weaker meta ECC is accepted to keep main 26.
TEST(spnd_ecc_layout, the_strongest_main_ecc_that_fits_wins_over_meta_ecc) {
  const ecc_case cases[] = {
      {2048, 64, 1, 8, 8, 0, 1},    // main 26 and 14 do not fit; 8 + 8*4 + 20 = 60
      {4096, 256, 1, 26, 8, 2, 1},  // 8 + 26*8 + 20 = 236
      {2048, 128, 1, 26, 4, 2, 0},  // 132 too much with meta 8, 128 fits with meta 4
      {2048, 84, 1, 14, 8, 1, 1},   // 8 + 14*4 + 20
      {2048, 56, 1, 8, 4, 0, 0},    // 4 + 8*4 + 20
      {512, 40, 1, 14, 4, 1, 0},    // one sector: 26 + 4 + 20 and 14 + 8 + 20 too much; 14 + 4 + 20
      {2048, 55, 0, 0, 0, 0, 0},    // below 4 + 8*4 + 20
  };
  for (const ecc_case &c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + "/" + std::to_string(c.oob));
    spnd_chip_info chip = geometry(c.page, c.oob);
    // Capture is on only around the call, and it is switched off before the checks, so an early
    // return from an ASSERT below cannot leave it on.
    compat_debug_capture(1);
    take_log();
    int ret = calc_spnd_ecc_layout(&chip);
    std::string log = take_log();
    compat_debug_capture(0);
    if (!c.ok) {
      EXPECT_NE(ret, 0);
      EXPECT_NE(log.find("oob size (" + std::to_string(c.oob) + ") too small"), std::string::npos);
      continue;
    }
    ASSERT_EQ(ret, 0);
    EXPECT_EQ(chip.main_ecc_len, c.main_len);
    EXPECT_EQ(chip.meta_ecc_len, c.meta_len);
    EXPECT_EQ(chip.main_ecc_lvl, c.main_lvl);
    EXPECT_EQ(chip.meta_ecc_lvl, c.meta_lvl);
    char line[96];
    snprintf(line, sizeof line, "main_ecc_len=%d,meta_ecc_len=%d,main_ecc_lvl=%d,meta_ecc_lvl=%d", c.main_len,
             c.meta_len, c.main_lvl, c.meta_lvl);
    EXPECT_NE(log.find(line), std::string::npos);
  }
}

// The spare size of 1024 would be enough for each of these pages, even 8 + 16*26 + 20 = 444 for
// 8192, so the refusal comes from the page size: zero, not a multiple of 512, or above 4096.
TEST(spnd_ecc_layout, page_sizes_outside_whole_sectors_up_to_4096_are_refused) {
  for (uint32_t page : {0u, 1000u, 8192u}) {
    spnd_chip_info chip = geometry(page, 1024);
    EXPECT_NE(calc_spnd_ecc_layout(&chip), 0) << page;
  }
  EXPECT_NE(calc_spnd_ecc_layout(nullptr), 0);
}

TEST(spnd_bits, known_answers) {
  EXPECT_EQ(bit_count_u32(0), 0);
  EXPECT_EQ(bit_count_u32(0xFFFFFFFFu), 32);
  EXPECT_EQ(bit_count_u32(0x80000001u), 2);
  EXPECT_EQ(bit_count_u32(0x12345678u), 13);
  // Puts each possible byte value into the second byte of the word, which checks the count for
  // that byte position against the compiler's own popcount.
  for (uint32_t b = 0; b < 256; ++b) EXPECT_EQ(bit_count_u32(b << 8), __builtin_popcount(b));
  // The first eight bytes differ from zero in 8 + 1 bits. The last two bytes would add 16, but
  // they do not make up a whole 32-bit word.
  const uint8_t a[10] = {0xFF, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF};
  const uint8_t z[10] = {};
  EXPECT_EQ(count_diff_bits(a, z, 8), 9);
  EXPECT_EQ(count_diff_bits(a, z, 10), 9) << "only whole words count";
  EXPECT_EQ(count_diff_bits(a, z, 3), 0);
  bytes erased(2048, 0xFF);
  EXPECT_EQ(is_page_written(erased.data(), 2048), 0);
  erased[2047] = 0xFE;
  EXPECT_EQ(is_page_written(erased.data(), 2048), 1);
  // 2047 bytes hold 511 whole words, which end at byte 2043, so the changed byte 2047 lies outside
  // of them.
  EXPECT_EQ(is_page_written(erased.data(), 2047), 0) << "a partial last word is not looked at";
  erased[0] = 0;
  EXPECT_EQ(is_page_written(erased.data(), 4), 1);
}

// Compares a page as read with its reference, both laid out as page data followed by the spare
// area. Tests change copies of ref and call flips; the ECC lengths in chip decide where the spare
// fields are, so chip has to go through calc_spnd_ecc_layout first.
class spnd_bit_flips : public ::testing::Test {
 protected:
  void SetUp() override {
    compat_debug_capture(1);
    chip = geometry(2048, 64);
    ASSERT_EQ(calc_spnd_ecc_layout(&chip), 0);  // main 8, meta 8
    ref.assign(2048 + 64, 0);
    for (size_t i = 0; i < ref.size(); ++i) ref[i] = static_cast<uint8_t>(i * 7);
    // The layout calculation writes its own log line; it is dropped here so that the tests see
    // only the lines of the count.
    take_log();
  }
  void TearDown() override { compat_debug_capture(0); }
  // Returns 1 when a count is above the threshold and 0 otherwise. A count equal to the threshold
  // still passes, as the sector with two flips at threshold 2 shows below.
  int flips(const bytes &read, uint32_t threshold) {
    return count_page_bit_flips(&chip, read.data(), ref.data(), threshold);
  }
  spnd_chip_info chip;
  bytes ref;
};

// The log line has five counts for a 2048-byte page: one for each of the four sectors, then one
// for the user bytes with their meta ECC. Byte 515 belongs to sector 1, so its flips show in the
// second place.
TEST_F(spnd_bit_flips, counts_per_sector_against_the_threshold) {
  EXPECT_EQ(flips(ref, 0), 0);
  EXPECT_EQ(take_log().find("bit flip count:"), std::string::npos) << "no line without flips";

  bytes one = ref;
  one[512 + 3] ^= 0x01;
  EXPECT_EQ(flips(one, 2), 0);
  EXPECT_NE(take_log().find("bit flip count:  0  1  0  0  0"), std::string::npos);

  bytes three = ref;
  three[512 + 3] ^= 0x07;
  EXPECT_EQ(flips(three, 2), 1);
  EXPECT_NE(take_log().find("bit flip count:  0  3  0  0  0"), std::string::npos);
}

TEST_F(spnd_bit_flips, spare_fields_count_with_their_sector_or_the_user_bytes) {
  // spare = 2048 + 8 + 20: main ECC of sector 2 at spare + 16; user bytes and meta ECC at 2048.
  bytes read = ref;
  // The main ECC fields start at 2048 + 28 and are 8 bytes long, so sector 2 has its field at byte
  // 2092. The two flipped bits there are added to that sector's count, not to the last one.
  read[2048 + 28 + 2 * 8] ^= 0x03;
  read[2048 + 5] ^= 0x80;
  read[0] ^= 0x10;
  // Four bits are flipped in total, more than the threshold of 2, yet the result is 0: each count
  // is compared by itself and they are not added up.
  EXPECT_EQ(flips(read, 2), 0);
  EXPECT_NE(take_log().find("bit flip count:  1  0  2  0  1"), std::string::npos);
}

// The comparison works in whole 32-bit words, and 14 bytes hold three of them. Bytes 12 and 13 of
// the field are therefore left out: the eight flips in byte 13 do not appear, the single one in
// byte 11 does.
TEST_F(spnd_bit_flips, a_14_byte_ecc_field_compares_its_first_12_bytes) {
  chip = geometry(2048, 84);
  ASSERT_EQ(calc_spnd_ecc_layout(&chip), 0);
  ASSERT_EQ(chip.main_ecc_len, 14);
  // The spare area is larger than in the fixture's geometry, so the reference has to grow to 2132
  // bytes before it is compared.
  ref.assign(2048 + 84, 0x5A);
  bytes read = ref;
  read[2048 + 28 + 13] ^= 0xFF;  // last two bytes of sector 0's field: not compared
  read[2048 + 28 + 11] ^= 0x01;
  EXPECT_EQ(flips(read, 0), 1);
  EXPECT_NE(take_log().find("bit flip count:  1  0  0  0  0"), std::string::npos);
}

// A geometry or buffer that cannot be used gives the same 1 as too many flips, so a caller cannot
// take it for a good page. ref holds only 2112 bytes, which means that the 8192-byte page must be
// refused before its data is read.
TEST_F(spnd_bit_flips, a_geometry_that_cannot_be_checked_fails) {
  spnd_chip_info bad = geometry(8192, 64);
  EXPECT_EQ(count_page_bit_flips(&bad, ref.data(), ref.data(), 2), 1);
  bad = geometry(2048, 64);
  bad.main_ecc_len = 26;  // 8 + 26*4 + 20 beyond the spare area
  bad.meta_ecc_len = 8;
  EXPECT_EQ(count_page_bit_flips(&bad, ref.data(), ref.data(), 2), 1);
  EXPECT_EQ(count_page_bit_flips(&chip, nullptr, ref.data(), 2), 1);
}

// Computes the expected sum independently of the code under test: little-endian 32-bit words added
// with wrap at 32 bits, leaving out a partial word at the end.
uint32_t word_sum(const bytes &b) {
  uint32_t s = 0;
  for (size_t i = 0; i + 4 <= b.size(); i += 4) s += le32(b, i);
  return s;
}

// The check word is part of the block it covers, so it is first set to the seed, then the words
// are summed, then the sum replaces the seed. get_check_data_for_spnd uses word 2 at byte 8,
// get_check_data uses word 3 at byte 12.
TEST(spnd_check_words, the_seeded_word_sum_goes_into_its_word) {
  bytes block(64);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(0xF0 + i * 13);
  bytes seeded = block;
  uint32_t seed = SPND_CHECK_SEED;
  memcpy(&seeded[8], &seed, 4);
  const uint32_t want2 = word_sum(seeded);
  ASSERT_EQ(get_check_data_for_spnd(block.data(), 64), 0);
  EXPECT_EQ(le32(block, 8), want2);
  EXPECT_EQ(bytes(block.begin() + 12, block.end()), bytes(seeded.begin() + 12, seeded.end()));

  // The copy is taken again because word 2 of the block now holds its check word, and that value
  // is part of the sum for word 3.
  seeded = block;
  memcpy(&seeded[12], &seed, 4);
  const uint32_t want3 = word_sum(seeded);
  ASSERT_EQ(get_check_data(block.data(), 62), 0) << "a partial last word is left out";
  // A length of 62 covers 15 whole words, so only the first 60 bytes enter the expected sum.
  bytes cut(seeded.begin(), seeded.begin() + 60);
  EXPECT_EQ(le32(block, 12), word_sum(cut));
  // Word 3 still holds the sum of the call before. It is overwritten by the seed before the
  // summing, so repeating the call does not depend on the old value.
  ASSERT_EQ(get_check_data(block.data(), 64), 0);
  EXPECT_EQ(le32(block, 12), want3);

  // The check also has to put the seed into the word in order to sum the block, and it does not
  // write the sum back. After a check the buffer no longer carries its check word.
  EXPECT_EQ(check_data(block.data(), 64), 0);
  EXPECT_EQ(le32(block, 12), SPND_CHECK_SEED) << "the check leaves the seed in the word";
}

TEST(spnd_check_words, a_changed_block_or_a_missing_buffer_fails) {
  compat_debug_capture(1);
  take_log();
  bytes block(32, 0x11);
  ASSERT_EQ(get_check_data(block.data(), 32), 0);
  // Byte 20 is in word 5, away from the check word, and goes from 0x11 to 0x10, so the calculated
  // sum is one lower than the stored one.
  block[20] ^= 1;
  EXPECT_NE(check_data(block.data(), 32), 0);
  std::string log = take_log();
  EXPECT_NE(log.find("file_check_code="), std::string::npos);
  EXPECT_NE(log.find("cal_check_code ="), std::string::npos);
  EXPECT_EQ(le32(block, 12), SPND_CHECK_SEED);
  EXPECT_NE(get_check_data_for_spnd(nullptr, 16), 0);
  EXPECT_NE(take_log().find("Err: param_buf is NULL"), std::string::npos);
  EXPECT_NE(get_check_data(nullptr, 16), 0);
  EXPECT_NE(check_data(nullptr, 16), 0);
  EXPECT_NE(take_log().find("Err: pboot_file is NULL"), std::string::npos);
  // The check word at byte 8 needs a block of at least 12 bytes, the one at byte 12 needs at least
  // 16. The lengths 8 and 12 end just before the word in question.
  EXPECT_NE(get_check_data_for_spnd(block.data(), 8), 0) << "a block shorter than its check word";
  EXPECT_NE(check_data(block.data(), 12), 0);
  compat_debug_capture(0);
}

// Builds the partition record in its raw form and copies it into the struct the burn code takes.
// The struct is zeroed first, so entries behind the given ones read as unused. A table with more
// than 15 partitions is marked as extended.
burn_imbr_record record_of(const std::vector<pkgtool::imbr_part> &parts) {
  pkgtool::imbr_table table;
  table.extended = parts.size() > 15;
  table.parts = parts;
  const bytes raw = pkgtool::imbr_record(table);
  burn_imbr_record record{};
  memcpy(&record, raw.data(), raw.size());
  return record;
}

using pkgtool::imbr_kind;

// start is the expected start of the translation layer, raw_rsvd the raw length without the GPT,
// and mtd_flag is 1 when the walk over the table meets no partition of kind 2.
struct nftl_case {
  const char *name;
  std::vector<pkgtool::imbr_part> parts;
  uint32_t start;
  uint32_t raw_rsvd;
  int mtd_flag;
};
void PrintTo(const nftl_case &c, std::ostream *out) { *out << c.name; }

class spnd_nftl_layout : public ::testing::TestWithParam<nftl_case> {};

TEST_P(spnd_nftl_layout, start_reserved_length_and_raw_only_flag) {
  const nftl_case &c = GetParam();
  const burn_imbr_record record = record_of(c.parts);
  uint32_t start = 0;
  ASSERT_EQ(get_nftl_start(&record, &start), 0);
  EXPECT_EQ(start, c.start);
  // Starts with a value that no case expects, so a call that succeeds without storing its result
  // is noticed even where the expected length is 0.
  uint32_t raw = 0xDEAD;
  ASSERT_EQ(get_spnd_raw_rsvd_len(nullptr, nullptr, &record, &raw), 0);  // built-in GPT length 32
  EXPECT_EQ(raw, c.raw_rsvd);
  int flag = -1;
  ASSERT_EQ(check_imbr_mtd(&record, &flag), 0);
  EXPECT_EQ(flag, c.mtd_flag);
}

// The start is that of the first kind 2 partition behind raw ones (kinds 1, 3 and 4 here), and
// later ones do not move it. The raw length is that start less the GPT length: 2048 - 32 = 2016.
// When the table begins with a kind 2 partition the start is 0, though that partition itself
// begins at 64. Kind 0 stops the walk, so the system entry behind the gap is not seen and the
// table counts as raw only.
INSTANTIATE_TEST_SUITE_P(
    cases, spnd_nftl_layout,
    ::testing::Values(
        nftl_case{"raw_only", {{"boot", imbr_kind(1), 0, 1024}, {"env", imbr_kind(4), 1024, 1024}}, 0, 0, 1},
        nftl_case{"raw_then_nftl",
                  {{"boot", imbr_kind(1), 0, 1024},
                   {"env", imbr_kind(3), 1024, 1024},
                   {"system", imbr_kind(2), 2048, 4096},
                   {"data", imbr_kind(2), 6144, 2048}},
                  2048,
                  2016,
                  0},
        nftl_case{"nftl_only", {{"system", imbr_kind(2), 64, 4096}}, 0, 0, 0},
        nftl_case{"an_unused_entry_ends_the_walk",
                  {{"boot", imbr_kind(1), 0, 1024}, {"gap", 0, 0, 0, 0}, {"system", imbr_kind(2), 2048, 4096}},
                  0,
                  0,
                  1}));

TEST(spnd_nftl_layout_args, missing_records_fail) {
  burn_imbr_record record{};
  uint32_t v = 0;
  int flag = 0;
  EXPECT_NE(get_spnd_raw_rsvd_len(nullptr, nullptr, nullptr, &v), 0);
  EXPECT_NE(check_imbr_mtd(&record, nullptr), 0);
  EXPECT_NE(check_imbr_mtd(nullptr, &flag), 0);
}

// Package, work folder and a scripted device.
const char *const device_path = "\\\\?\\usb#vid_6c1d&pid_2018#spi_nand_test#{5c1d0e2a-64c3-4d55-9a8b-2f0c6de1b7a4}";

// Gives each test an open fake device and a plug whose three addresses differ, so that a recorded
// write shows which of them was used. The transfer length of 512 decides into how many pieces, and
// so how many scripted status replies, a transfer falls.
class spnd_on_device : public engine_package_fixture {
 protected:
  void SetUp() override {
    engine_package_fixture::SetUp();
    compat_debug_capture(1);
    ASSERT_EQ(usb_dev_open(device_path, &dev), 0);
    plug.pom_xfer_len = 512;
    plug.pot_para_magic = 0x5A5AA5A5;
    plug.spnd_lib_addr = 0x81000000;
    plug.spnd_nftl_addr = 0x81001000;
    plug.spnd_nftl_start = 0x81002000;
  }
  void TearDown() override {
    // The device is closed before the base fixture goes down, in the reverse order of SetUp.
    EXPECT_EQ(usb_dev_close(&dev), 0);
    compat_debug_capture(0);
    engine_package_fixture::TearDown();
  }
  // Command-33 writes the device received: {address, data}.
  std::vector<std::pair<uint64_t, bytes>> writes(uint8_t target = SPND_TARGET_MEMORY,
                                                 uint8_t mode = SPND_MODE_MEMORY) const {
    // The list of recorded output is read, not emptied, so a second call in the same test returns
    // the earlier writes again in front of the new ones.
    std::vector<std::pair<uint64_t, bytes>> out;
    const std::vector<bytes> all = fake.outs();
    for (size_t i = 0; i < all.size(); ++i) {
      const bytes &b = all[i];
      // A command block wrapper of USB mass storage is 31 bytes long, and its command starts at
      // byte 15. For command 33 the address is at byte 16, the length at 24, the target at 28 and
      // the mode at 29. Data blocks are told apart by size alone, so test payloads should not be
      // 31 bytes long.
      if (b.size() != 31 || b[15] != 33) continue;
      EXPECT_EQ(b[12], 0) << "to the device";
      EXPECT_EQ(b[28], target);
      EXPECT_EQ(b[29], mode);
      uint32_t len = le32(b, 24);
      EXPECT_LT(i + 1, all.size());
      // The data stage follows directly after its command in the recorded output. The check is
      // repeated as an if because EXPECT_LT does not stop the function, and the access would run
      // past the end.
      if (i + 1 < all.size()) {
        EXPECT_EQ(all[i + 1].size(), len);
        out.emplace_back(burn_test::le64(b, 16), all[i + 1]);
      }
    }
    return out;
  }
  bool work_is_empty() const { return std::filesystem::is_empty(work); }

  burn_test::cbw_fake_device fake{device_path};
  burn_dev dev{0, BURN_DEV_USB, 0};
  // The members not set in SetUp stay zero, among them spnd_param_addr, from which the parameter
  // block is read.
  plug_para_t plug{};
};

TEST_F(spnd_on_device, the_chip_words_of_the_matching_record_reach_the_library_address) {
  const bytes chosen = chip_record("GD5F1GQ5", 0xC851, 0x0, 64, 2048);
  write_package({pkgtool::data_item(SPND_LIB_ITEM, library({chip_record("W25N01GV", 0xEFAA21, 0, 64, 2048), chosen}))});
  // One status reply for each piece: the 992 bytes behind the record's 32-byte head go out as 512
  // + 480.
  fake.script(csw(0));
  fake.script(csw(0));
  take_log();
  // The record id 0xC851 equals the low 16 bits of 0x10C851, and since the record has no extended
  // id, 0x99 plays no part.
  ASSERT_EQ(down_spnd_lib(&para, &center, &plug, &dev, 0x10C851, 0x99), 0);
  EXPECT_NE(take_log().find("INFO: spi nand name = GD5F1GQ5"), std::string::npos);
  const auto w = writes();
  ASSERT_EQ(w.size(), 2u) << "992 bytes in pieces of 512";
  EXPECT_EQ(w[0].first, plug.spnd_lib_addr);
  EXPECT_EQ(w[1].first, plug.spnd_lib_addr + 512);
  bytes sent = w[0].second;
  sent.insert(sent.end(), w[1].second.begin(), w[1].second.end());
  EXPECT_EQ(sent, bytes(chosen.begin() + 32, chosen.end()));
  EXPECT_TRUE(work_is_empty()) << "the item file is removed";
}

// The first package has the library item but no record for these ids; the second has no library
// item. Both have to fail before the device gets a command, and the extracted item must be gone
// from the work folder.
TEST_F(spnd_on_device, an_unknown_chip_or_a_missing_item_sends_nothing) {
  write_package({pkgtool::data_item(SPND_LIB_ITEM, library({chip_record("W25N01GV", 0xEFAA21, 0, 64, 2048)}))});
  take_log();
  EXPECT_NE(down_spnd_lib(&para, &center, &plug, &dev, 0x123456, 0x7), 0);
  EXPECT_NE(take_log().find("err: can not find spi nand id 0x123456 0x7 in spi nand lib!"), std::string::npos);
  write_package({pkgtool::data_item("other_item", bytes(1024, 1))});
  EXPECT_NE(down_spnd_lib(&para, &center, &plug, &dev, 0xEFAA21, 0), 0);
  EXPECT_TRUE(fake.outs().empty());
  EXPECT_TRUE(work_is_empty());
}

TEST_F(spnd_on_device, the_working_record_gets_the_chip_and_its_ecc_layout) {
  // The first record has the right id under another name, the second the right name with another
  // id; only the third satisfies both. Without a model, the first one is chosen.
  write_package({pkgtool::data_item(SPND_LIB_ITEM, library({chip_record("W25N01GV", 0xEFAA21, 0, 64, 2048),
                                                            chip_record("W25N02KV", 0xEFAA22, 0, 128, 2048),
                                                            chip_record("W25N02KV", 0xEFAA21, 0, 256, 4096)}))});
  spnd_chip_info chip{};
  ASSERT_EQ(get_spnd_lib_param(&para, &center, &chip, 0xEFAA21, 0, "W25N02KV"), 0);
  EXPECT_EQ(SPND_CHIP_PAGE_SIZE(&chip), 4096);
  EXPECT_EQ(SPND_CHIP_OOB_SIZE(&chip), 256);
  EXPECT_EQ(chip.main_ecc_len, 26);
  EXPECT_EQ(chip.meta_ecc_len, 8);
  ASSERT_EQ(get_spnd_lib_param(&para, &center, &chip, 0xEFAA21, 0, nullptr), 0);
  EXPECT_EQ(SPND_CHIP_PAGE_SIZE(&chip), 2048);
  EXPECT_EQ(chip.main_ecc_lvl, 0);
  EXPECT_EQ(chip.meta_ecc_lvl, 1);
  // A record whose spare area is too small for any layout fails the call.
  write_package({pkgtool::data_item(SPND_LIB_ITEM, library({chip_record("tiny", 0xEFAA21, 0, 16, 2048)}))});
  // A page of 2048 bytes needs at least 4 + 4*8 + 20 = 56 spare bytes, and this record offers 16.
  EXPECT_NE(get_spnd_lib_param(&para, &center, &chip, 0xEFAA21, 0, nullptr), 0);
  EXPECT_TRUE(work_is_empty());
  EXPECT_TRUE(fake.outs().empty());
}

TEST_F(spnd_on_device, nftl_parameters_and_start_reach_their_addresses) {
  std::vector<uint32_t> body = {1, 0x40, 0x12345678, 7, 0, 0xFFFFFFFF};
  for (uint32_t i = 0; i < 114; ++i) body.push_back(i * 3);  // 120 words: 480 bytes, two pieces of 256
  plug.pom_xfer_len = 256;
  // The OPT record in front makes sure that SPND is found by its name and not by its place.
  const pkgtool::item_spec cfg = pkgtool::param_cfg_item({{"OPT", std::vector<uint32_t>(8, 0)}, {"SPND", body}});
  {
    // The stream lives in its own block so that it is closed, and its data written out, before the
    // code under test opens the file.
    std::ofstream f(work_file("param_cfg"), std::ios::binary);
    f.write(reinterpret_cast<const char *>(cfg.data.data()), static_cast<std::streamsize>(cfg.data.size()));
  }
  uint32_t version = 0;
  take_log();
  ASSERT_EQ(get_spnd_param_ver(&para, &center, &version), 0);
  // The version is the first word of the SPND record, and that word is sent to the device as part
  // of the parameters too.
  EXPECT_EQ(version, 1u);
  EXPECT_NE(take_log().find("INFO: spi nand param ver = 1"), std::string::npos);

  fake.script(csw(0));
  fake.script(csw(0));
  ASSERT_EQ(down_spnd_nftl_param(&para, &center, &plug, &dev), 0);
  auto w = writes();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].first, plug.spnd_nftl_addr);
  bytes sent = w[0].second;
  sent.insert(sent.end(), w[1].second.begin(), w[1].second.end());
  ASSERT_EQ(sent.size(), body.size() * 4);
  for (size_t i = 0; i < body.size(); ++i) EXPECT_EQ(le32(sent, 4 * i), body[i]) << i;

  const burn_imbr_record record = record_of(
      {{"boot", imbr_kind(1), 0, 1024}, {"env", imbr_kind(3), 1024, 1024}, {"system", imbr_kind(2), 2048, 4096}});
  // The start message is only 8 bytes, the magic word followed by the start, so one status reply
  // is enough. The count of three below includes the two parameter pieces sent before.
  fake.script(csw(0));
  ASSERT_EQ(down_spnd_nftl_start(&dev, &plug, &record), 0);
  w = writes();
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[2].first, plug.spnd_nftl_start);
  ASSERT_EQ(w[2].second.size(), 8u);
  EXPECT_EQ(le32(w[2].second, 0), plug.pot_para_magic);
  EXPECT_EQ(le32(w[2].second, 4), 2048u);
}

// Three ways to have nothing to send: no param_cfg in the work folder, a param_cfg with only
// another record, and no partition record for the start. The device must not see a command in any
// of them.
TEST_F(spnd_on_device, nftl_parameters_without_a_spnd_record_or_file_send_nothing) {
  EXPECT_NE(down_spnd_nftl_param(&para, &center, &plug, &dev), 0) << "no param_cfg";
  const pkgtool::item_spec cfg = pkgtool::param_cfg_item({{"OPT", std::vector<uint32_t>(8, 0)}});
  {
    std::ofstream f(work_file("param_cfg"), std::ios::binary);
    f.write(reinterpret_cast<const char *>(cfg.data.data()), static_cast<std::streamsize>(cfg.data.size()));
  }
  EXPECT_NE(down_spnd_nftl_param(&para, &center, &plug, &dev), 0);
  uint32_t version = 0;
  EXPECT_NE(get_spnd_param_ver(&para, &center, &version), 0);
  EXPECT_NE(down_spnd_nftl_start(&dev, &plug, nullptr), 0);
  EXPECT_TRUE(fake.outs().empty());
}

// Builds a parameter block: magic in word 0, total length in word 1, check word in word 2, pattern
// bytes behind. At least 12 bytes are returned even for a smaller total, so that a header with a
// bad length can still be sent. The check word is wrong on purpose, so a copy that leaves it as it
// was is noticed.
bytes param_block(uint32_t magic, uint32_t total) {
  bytes b(total < 12 ? 12 : total);
  for (size_t i = 12; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 31 + 7);
  memcpy(&b[0], &magic, 4);
  memcpy(&b[4], &total, 4);
  const uint32_t stale = 0xBAD0BAD0;
  memcpy(&b[8], &stale, 4);
  return b;
}

// A file that cannot be opened gives an empty result, not an error, so a missing file shows up as
// a failed comparison.
bytes read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST_F(spnd_on_device, the_parameter_block_is_copied_whole_with_its_check_word_repaired) {
  const bytes block = param_block(SPND_PARAM_MAGIC, 1300);
  // The header alone is read first, because the total length is not known before. The block is
  // then read again from its start, so these 12 bytes are scripted a second time as part of the
  // first piece. Each read needs its data and then a status reply.
  fake.script(bytes(block.begin(), block.begin() + 12));
  fake.script(csw(0));
  for (size_t at = 0; at < block.size(); at += 512) {
    fake.script(bytes(block.begin() + at, block.begin() + std::min<size_t>(at + 512, block.size())));
    fake.script(csw(0));
  }
  const std::string path = work_file("spi_nand_param");
  ASSERT_EQ(upload_spnd_param(&para, &dev, &plug, path.c_str()), 0);
  bytes want = block;
  // The expected check word is the sum of the block with the seed in word 2; the stale value that
  // came from the device does not enter into it.
  const uint32_t seed = SPND_CHECK_SEED;
  memcpy(&want[8], &seed, 4);
  uint32_t sum = 0;
  for (size_t i = 0; i < want.size(); i += 4) sum += le32(want, i);
  memcpy(&want[8], &sum, 4);
  EXPECT_EQ(read_file(path), want);
  std::vector<uint32_t> lengths;
  for (const bytes &b : fake.blocks()) {
    if (b[15] != 33) continue;
    EXPECT_EQ(b[12], 0x80) << "from the device";
    // The header read and the first piece both start at offset 0, so the offset lags one command
    // behind: the third command is at 512 and the fourth at 1024.
    EXPECT_EQ(burn_test::le64(b, 16) - plug.spnd_param_addr, lengths.empty() ? 0 : 512 * (lengths.size() - 1));
    lengths.push_back(le32(b, 24));
  }
  EXPECT_EQ(lengths, (std::vector<uint32_t>{12, 512, 512, 276})) << "the last piece short";
}

TEST_F(spnd_on_device, a_parameter_block_with_a_wrong_magic_or_length_creates_no_file) {
  const std::string path = work_file("spi_nand_param");
  // Wrong magic, a total shorter than the 12-byte header, and a total just above the limit. Only
  // the header is scripted for each, since the refusal has to come before the block itself is read
  // and before the output file is created.
  for (const bytes &header : {param_block(0x690F5A1F, 64), param_block(SPND_PARAM_MAGIC, 8),
                              param_block(SPND_PARAM_MAGIC, SPND_PARAM_BLOCK_MAX + 4)}) {
    fake.script(bytes(header.begin(), header.begin() + 12));
    fake.script(csw(0));
    EXPECT_NE(upload_spnd_param(&para, &dev, &plug, path.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  fake.script(csw(1));  // the header read itself fails
  EXPECT_NE(upload_spnd_param(&para, &dev, &plug, path.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(spnd_on_device, the_parameter_file_goes_into_every_prevoke_copy_at_its_sector) {
  bytes prevoke(4096, 0x11);
  // Byte 56 gives the distance in sectors from the start of a prevoke copy to its parameters. Byte
  // 57 is cleared because the 0x11 filler would otherwise stay behind the 3.
  prevoke[56] = 3;
  prevoke[57] = 0;
  write_package({pkgtool::data_item(SPND_PREVOKE_ITEM, prevoke)});
  const bytes file = param_block(SPND_PARAM_MAGIC, 700);
  const std::string path = work_file("spi_nand_param");
  { std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(file.data()), 700); }
  pkg_handle *handle = nullptr;
  ASSERT_EQ(
      pkg_file_open(module<pkgread_if>(PKGREAD_GUID), module<strpool_if>(STRPOOL_GUID), package_path.c_str(), &handle),
      0);
  // Four copies of 700 bytes, each sent as 512 + 188, make eight writes with one status reply
  // each.
  for (int i = 0; i < 8; ++i) fake.script(csw(0));
  // No "SYS" parameters: the built-in placement, copies at sector 0, 2048, 4096 and 6144.
  EXPECT_EQ(down_spnd_param_to_dev(&para, &center, &plug, &dev, handle, path.c_str()), 0);
  EXPECT_EQ(pkg_file_close(module<pkgread_if>(PKGREAD_GUID), handle), 0);
  const auto w = writes(SPND_TARGET_NAND, 0);
  ASSERT_EQ(w.size(), 8u);
  for (uint32_t i = 0; i < 4; ++i) {
    // Destinations are byte addresses: copy 1 starts at sector 2048, its parameters are at sector
    // 2051, so the write goes to 2051 * 512 = 1050112.
    const uint64_t dest = (i * 2048ull + 3) * 512;
    EXPECT_EQ(w[2 * i].first, dest);
    EXPECT_EQ(w[2 * i + 1].first, dest + 512);
    bytes sent = w[2 * i].second;
    sent.insert(sent.end(), w[2 * i + 1].second.begin(), w[2 * i + 1].second.end());
    EXPECT_EQ(sent, file) << i;
  }
  EXPECT_FALSE(std::filesystem::exists(work_file(SPND_PREVOKE_ITEM)));
}

// The item ends at byte 40, before the sector offset at byte 56, so there is no way to place the
// parameters. The call must fail without writing, must still remove the extracted item, and leaves
// the package handle for the caller to close.
TEST_F(spnd_on_device, a_short_prevoke_item_stops_before_anything_is_written) {
  write_package({pkgtool::data_item(SPND_PREVOKE_ITEM, bytes(40, 0x22))});
  const std::string path = work_file("spi_nand_param");
  { std::ofstream(path, std::ios::binary) << std::string(100, 'p'); }
  pkg_handle *handle = nullptr;
  ASSERT_EQ(
      pkg_file_open(module<pkgread_if>(PKGREAD_GUID), module<strpool_if>(STRPOOL_GUID), package_path.c_str(), &handle),
      0);
  take_log();
  EXPECT_NE(down_spnd_param_to_dev(&para, &center, &plug, &dev, handle, path.c_str()), 0);
  EXPECT_NE(take_log().find("err: failed to fread prevoke."), std::string::npos);
  EXPECT_EQ(pkg_file_close(module<pkgread_if>(PKGREAD_GUID), handle), 0);
  EXPECT_TRUE(fake.outs().empty());
  EXPECT_FALSE(std::filesystem::exists(work_file(SPND_PREVOKE_ITEM)));
}

TEST_F(spnd_on_device, sys_parameters_give_the_gpt_length_and_the_prevoke_placement) {
  std::vector<uint32_t> sys(40, 0);
  sys[0] = 0;    // GPT start
  sys[1] = 64;   // GPT length
  sys[2] = 100;  // prevoke start
  sys[3] = 512;  // step
  sys[4] = 2;    // copies
  const pkgtool::item_spec cfg = pkgtool::param_cfg_item({{"SYS", sys}});
  {
    std::ofstream f(work_file("param_cfg"), std::ios::binary);
    f.write(reinterpret_cast<const char *>(cfg.data.data()), static_cast<std::streamsize>(cfg.data.size()));
  }
  // The list has to be attached to para and hold a configuration item before the calls below, so
  // that the SYS parameters from param_cfg are used in place of the built-in values.
  data_item_list *list = data_item_init();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(data_item_attach(&para, list), 0);
  ASSERT_NE(data_item_add(list, DATA_ITEM_CFG, sizeof(cfg_para_t)), nullptr);

  const burn_imbr_record record = record_of({{"boot", imbr_kind(1), 0, 2048}, {"system", imbr_kind(2), 2048, 4096}});
  uint32_t raw = 0;
  ASSERT_EQ(get_spnd_raw_rsvd_len(&para, &center, &record, &raw), 0);
  // The system partition starts at 2048 and the GPT length now comes from the SYS record, so 64 is
  // taken off instead of the built-in 32.
  EXPECT_EQ(raw, 2048u - 64u);

  bytes prevoke(64, 0);
  prevoke[56] = 1;
  write_package({pkgtool::data_item(SPND_PREVOKE_ITEM, prevoke)});
  const bytes file = param_block(SPND_PARAM_MAGIC, 256);
  ASSERT_EQ(save_buf_to_file(file.data(), 256, work_file("spi_nand_param").c_str()), 0);
  pkg_handle *handle = nullptr;
  ASSERT_EQ(
      pkg_file_open(module<pkgread_if>(PKGREAD_GUID), module<strpool_if>(STRPOOL_GUID), package_path.c_str(), &handle),
      0);
  fake.script(csw(0));
  fake.script(csw(0));
  EXPECT_EQ(down_spnd_param_to_dev(&para, &center, &plug, &dev, handle, work_file("spi_nand_param").c_str()), 0);
  EXPECT_EQ(pkg_file_close(module<pkgread_if>(PKGREAD_GUID), handle), 0);
  const auto w = writes(SPND_TARGET_NAND, 0);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].first, (100u + 1u) * 512u);
  // Copy i starts at sector i * 512 + 100, and byte 56 of the prevoke item adds one sector: 613
  // for the second copy. The 256-byte file fits into one piece, so there is one write for each
  // copy.
  EXPECT_EQ(w[1].first, (512u + 100u + 1u) * 512u);
  EXPECT_EQ(w[1].second, file);
  // The list was created by this test, so it is detached from para and freed here, before the
  // fixture goes down.
  EXPECT_EQ(data_item_uninit(data_item_detach(&para)), 0);
}

TEST_F(spnd_on_device, device_memory_is_dumped_piece_by_piece) {
  bytes memory(1100);
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i ^ 0x3C);
  // 1100 bytes arrive as 512 + 512 + 76, and each piece is followed by its own status. Nothing is
  // scripted for the two refused calls at the end.
  for (size_t at = 0; at < memory.size(); at += 512) {
    fake.script(bytes(memory.begin() + at, memory.begin() + std::min<size_t>(at + 512, memory.size())));
    fake.script(csw(0));
  }
  const std::string path = work_file("dram.bin");
  ASSERT_EQ(save_to_file_from_dram(1, &dev, &plug, 0x80000000, 1100, path.c_str()), 0);
  EXPECT_EQ(read_file(path), memory);
  EXPECT_NE(save_to_file_from_dram(0, &dev, &plug, 0x80000000, 1100, path.c_str()), 0) << "flag 0";
  EXPECT_NE(save_to_file_from_dram(1, &dev, &plug, 0x80000000, 1100, nullptr), 0);
}

// "spnd_cfg.json" is opened by its bare name: from the current folder.
class spnd_cfg_file : public engine_package_fixture {
 protected:
  // The base class must run first, because it provides the work folder that becomes the current
  // one here.
  void SetUp() override {
    engine_package_fixture::SetUp();
    compat_debug_capture(1);
    saved = std::filesystem::current_path();
    std::filesystem::current_path(work);
  }
  void TearDown() override {
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow. This comes before the base teardown, since Windows does not remove a folder that is
    // still current.
    std::filesystem::current_path(saved);
    compat_debug_capture(0);
    engine_package_fixture::TearDown();
  }
  // The stream is a temporary object and closes at the end of the statement, so the text is on
  // disk when the function returns.
  void write(const std::string &text) { std::ofstream(work / SPND_CFG_FILE) << text; }
  std::filesystem::path saved;
};

TEST_F(spnd_cfg_file, model_and_bad_block_ratio_are_read) {
  // Both values are strings in the file. The ratio may carry a hexadecimal prefix: 0x14 is read as
  // 20 and logged as a percentage.
  write(R"({"cfg": [{"spnd_model": "W25N01GV", "max_bad_blk": "0x14"}]})");
  spnd_cfg_info cfg{};
  take_log();
  ASSERT_EQ(get_spnd_cfg(&center, &cfg), 0);
  EXPECT_STREQ(cfg.model, "W25N01GV");
  EXPECT_EQ(cfg.max_bad_blk, 20u);
  const std::string log = take_log();
  EXPECT_NE(log.find("============= spnd cfg ================="), std::string::npos);
  EXPECT_NE(log.find("spnd model: W25N01GV"), std::string::npos);
  EXPECT_NE(log.find("the ratio of max_bad_blk: 20%"), std::string::npos);
}

TEST_F(spnd_cfg_file, a_missing_key_file_or_an_overlong_model_fails) {
  struct case_s {
    const char *name;
    const char *text;  // nullptr: no file
  };
  const case_s cases[] = {
      {"no_file", nullptr},
      {"no_model", R"({"cfg": [{"max_bad_blk": "2"}]})"},
      {"no_ratio", R"({"cfg": [{"spnd_model": "W25N01GV"}]})"},
      {"model_of_24_characters", R"({"cfg": [{"spnd_model": "ABCDEFGHIJKLMNOPQRSTUVWX", "max_bad_blk": "2"}]})"},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the file of the case before, so that each case sees only its own text and the
    // no_file case does not depend on its place in the list. Removing a file that does not exist
    // is not an error here.
    std::filesystem::remove(work / SPND_CFG_FILE);
    if (c.text) write(c.text);
    spnd_cfg_info cfg{};
    take_log();
    EXPECT_NE(get_spnd_cfg(&center, &cfg), 0);
    if (c.text) {
      EXPECT_NE(take_log().find("err: failed to get spnd_cfg."), std::string::npos);
    }
    // A failed call must not leave a model behind, not even when the model was valid and only the
    // ratio was missing.
    EXPECT_EQ(cfg.model[0], '\0');
  }
  // The limit from the other side: 23 characters and the terminating zero take 24 bytes, so the 24
  // characters in the case above are one too many.
  write(R"({"cfg": [{"spnd_model": "ABCDEFGHIJKLMNOPQRSTUVW", "max_bad_blk": "2"}]})");
  spnd_cfg_info cfg{};
  ASSERT_EQ(get_spnd_cfg(&center, &cfg), 0) << "23 characters fit";
  EXPECT_STREQ(cfg.model, "ABCDEFGHIJKLMNOPQRSTUVW");
}

}  // namespace
