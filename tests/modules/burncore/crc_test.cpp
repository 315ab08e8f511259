// CRC engine: standard check values, equality with zlib's crc32 for every alignment and length,
// split updates, and tables built for another polynomial.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "check_sum.h"
#include "crc_engine.h"
#include "random_bytes.h"
#include "tool_run.h"

namespace {

// Bit-at-a-time reference of a reflected CRC update (no pre- or post-inversion).
uint32_t bitwise_update(uint32_t poly, uint32_t crc, const uint8_t *p, size_t len) {
  for (size_t i = 0; i < len; i++) {
    crc ^= p[i];
    for (int b = 0; b < 8; b++) crc = (crc & 1) ? (crc >> 1) ^ poly : crc >> 1;
  }
  return crc;
}

const char kCheck[] = "123456789";

TEST(burncore_crc, standard_check_values) {
  struct row {
    const char *what;
    uint32_t got;
    uint32_t want;
  } rows[] = {
      {"crc32_buf", crc32_buf(kCheck, 9), 0xCBF43926u},
      {"crc32_buf_bytewise", crc32_buf_bytewise(kCheck, 9), 0xCBF43926u},
      {"crc32_update", ~crc32_update(0xFFFFFFFFu, kCheck, 9), 0xCBF43926u},
      {"crc32c_update", ~crc32c_update(0xFFFFFFFFu, kCheck, 9), 0xE3069283u},
      {"crc32_buf of nothing", crc32_buf(kCheck, 0), 0u},
      {"crc32_buf of NULL", crc32_buf(nullptr, 0), 0u},
  };
  for (const auto &r : rows) EXPECT_EQ(r.got, r.want) << r.what;
}

TEST(burncore_crc, equals_zlib_for_every_alignment_and_length) {
  std::vector<uint8_t> data = test_support::random_bytes(4096 + 64, 7);
  for (size_t align = 0; align < 8; align++) {
    for (size_t len = 0; len <= 40; len++) {
      const uint8_t *p = data.data() + align;
      uint32_t want = static_cast<uint32_t>(crc32(0L, p, static_cast<uInt>(len)));
      ASSERT_EQ(crc32_buf(p, static_cast<uint32_t>(len)), want) << "align " << align << " len " << len;
      ASSERT_EQ(crc32_buf_bytewise(p, static_cast<uint32_t>(len)), want) << "align " << align << " len " << len;
      ASSERT_EQ(crc32c_update(0xFFFFFFFFu, p, static_cast<uint32_t>(len)),
                bitwise_update(CRC32C_POLY_REFLECTED, 0xFFFFFFFFu, p, len))
          << "crc32c align " << align << " len " << len;
    }
  }
  // A long buffer at an odd address runs the 8-byte loop many times.
  const uint8_t *p = data.data() + 3;
  EXPECT_EQ(crc32_buf(p, 4096), static_cast<uint32_t>(crc32(0L, p, 4096)));
}

TEST(burncore_crc, equals_zlib_across_the_folding_threshold) {
  // Long buffers are folded with carry-less multiplication where the processor has it, from a
  // 16-byte boundary on, with the tables for the head and the tail.
  std::vector<uint8_t> data = test_support::random_bytes(8192 + 64, 17);
  for (size_t align = 0; align < 16; align++) {
    for (size_t len = 100; len <= 300; len++) {
      const uint8_t *p = data.data() + align;
      ASSERT_EQ(crc32_buf(p, static_cast<uint32_t>(len)), static_cast<uint32_t>(crc32(0L, p, static_cast<uInt>(len))))
          << "align " << align << " len " << len;
    }
    const uint8_t *p = data.data() + align;
    EXPECT_EQ(crc32_buf(p, 8192 + 13), static_cast<uint32_t>(crc32(0L, p, 8192 + 13))) << "align " << align;
  }
}

TEST(burncore_crc, split_updates_equal_one_update) {
  std::vector<uint8_t> data = test_support::random_bytes(1 << 20, 11);
  const uint32_t whole = static_cast<uint32_t>(crc32(0L, data.data(), static_cast<uInt>(data.size())));
  ASSERT_EQ(crc32_buf(data.data(), static_cast<uint32_t>(data.size())), whole);
  // Pieces of uneven sizes, each starting at whatever alignment the previous left.
  const size_t pieces[] = {1, 3, 7, 8, 9, 15, 17, 4093, 65537, 100000};
  uint32_t raw = 0xFFFFFFFFu;
  uLong z = crc32(0L, Z_NULL, 0);
  size_t at = 0;
  for (size_t i = 0; at < data.size(); i++) {
    size_t n = std::min(pieces[i % (sizeof(pieces) / sizeof(pieces[0]))], data.size() - at);
    raw = crc32_update(raw, data.data() + at, static_cast<uint32_t>(n));
    z = crc32(z, data.data() + at, static_cast<uInt>(n));
    at += n;
  }
  EXPECT_EQ(~raw, whole);
  EXPECT_EQ(static_cast<uint32_t>(z), whole);
}

TEST(burncore_crc, tables_for_any_reflected_polynomial) {
  std::vector<uint8_t> data = test_support::random_bytes(1000, 3);
  // CRC-32, CRC-32C and the reflected CRC-32K (Koopman).
  for (uint32_t poly : {CRC32_POLY_REFLECTED, CRC32C_POLY_REFLECTED, 0xEB31D82Eu}) {
    static crc_tables tables;
    memset(tables, 0xA5, sizeof(tables));
    crc_build_tables(poly, tables);
    for (size_t off : {0, 1, 2, 5}) {
      EXPECT_EQ(crc_update_slice8(0xFFFFFFFFu, data.data() + off, 990, tables),
                bitwise_update(poly, 0xFFFFFFFFu, data.data() + off, 990))
          << std::hex << "poly " << poly << " offset " << off;
    }
  }
}

// A writer sums an item's bytes as it reads them, in ranges of any length and overlap: the shares
// of the ranges add up to the word sum of the whole run, a range that overlaps what was summed
// adds only what is new, and one that leaves a gap adds nothing.
TEST(burncore_sums, ranges_of_a_run_add_up_to_its_word_sum) {
  const std::vector<uint8_t> run = test_support::random_bytes(4096, 11);
  const uint32_t whole = check_sum(run.data(), 4096);
  struct case_s {
    const char *name;
    std::vector<std::pair<uint32_t, uint32_t>> reads;  // (offset, length) in order
    uint64_t end;
    bool complete;
  };
  const case_s cases[] = {
      {"one read", {{0, 4096}}, 4096, true},
      {"odd pieces", {{0, 1}, {1, 6}, {7, 1000}, {1007, 3089}}, 4096, true},
      {"overlapping windows", {{0, 1024}, {512, 1024}, {512, 2000}, {1536, 2560}}, 4096, true},
      {"a window again from the start", {{0, 3000}, {0, 512}, {2996, 1100}}, 4096, true},
      {"a gap", {{0, 100}, {200, 3896}}, 100, false},
      {"reads past a gap are ignored, then it is filled", {{0, 100}, {200, 100}, {100, 3996}}, 4096, true},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    sum_cursor cursor{};
    for (const auto &[offset, length] : c.reads) sum_cursor_add(&cursor, offset, run.data() + offset, length);
    EXPECT_EQ(cursor.end, c.end);
    if (c.complete) {
      EXPECT_EQ(cursor.sum, whole);
    }
  }
  EXPECT_EQ(check_sum_at(0, run.data(), 4096), whole);
  EXPECT_EQ(check_sum_at(1, run.data() + 1, 3) + check_sum_at(4, run.data() + 4, 4092) + check_sum_at(0, run.data(), 1),
            whole);
}

}  // namespace
