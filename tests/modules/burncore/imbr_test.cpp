// The engine's IMBR partition table: the reader with its copies, and the walks over the entries
// in use (part count, translation-layer start).
#include "engine_package_fixture.h"
#include "imbr_record.h"

namespace {

using pkgtool::bytes;

// The three named parts come first in both sizes; the extended table adds p3 to p19, which makes
// 20. That is more than the 15 entries of the small record, so the tail of the list needs the
// larger one. The added parts touch each other: p3 starts at 20300 with 100 sectors and p4 at
// 20400.
pkgtool::imbr_table sample_table(bool extended) {
  pkgtool::imbr_table table;
  table.extended = extended;
  table.parts = {{"boot", 2, 0, 2048}, {"kernel", 6, 2048, 8192}, {"rootfs", pkgtool::imbr_kind(3) | 2, 10240, 4096}};
  if (extended)
    for (int i = 3; i < 20; ++i) table.parts.push_back({"p" + std::to_string(i), 0, 20000u + 100u * i, 100});
  return table;
}

class imbr_reader : public engine_package_fixture {
 protected:
  const crcsum_if *crcsum() { return module<crcsum_if>(CRCSUM_GUID); }

  // Each call rewrites the same work file and returns the reader's own result, 0 when a copy was
  // taken. A failed file write is reported but does not stop the call.
  int read(const bytes &file, burn_imbr_record *out) {
    const std::string path = work_file("imbr");
    EXPECT_TRUE(pkgtool::write_file(path, file));
    return pom_get_imbr_para(crcsum(), path.c_str(), out);
  }

