// The CRC-32 module, through its table.
#include <crcsum_if.h>

#include <compat/compat.h>
#include <zlib.h>

#include "module_table.h"
#include "package_files.h"
#include "random_bytes.h"

namespace {

// Computes a checksum through the module's handle: one init, one cal for each piece, get, then
// uninit. The tests feed the same bytes whole or split and compare the value with a known answer
// or another CRC-32 implementation. It reads the value twice, because get must not disturb the
// running state. The later tests drive the handle directly where they need a value halfway or a
// refused call.
uint32_t crc_of(const crcsum_if *crc, const std::vector<std::pair<const uint8_t *, uint32_t>> &pieces) {
  crc32_handle *handle = crc->CRC32_init();
  EXPECT_NE(handle, nullptr);
  for (const auto &piece : pieces) EXPECT_EQ(crc->CRC32_cal(handle, piece.first, piece.second), 0);
  // The two variables start out different, so a get that writes nothing cannot pass the
  // comparison.
  uint32_t value = 0, again = 1;
  EXPECT_EQ(crc->CRC32_get(handle, &value), 0);
  EXPECT_EQ(crc->CRC32_get(handle, &again), 0);
  EXPECT_EQ(value, again);
  EXPECT_EQ(crc->CRC32_uninit(handle), 0);
  return value;
}

TEST(crcsum, check_value_empty_input_and_pieces) {
  package_test::module_table<crcsum_if> crc{"crcsum.dll", CRCSUM_GUID};
  ASSERT_NE(crc.table, nullptr);
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // 0xCBF43926 is the usual CRC-32 check value for the digits 1 to 9.
  EXPECT_EQ(crc_of(crc.table, {{digits, 9}}), 0xCBF43926u);
  EXPECT_EQ(crc_of(crc.table, {}), 0u);
  EXPECT_EQ(crc_of(crc.table, {{digits, 0}}), 0u);
  // Pieces of 2, 0, 6 and 1 bytes: the empty one in the middle must leave the state as it is.
  EXPECT_EQ(crc_of(crc.table, {{digits, 2}, {digits + 2, 0}, {digits + 2, 6}, {digits + 8, 1}}), 0xCBF43926u);
  const pkgtool::bytes data = test_support::random_bytes(70000, 11);
  EXPECT_EQ(crc_of(crc.table, {{data.data(), 12345}, {data.data() + 12345, 70000 - 12345}}),
            pkgtool::crc32(data.data(), data.size()));
}

// The bulk path folds 64 bytes at a time after a table-driven head up to a 16-byte boundary;
// every length around those steps and every start alignment must give zlib's value.
TEST(crcsum, equals_zlib_for_every_alignment_and_length_around_the_bulk_steps) {
  package_test::module_table<crcsum_if> crc{"crcsum.dll", CRCSUM_GUID};
  ASSERT_NE(crc.table, nullptr);
  // The 64 spare bytes leave room for the largest start and length together, 15 + 4096 = 4111.
  const pkgtool::bytes data = test_support::random_bytes(4096 + 64, 23);
  for (uint32_t offset = 0; offset < 16; ++offset) {
    // The lengths sit at and beside multiples of 64, so that head, bulk steps and remainder meet
    // in different proportions at each offset.
    for (uint32_t length : {0u, 1u, 15u, 63u, 64u, 127u, 128u, 129u, 143u, 191u, 192u, 255u, 256u, 1000u, 4096u}) {
      const uint8_t *start = data.data() + offset;
      EXPECT_EQ(crc_of(crc.table, {{start, length}}), static_cast<uint32_t>(::crc32(0L, start, length)))
          << "offset " << offset << " length " << length;
    }
  }
  const pkgtool::bytes big = test_support::random_bytes(3 << 20, 5);
  // The odd split makes the second piece start unaligned and continue from a state left by a long
  // first piece.
  EXPECT_EQ(crc_of(crc.table, {{big.data(), 1000001}, {big.data() + 1000001, uint32_t(big.size()) - 1000001}}),
            static_cast<uint32_t>(::crc32(0L, big.data(), static_cast<uInt>(big.size()))));
}

TEST(crcsum, a_value_read_between_pieces_covers_the_bytes_so_far) {
  package_test::module_table<crcsum_if> crc{"crcsum.dll", CRCSUM_GUID};
  ASSERT_NE(crc.table, nullptr);
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  crc32_handle *handle = crc->CRC32_init();
  uint32_t partial = 0, full = 0;
  // The value after four digits must be that of "1234" alone, and reading it must not stop the
  // remaining five from being added.
  crc->CRC32_cal(handle, digits, 4);
  crc->CRC32_get(handle, &partial);
  crc->CRC32_cal(handle, digits + 4, 5);
  crc->CRC32_get(handle, &full);
  crc->CRC32_uninit(handle);
  EXPECT_EQ(partial, pkgtool::crc32(digits, 4));
  EXPECT_EQ(full, 0xCBF43926u);
}

TEST(crcsum, missing_arguments_are_refused_with_the_operation_name) {
  package_test::module_table<crcsum_if> crc{"crcsum.dll", CRCSUM_GUID};
  ASSERT_NE(crc.table, nullptr);
  // Capturing has to start before the refused calls, or their messages would not be in the log
  // taken below.
  compat_debug_capture(1);
  uint32_t value = 0;
  EXPECT_NE(crc->CRC32_cal(nullptr, reinterpret_cast<const uint8_t *>("a"), 1), 0);
  EXPECT_NE(crc->CRC32_get(nullptr, &value), 0);
  // A real handle leaves the null output pointer as the sole reason for refusal, and the handle
  // must still be releasable afterwards.
  crc32_handle *handle = crc->CRC32_init();
  EXPECT_NE(crc->CRC32_get(handle, nullptr), 0);
  EXPECT_NE(crc->CRC32_uninit(nullptr), 0);
  EXPECT_EQ(crc->CRC32_uninit(handle), 0);
  std::string log = compat::debug_take();
  for (const char *name : {"Err: CRC32_cal", "Err: CRC32_get", "Err: CRC32_uninit"})
    EXPECT_NE(log.find(name), std::string::npos) << name << "\n" << log;
}

}  // namespace
