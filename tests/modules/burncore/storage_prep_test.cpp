// Storage preparation: the checks of a partition table against the storage, the readers that
// steer the main-stage dispatch, and the partition-table query over the boot stage's tables.
#include "burn_window_recorder.h"
#include "burncore_if.h"
#include "data_items.h"
#include "engine_package_fixture.h"
#include "storage_prep.h"

#include <compat/compat.h>
#include <compat/object_handles.h>

namespace {

using pkgtool::bytes;
using pkgtool::imbr_kind;
using pkgtool::imbr_part;

// Tables written as plain lists of partitions are turned by record_of into the binary record that
// the checks take; bytes beyond the serialized table stay zero. The two table checks run over
// named cases and look only at whether the result is 0. The dispatch tests write a small package,
// pass the fixture's block to a reader or to the stage entry, and then look at the window
// messages, the list handle in the block and the files left behind. The query tests nest three
// tables inside a boot-stage item and compare the answers with the same serialized records.
burn_imbr_record record_of(const pkgtool::imbr_table &table) {
  const bytes raw = pkgtool::imbr_record(table);
  burn_imbr_record record{};
  memcpy(&record, raw.data(), raw.size());
  return record;
}

// Starts, lengths and capacity share one sector unit. `ok` stands for a return value of 0.
struct imbr_check_case {
  const char *name;
  uint32_t type;
  uint32_t capacity;
  std::vector<imbr_part> parts;
  bool ok;
};

// The test framework finds this by argument-dependent lookup and prints the case name on a failure
// instead of a dump of the struct's bytes.
void PrintTo(const imbr_check_case &c, std::ostream *out) { *out << c.name; }

class imbr_para_check : public ::testing::TestWithParam<imbr_check_case> {};

TEST_P(imbr_para_check, partitions_must_be_in_order_and_fit_the_storage) {
  pkgtool::imbr_table table;
  // A table of more than 15 partitions takes the extended form, which only the cases with twenty
  // entries reach.
  table.extended = GetParam().parts.size() > 15;
  table.parts = GetParam().parts;
  const burn_imbr_record record = record_of(table);
  EXPECT_EQ(pom_check_imbr_para(GetParam().type, GetParam().capacity, &record) == 0, GetParam().ok);
}

// The partitions touch without gaps and end at 6144 + 4096 = 10240, so a capacity of 10240 just
// fits and 10239 is one sector short.
const std::vector<imbr_part> ordered = {{"boot", 0, 0, 2048}, {"kernel", 0, 2048, 4096}, {"rootfs", 0, 6144, 4096}};
// Raw partitions to sector 2048, then translation-layer partitions to 2048 + 6144.
const std::vector<imbr_part> spi_nand = {{"boot", imbr_kind(1), 0, 1024},
                                         {"env", imbr_kind(4), 1024, 1024},
                                         {"system", imbr_kind(2), 2048, 4096},
                                         {"data", imbr_kind(2), 6144, 2048}};

// Takes the list by value, so a shared list passed in is not changed by the added entry.
std::vector<imbr_part> with_extra(std::vector<imbr_part> parts, imbr_part extra) {
  parts.push_back(extra);
  return parts;
}

// Each partition is 100 sectors long and starts where the one before it ends, except that entry
// overlap_at starts one sector early: entry 17 at 1699, inside entry 16, which ends at 1700. A
// number of 20 or more gives no overlap; 0 must not be passed, as the first start would wrap below
// zero.
std::vector<imbr_part> twenty_in_order(uint32_t overlap_at) {
  std::vector<imbr_part> parts;
  for (uint32_t i = 0; i < 20; ++i)
    parts.push_back({"p" + std::to_string(i), 0, i * 100 - (i == overlap_at ? 1 : 0), 100});
  return parts;
}

// For type 7 a nonzero capacity is measured from the first translation-layer partition: the table
// ends at 8192 and that layer starts at 2048, so 6144 fits and 6143 does not. Capacity 0 drops the
// size check but keeps the order check. The "late" entry would break both order and size, so that
// case passes only because the walk stops at the unused entry before it. Types 1, 2, 5 and 8 get a
// table that would fit and must still fail.
INSTANTIATE_TEST_SUITE_P(
    cases, imbr_para_check,
    ::testing::Values(imbr_check_case{"mmc_fits", 3, 20480, ordered, true},
                      imbr_check_case{"mmc_exactly_full", 4, 10240, ordered, true},
                      imbr_check_case{"mmc_too_small", 3, 10239, ordered, false},
                      imbr_check_case{"nor_too_small", 6, 10000, ordered, false},
                      imbr_check_case{"nor_fits", 6, 10240, ordered, true},
                      imbr_check_case{"third_starts_inside_second",
                                      3,
                                      20480,
                                      {{"boot", 0, 0, 2048}, {"kernel", 0, 2048, 4096}, {"rootfs", 0, 6143, 10}},
                                      false},
                      imbr_check_case{"an_unused_entry_ends_the_walk", 3, 20480,
                                      with_extra({{"boot", 0, 0, 2048}, {"gap", 0, 0, 0, 0}}, {"late", 0, 0, 999999}),
                                      true},
                      imbr_check_case{"spi_nand_capacity_zero_in_order", 7, 0, spi_nand, true},
                      imbr_check_case{"spi_nand_capacity_counts_from_the_translation_layer", 7, 6144, spi_nand, true},
                      imbr_check_case{"spi_nand_capacity_too_small", 7, 6143, spi_nand, false},
                      imbr_check_case{"spi_nand_capacity_zero_out_of_order",
                                      7,
                                      0,
                                      {{"a", imbr_kind(1), 100, 10}, {"b", imbr_kind(1), 50, 10}},
                                      false},
                      imbr_check_case{"dram_fails", 1, 20480, ordered, false},
                      imbr_check_case{"nand_fails", 2, 20480, ordered, false},
                      imbr_check_case{"type_five_fails", 5, 20480, ordered, false},
                      imbr_check_case{"type_eight_fails", 8, 20480, ordered, false},
                      imbr_check_case{"extended_in_order", 3, 4000, twenty_in_order(99), true},
                      imbr_check_case{"extended_entry_seventeen_overlaps", 3, 4000, twenty_in_order(17), false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(imbr_para_log, partition_names_are_logged_except_for_spi_nand_of_unknown_capacity) {
  pkgtool::imbr_table table;
  table.parts = spi_nand;
  const burn_imbr_record record = record_of(table);
  compat_debug_capture(1);
  ASSERT_EQ(pom_check_imbr_para(7, 0, &record), 0);
  // Taking the log here also keeps the first call's text out of the log examined after the second
  // call.
  EXPECT_EQ(compat::debug_take().find(".name="), std::string::npos);
  ASSERT_EQ(pom_check_imbr_para(7, 100000, &record), 0);
  const std::string log = compat::debug_take();
  // The first and the last of the four entries are looked for, which shows that the logging
  // reaches the end of the table.
  EXPECT_NE(log.find("imbr_para->Partition[0].name=boot"), std::string::npos) << log;
  EXPECT_NE(log.find("imbr_para->Partition[3].name=data"), std::string::npos) << log;
  compat_debug_capture(0);
}

struct ubifs_case {
  const char *name;
  std::vector<imbr_part> parts;
  bool ok;
};

void PrintTo(const ubifs_case &c, std::ostream *out) { *out << c.name; }

class ubifs_check : public ::testing::TestWithParam<ubifs_case> {};

// Two UBI partitions must be neighbours in the table and the second must start exactly where the
// first ends; a table with one or none has nothing to violate.
TEST_P(ubifs_check, ubi_partitions_form_one_run_of_entries_and_addresses) {
  pkgtool::imbr_table table;
  table.parts = GetParam().parts;
  const burn_imbr_record record = record_of(table);
  EXPECT_EQ(pom_check_ubifs(&record) == 0, GetParam().ok);
}

const uint32_t ubi = imbr_kind(3);
const uint32_t raw = imbr_kind(1);

// With u1 at 0 for 10 sectors, u2 must start at 10: 11 leaves a gap and 9 overlaps. In the
// empty-entry case the addresses do meet at 10, so it fails on the entry order alone.
INSTANTIATE_TEST_SUITE_P(
    cases, ubifs_check,
    ::testing::Values(
        ubifs_case{"no_ubi", {{"a", raw, 0, 10}, {"b", raw, 10, 10}}, true},
        ubifs_case{"one_ubi", {{"a", raw, 0, 10}, {"u", ubi, 10, 10}, {"b", raw, 20, 10}}, true},
        ubifs_case{"two_adjacent", {{"a", raw, 0, 10}, {"u1", ubi, 10, 10}, {"u2", ubi, 20, 30}}, true},
        ubifs_case{"separated_by_another_kind", {{"u1", ubi, 0, 10}, {"a", raw, 10, 10}, {"u2", ubi, 20, 10}}, false},
        ubifs_case{"separated_by_an_empty_entry", {{"u1", ubi, 0, 10}, {"", 0, 0, 0, 0}, {"u2", ubi, 10, 10}}, false},
        ubifs_case{"adjacent_entries_with_a_gap", {{"u1", ubi, 0, 10}, {"u2", ubi, 11, 10}}, false},
        ubifs_case{"adjacent_entries_overlapping", {{"u1", ubi, 0, 10}, {"u2", ubi, 9, 10}}, false}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- dispatch readers ----

class dispatch_readers : public engine_package_fixture {
 protected:
  void SetUp() override {
    // The base set-up runs first, so that the window handle goes into the block it has prepared.
    engine_package_fixture::SetUp();
    para.hWnd = window.value();
  }
  burn_window_recorder window;
};

TEST_F(dispatch_readers, the_dump_selector_comes_after_the_running_message) {
  for (uint32_t selector : {0u, 1u, 2u, 3u}) {
    // Messages of the previous round are dropped, so the count of one below belongs to this
    // selector alone.
    window.clear();
    write_package({pkgtool::param_cfg_item({pkgtool::opt_section(0, selector)})});
    // Starting from -1 shows that selector 0 is really stored and not just left over.
    int flag = -1;
    ASSERT_EQ(check_dump_flag(&para, &center, &flag), 0);
    EXPECT_EQ(flag, (int)selector);
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_EQ(window.received[0].msg_type, DORVAT_RUNNING);
    EXPECT_EQ(window.received[0].block, &para) << "sent with the caller's block";
    EXPECT_FALSE(std::filesystem::exists(work_file("param_cfg")));
  }
}

// A missing OPT record counts as selector 0, an ordinary burn, while a missing param_cfg item or
// package file is an error.
TEST_F(dispatch_readers, a_package_without_opt_burns_and_one_without_param_cfg_fails) {
  write_package({pkgtool::param_cfg_item({{"DRAM", {1, 2}}})});
  int flag = -1;
  ASSERT_EQ(check_dump_flag(&para, &center, &flag), 0);
  EXPECT_EQ(flag, 0);
  write_package({pkgtool::data_item("other", bytes(4, 1))});
  EXPECT_NE(check_dump_flag(&para, &center, &flag), 0);
  // This comes last because it points the shared block at a file that does not exist.
  strcpy(para.PKGPath, work_file("missing.pkg").c_str());
  EXPECT_NE(check_dump_flag(&para, &center, &flag), 0);
}

TEST_F(dispatch_readers, the_product_kind_is_raw_above_two_and_partition_otherwise) {
  // The kind is read from bits 2 to 4 alone. The last word is 39: those bits hold 1, so the answer
  // is 2, whereas taking bit 5 along would give 9 and wrongly count as raw.
  const std::pair<uint32_t, int> cases[] = {
      {3u << 2, 1}, {2u << 2, 2}, {7u << 2, 1}, {0, 2}, {(1u << 2) | 3u | (1u << 5), 2}};
  // The count is taken once before the loop, so a handle leaked by any round shows up in that
  // round's comparison.
  const uint32_t handles = compat_handle_count();
  for (const auto &[word, kind] : cases) {
    write_package({pkgtool::param_cfg_item({pkgtool::opt_section(word, 0)})});
    int got = 0;
    ASSERT_EQ(check_burn_file(&para, &center, &got), 0) << word;
    EXPECT_EQ(got, kind) << word;
    EXPECT_EQ(para.rop_prv, 0u) << "the list is freed and its handle released";
    EXPECT_EQ(compat_handle_count(), handles);
  }
  // Unlike the dump selector reader, this one sends the window nothing, even after five calls.
  EXPECT_TRUE(window.received.empty());
}

// The package opens but has no param_cfg, so the failure comes after the list exists and the error
// path has to release it.
TEST_F(dispatch_readers, a_product_kind_read_that_fails_frees_its_list) {
  write_package({pkgtool::data_item("other", bytes(4, 1))});
  int kind = 0;
  EXPECT_NE(check_burn_file(&para, &center, &kind), 0);
  EXPECT_EQ(para.rop_prv, 0u);
}

// ---- the main stage's dispatch by mode ----

struct dispatch_case {
  const char *name;
  // Modes 2, 4 and 5 name their flow directly; the other values used here, 0, 1, 3 and 0xFF, leave
  // the choice to the package's selector.
  uint8_t mode;
  bool package;  // a package whose OPT record holds the selector and product word below
  // Has an effect only when `package` is true, since otherwise no package is written.
  uint32_t selector;
  bool succeeds;
  bool running_first;  // running message 501 with the caller's block before anything else
  int error;           // the one error last (0: none)
  bool flow_runs;      // the package burn ran: its own running message 501 with its copy
};

void PrintTo(const dispatch_case &c, std::ostream *out) { *out << c.name; }

class main_stage_dispatch : public engine_package_fixture, public ::testing::WithParamInterface<dispatch_case> {
 protected:
  void SetUp() override {
    engine_package_fixture::SetUp();
    para.hWnd = window.value();
  }
  burn_window_recorder window;
};

TEST_P(main_stage_dispatch, each_mode_reaches_its_flow_or_says_why_not) {
  const dispatch_case &c = GetParam();
  if (c.package)
    write_package({pkgtool::param_cfg_item({pkgtool::opt_section(3u << 2, c.selector)})});
  else
    strcpy(para.PKGPath, work_file("missing.pkg").c_str());
  para.mode = c.mode;
  EXPECT_EQ(DorvatPomEntry(&para) == 0, c.succeeds);
  // The total is exact, so an extra message fails the test as well as a missing one. It is
  // asserted before the indexing below, which relies on it.
  const size_t expected = (c.running_first ? 1 : 0) + (c.flow_runs ? 1 : 0) + (c.error ? 1 : 0);
  ASSERT_EQ(window.received.size(), expected);
  if (c.running_first) {
    EXPECT_EQ(window.received[0].msg_type, DORVAT_RUNNING);
    EXPECT_EQ(window.received[0].block, &para);
  }
  if (c.error) {
    EXPECT_EQ(window.received.back().msg_type, DORVAT_ERROR);
    // A search limited to position 0 tests for a prefix: the text must begin with the code in
    // brackets, such as "[103]".
    EXPECT_EQ(window.received.back().info.rfind("[" + std::to_string(c.error) + "]", 0), 0u)
        << window.received.back().info;
  }
  if (c.flow_runs) {
    // The burn's own running message comes just before the closing error: index 0 of 2 for mode 2,
    // index 1 of 3 for a burn chosen by selector. A case with flow_runs therefore needs a nonzero
    // error, or this index would be off.
    EXPECT_EQ(window.received[expected - 2].msg_type, DORVAT_RUNNING);
    EXPECT_NE(window.received[expected - 2].block, &para) << "the burn sends with its own copy";
  }
  EXPECT_EQ(para.rop_prv, 0u) << "nothing of the readers is left in the block";
}

INSTANTIATE_TEST_SUITE_P(
    modes, main_stage_dispatch,
    // The package burn opens the package, then the device: no device path gives 103. The network
    // burn checks its network record first: without one it ends with 211 before its running message.
    ::testing::Values(dispatch_case{"package_burn", 2, true, 0, false, false, 103, true},
                      dispatch_case{"network_burn_without_a_network_record", 4, true, 0, false, false, 211, false},
                      dispatch_case{"product_image", 5, true, 0, false, false, 211, false},
                      dispatch_case{"product_image_without_a_package", 5, false, 0, false, false, 211, false},
                      dispatch_case{"selector_burn", 0, true, 0, false, true, 103, true},
                      dispatch_case{"selector_dump_from_device", 1, true, 1, false, true, 211, true},
                      dispatch_case{"selector_dump_from_disk", 0xFF, true, 2, false, true, 211, false},
                      dispatch_case{"selector_that_runs_nothing", 3, true, 3, true, true, 0, false},
                      dispatch_case{"selector_without_a_package", 0, false, 0, false, true, 211, false}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- partition-table query ----

class imbr_info_query : public engine_package_fixture {
 protected:
  pkgtool::imbr_table nand, nor, mmc;

  void SetUp() override {
    engine_package_fixture::SetUp();
    nand.parts = {{"boot", raw, 0, 1024}, {"env", raw, 1024, 1024}, {"system", imbr_kind(2), 2048, 4096}};
    // Bit 9 on the last partition is what makes the NOR table report no user data, whatever OPT
    // says.
    nor.parts = {{"boot", raw, 0, 64}, {"fs", raw | (1u << 9), 64, 1000}};
    // Twenty partitions need the extended form, whose record is 1024 bytes instead of 512.
    mmc.extended = true;
    for (uint32_t i = 0; i < 20; ++i) mmc.parts.push_back({"m" + std::to_string(i), 2, i * 2048, 2048});
  }

  // The tables go into an inner package wrapped in the boot-stage item, so a query has to unpack
  // twice to reach them. The first argument becomes the third word given to the OPT section.
  void write(uint32_t no_userdata_word, bool corrupt_nor = false) {
    pkgtool::package_spec inner;
    inner.items = {pkgtool::imbr_item("imbr_spi_nand", nand), pkgtool::imbr_item("imbr_spi_nor", nor),
                   pkgtool::imbr_item("imbr_mmc", mmc)};
    if (corrupt_nor) {
      bytes &file = inner.items[1].data;
      // The item repeats its record every 512 bytes, so one bit is flipped in each copy; damage to
      // a single copy would leave intact ones to fall back on.
      for (size_t copy = 0; copy < file.size(); copy += 512) file[copy + 20] ^= 1;
    }
    pkgtool::item_spec tailgon;
    std::string error;
    ASSERT_TRUE(pkgtool::tailgon_item(inner, tailgon, &error)) << error;
    write_package({pkgtool::param_cfg_item({pkgtool::opt_section(0, 0, no_userdata_word)}), tailgon,
                   pkgtool::data_item("prevoke_item", bytes(600, 2))});
  }

  // Called after successes and failures alike, because the query must remove what it unpacked on
  // both paths.
  void expect_no_files() {
    for (const char *name : {"tailgon_item", "imbr_spi_nand", "imbr_spi_nor", "imbr_mmc", "param_cfg"})
      EXPECT_FALSE(std::filesystem::exists(work_file(name))) << name;
  }

  static bytes record_bytes(const imbr_info &info, size_t size) { return bytes(info.record, info.record + size); }
};

TEST_F(imbr_info_query, each_storage_gets_its_table_part_count_and_user_data_flag) {
  write(0);
  imbr_info info[3];
  // The fill with 0xCC makes a field that the query forgets to set stand out as a wrong value
  // instead of a lucky zero.
  memset(info, 0xCC, sizeof info);
  ASSERT_EQ(burn_get_imbr_info(&para, info), 0);
  EXPECT_EQ(record_bytes(info[0], 512), pkgtool::imbr_record(nand));
  EXPECT_EQ(record_bytes(info[1], 512), pkgtool::imbr_record(nor));
  EXPECT_EQ(record_bytes(info[2], 1024), pkgtool::imbr_record(mmc));
  // User data counts as one more part: three partitions give 4 here, and the twenty of the MMC
  // table give 21.
  EXPECT_EQ(info[0].part_count, 4);
  EXPECT_EQ(info[0].has_userdata, 1);
  EXPECT_EQ(info[1].part_count, 2) << "the last partition keeps no user data";
  EXPECT_EQ(info[1].has_userdata, 0);
  EXPECT_EQ(info[2].part_count, 21);
  EXPECT_EQ(info[2].has_userdata, 1);
  expect_no_files();
}

TEST_F(imbr_info_query, the_engines_partition_table_query_answers_the_same_tables) {
  write(0);
  imbr_info direct[3], through_entry[3];
  ASSERT_EQ(burn_get_imbr_info(&para, direct), 0);
  ASSERT_EQ(DorvatGetImbrInfo(&para, through_entry), 0);
  for (int i = 0; i < 3; ++i) {
    // Only the first 512 bytes are compared, which for the extended MMC table is the first half of
    // its record.
    EXPECT_EQ(record_bytes(through_entry[i], 512), record_bytes(direct[i], 512)) << i;
    EXPECT_EQ(through_entry[i].part_count, direct[i].part_count) << i;
  }
  expect_no_files();
}

// With bit 1 set, the NAND count drops from 4 to 3 and the MMC count from 21 to 20, while NOR
// stays at 2 because it had no user data to lose.
TEST_F(imbr_info_query, the_opt_no_user_data_bit_clears_every_storage) {
  write(1u << 1);
  imbr_info info[3];
  ASSERT_EQ(burn_get_imbr_info(&para, info), 0);
  EXPECT_EQ(info[0].part_count, 3);
  EXPECT_EQ(info[1].part_count, 2);
  EXPECT_EQ(info[2].part_count, 20);
  for (const imbr_info &one : info) EXPECT_EQ(one.has_userdata, 0);
}

TEST_F(imbr_info_query, a_bad_table_or_a_missing_boot_stage_fails_and_leaves_no_files) {
  imbr_info info[3];
  // Only the NOR table is damaged, yet the whole query has to fail: one bad table is not skipped
  // in favour of the two good ones.
  write(0, true);
  EXPECT_NE(burn_get_imbr_info(&para, info), 0);
  expect_no_files();
  write_package({pkgtool::param_cfg_item({pkgtool::opt_section(0, 0)})});
  EXPECT_NE(burn_get_imbr_info(&para, info), 0);
  expect_no_files();
  EXPECT_NE(burn_get_imbr_info(nullptr, info), 0);
  EXPECT_NE(burn_get_imbr_info(&para, nullptr), 0);
}

}  // namespace