  // Only the length of the packed record is compared, so whatever a 512-byte record leaves in the
  // rest of the engine's larger struct is not checked.
  static void expect_table(const burn_imbr_record &record, const pkgtool::imbr_table &table) {
    const bytes expected = pkgtool::imbr_record(table);
    EXPECT_EQ(
        bytes(reinterpret_cast<const uint8_t *>(&record), reinterpret_cast<const uint8_t *>(&record) + expected.size()),
        expected);
  }
};

TEST_F(imbr_reader, a_good_table_is_read_in_both_record_sizes) {
  for (bool extended : {false, true}) {
    burn_imbr_record record;
    ASSERT_EQ(read(pkgtool::imbr_file(sample_table(extended)), &record), 0) << extended;
    expect_table(record, sample_table(extended));
    EXPECT_EQ(imbr_entry_count(&record), extended ? 31 : 15);
  }
}

// One pattern of damage to the copies. Indexes count from 0, so {0, 2, 3} leaves the second copy
// good; a plain file has four copies and an extended one has two.
struct copy_case {
  const char *name;
  bool extended;
  std::vector<int> corrupted;  // copies whose CRC is broken
  bool readable;
};

void PrintTo(const copy_case &c, std::ostream *out) { *out << c.name; }

class imbr_copies : public imbr_reader, public ::testing::WithParamInterface<copy_case> {};

TEST_P(imbr_copies, each_copy_is_tried_until_one_passes) {
  const copy_case &c = GetParam();
  const pkgtool::imbr_table table = sample_table(c.extended);
  bytes file = pkgtool::imbr_file(table);
  const size_t copy = c.extended ? 1024 : 512;
  // Flipping every bit of byte 40 is sure to change it, and the byte lies past the magic at 4 and
  // the flag at 8, so the copy fails on its CRC alone. For index 2 of a plain table this is byte 2
  // * 512 + 40 = 1064.
  for (int index : c.corrupted) file[index * copy + 40] ^= 0xFF;
  burn_imbr_record record;
  EXPECT_EQ(read(file, &record) == 0, c.readable);
  if (c.readable) expect_table(record, table);
}

INSTANTIATE_TEST_SUITE_P(copies, imbr_copies,
                         ::testing::Values(copy_case{"first_bad", false, {0}, true},
                                           copy_case{"only_the_second_good", false, {0, 2, 3}, true},
                                           copy_case{"only_the_third_good", false, {0, 1, 3}, true},
                                           copy_case{"only_the_fourth_good", false, {0, 1, 2}, true},
                                           copy_case{"all_four_bad", false, {0, 1, 2, 3}, false},
                                           copy_case{"extended_first_bad_second_good", true, {0}, true},
                                           copy_case{"extended_both_bad", true, {0, 1}, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(imbr_reader, a_later_copy_is_read_within_the_file_and_a_short_one_is_not_taken) {
  bytes file = pkgtool::imbr_file(sample_table(false));
  file[40] ^= 0xFF;
  file.resize(1024 + 100);  // copies 1 and 2 whole, copy 3 cut short, copy 4 missing
  // With the second copy broken as well, the next candidate has only 100 of its 512 bytes. The
  // file is still over the 1024-byte minimum, so the refusal comes from the copies and not from
  // the file size.
  file[512 + 40] ^= 0xFF;
  burn_imbr_record record;
  EXPECT_NE(read(file, &record), 0);
}

TEST_F(imbr_reader, a_wrong_magic_or_extension_flag_or_length_fails) {
  burn_imbr_record record;
  bytes file = pkgtool::imbr_file(sample_table(false));
  // The damaged files change the first copy only and keep the later ones good, so failing here
  // shows that a wrong magic or flag ends the reading, where a wrong CRC moves on to the next
  // copy.
  bytes bad_magic = file;
  bad_magic[4] = 'i';
  EXPECT_NE(read(bad_magic, &record), 0) << "the first copy's magic is not retried";
  bytes bad_flag = file;
  bad_flag[8] = 2;
  EXPECT_NE(read(bad_flag, &record), 0);
  EXPECT_NE(read(bytes(file.begin(), file.begin() + 1023), &record), 0) << "a table file has 1024 bytes at least";
  EXPECT_NE(pom_get_imbr_para(crcsum(), work_file("missing").c_str(), &record), 0);
  EXPECT_NE(pom_get_imbr_para(nullptr, work_file("imbr").c_str(), &record), 0);
}

TEST_F(imbr_reader, a_later_copy_with_another_extension_flag_is_not_taken) {
  bytes file = pkgtool::imbr_file(sample_table(true));
  // The first copy still says extended and fails only on its CRC, so the reader goes on to offset
  // 1024 and finds a record that is good in itself but has the other flag.
  file[40] ^= 0xFF;
  // The second 1024 bytes hold two good 512-byte records instead of the extended copy.
  bytes small = pkgtool::imbr_record(sample_table(false));
  std::copy(small.begin(), small.end(), file.begin() + 1024);
  std::copy(small.begin(), small.end(), file.begin() + 1536);
  burn_imbr_record record;
  EXPECT_NE(read(file, &record), 0);
}

TEST(imbr_walks, the_part_count_stops_at_the_first_unused_entry) {
  pkgtool::imbr_table table = sample_table(false);
  // The gap entry has a name but zeros for its numbers, so a name alone does not make an entry
  // count as used.
  table.parts.push_back({"gap", 0, 0, 0, 0});
  table.parts.push_back({"late", 0, 90000, 10});
  const bytes raw = pkgtool::imbr_record(table);
  // Zeroed first, because the small record fills only the front part of the struct.
  burn_imbr_record record{};
  memcpy(&record, raw.data(), raw.size());
  uint32_t count = 5;
  ASSERT_EQ(get_imbr_part_count(&record, &count), 0);
  EXPECT_EQ(count, 5u + 3u) << "the count is added to";
  const bytes ext = pkgtool::imbr_record(sample_table(true));
  memcpy(&record, ext.data(), ext.size());
  count = 0;
  ASSERT_EQ(get_imbr_part_count(&record, &count), 0);
  EXPECT_EQ(count, 20u);
}

TEST(imbr_walks, the_translation_layer_starts_after_the_last_raw_partition) {
  struct nftl_case {
    std::vector<pkgtool::imbr_part> parts;
    uint32_t start;
  };
  const nftl_case cases[] = {
      {{{"a", pkgtool::imbr_kind(1), 0, 1024}, {"b", pkgtool::imbr_kind(3), 1024, 1024}}, 0},
      {{{"a", pkgtool::imbr_kind(1), 0, 1024},
        {"b", pkgtool::imbr_kind(4), 1024, 1024},
        {"n", pkgtool::imbr_kind(2), 2048, 4096}},
       2048},
      {{{"n", pkgtool::imbr_kind(2), 0, 4096}}, 77},  // no raw partition: left as it was
  };
  for (const nftl_case &c : cases) {
    pkgtool::imbr_table table;
    table.parts = c.parts;
    const bytes raw = pkgtool::imbr_record(table);
    burn_imbr_record record{};
    memcpy(&record, raw.data(), raw.size());
    // 77 is no case's computed start, so a result left alone can be told from a written 0. In the
    // second case the answer is 1024 + 1024 = 2048, where b ends and n begins.
    uint32_t start = 77;
    ASSERT_EQ(get_nftl_start(&record, &start), 0);
    EXPECT_EQ(start, c.start);
  }
}

}  // namespace
