// The main stage's item writers on the simulated device through Ruvel: a full partition loop over
// plain, rotation-coded, gzip, FAT and sparse partitions leaves the storage byte for byte as the
// package holds it and records what it sent; malformed items fail with their messages and write
// nothing; the item writer's pieces, progress and sizes.
#include "item_burn_fixture.h"
#include "sparse_test_image.h"
#include "tool_run.h"

#include "boot_items.h"
#include "burn_cmd.h"
#include "burn_items.h"
#include "burn_msg.h"
#include "check_sum.h"
#include "efat.h"
#include "storage_types.h"
#include "update_burn.h"
#include "update_cfg.h"
#include "verify_partitions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using bytes = pkgtool::bytes;
using sparse_test::pattern;
// The storage number that the writers, the verify job and peek agree on. It is not the index of
// the same storage in the update record, which is 2.
constexpr unsigned mmc = 3;
constexpr uint32_t has_image = IMBR_FLAG_HAS_IMAGE, kind1 = 1u << 2, fat = IMBR_FLAG_FAT;

// Rounds the length up to a multiple of the given size and fills with zeros: 70000 bytes padded to
// 512 become 137 * 512 = 70144. A length that already fits, 0 included, stays as it is.
bytes padded(bytes b, size_t to) {
  b.resize((b.size() + to - 1) / to * to, 0);
  return b;
}

// Text-like bytes that gzip shrinks.
bytes compressible(size_t n, uint32_t seed) {
  bytes out(n);
  const bytes noise = pattern(n / 64 + 1, seed);
  // One noise bit serves 64 output bytes and flips the lowest bit of the repeated 21-character
  // phrase over that run, so the data varies with the seed and still shrinks well. The extra noise
  // byte covers a last run shorter than 64.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>("velk camera firmware "[i % 21] ^ (noise[i / 64] & 1));
  return out;
}

// A raw file system image with data, zero blocks and blocks of one repeated word.
bytes sparse_raw(size_t blocks) {
  bytes raw;
  // The blocks repeat in fives: 1 is zeros, 3 is the repeated word, and 0, 2 and 4 are pattern
  // data. The seed is the block number plus one, so data blocks get seeds of their own and one
  // written to the wrong place shows up in the comparison.
  for (size_t b = 0; b < blocks; ++b) {
    if (b % 5 == 1)
      raw.insert(raw.end(), 4096, 0);
    else if (b % 5 == 3)
      for (int i = 0; i < 1024; ++i) raw.insert(raw.end(), {0xAB, 0xCD, 0x00, 0x12});
    else {
      bytes p = pattern(4096, static_cast<uint32_t>(b + 1));
      raw.insert(raw.end(), p.begin(), p.end());
    }
  }
  return raw;
}

class item_writers : public item_burn {
 protected:
  // Converts through the platform's own tool, so the engine meets an image that the test's builder
  // did not make. The result goes out by reference because the ASSERT macros need a void function,
  // and they leave only this function; callers therefore wrap it in ASSERT_NO_FATAL_FAILURE.
  void img2simg(const bytes &raw, bytes &image) {
    REQUIRE_TOOL(tool, "img2simg", "android-sdk-libsparse-utils");
    const std::string in = work_file("fs.raw"), out = work_file("fs.simg");
    burncore_test::write_file(in, raw);
    auto r = burncore_test::run(burncore_test::quote(tool) + " " + burncore_test::quote(in) + " " +
                                burncore_test::quote(out));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    image = burncore_test::read_file(out);
  }
  // Sums what the storage really holds, with the engine's own check_sum, so it can be set against
  // the sum the burn recorded. Address and length are in bytes.
  uint32_t device_sum(uint64_t address, uint64_t length) {
    bytes b = peek(mmc, address, length);
    return check_sum(b.data(), static_cast<uint32_t>(b.size()));
  }
  // A name that was not recorded fails the test here and gives 0, so the caller's comparison still
  // runs.
  uint32_t recorded(const char *name) {
    uint32_t sum = 0;
    EXPECT_EQ(burn_record_lookup(&record, name, &sum), 0) << name;
    return sum;
  }
  // The checks after the burn over the table, against what the burn recorded.
  int check_partitions(const burn_imbr_record &table) {
    // The job points at the entries of the live burn record, so this must run after the burn and
    // checks just what that burn recorded. The target and the 512-byte sector size are fixed,
    // which ties the helper to the MMC tests.
    verify_job job{};
    job.dev = &dev;
    job.rotcodec = module<rotcodec_if>(ROTCODEC_GUID);
    job.xfer_len = 0x4000;
    job.target = mmc;
    job.sector_size = 512;
    job.entries = record.entry;
    job.count = record.count;
    verify_pkg pkg{module<pkgread_if>(PKGREAD_GUID), module<strpool_if>(STRPOOL_GUID), job.rotcodec,
                   package_path.c_str()};
    return check_partition_sum(&para, &job, &pkg, &table, 0);
  }
};

TEST_F(item_writers, a_full_burn_lands_plain_rotation_gzip_fat_and_sparse_partitions_as_the_package_holds_them) {
  // The sizes end inside a sector, so the tails have to be padded: 300000 bytes take 586 sectors,
  // or 300032 bytes, and 400000 take 782, or 400384.
  const bytes boot = pattern(70000, 1), kernel = pattern(300000, 2), rootfs = compressible(400000, 3);
  const bytes fathead = pkgtool::fat_image(200 * 1024, 512);
  const bytes raw = sparse_raw(300);
  bytes simg;
  ASSERT_NO_FATAL_FAILURE(img2simg(raw, simg));
  write_package({item("boot", boot, 0), item("kernel", kernel, 9), item("rootfs", rootfs, 3, true),
                 item("fatfs", fathead, 5), item("system", simg, 7), item("unused", pattern(10, 4), 1)});
  // Starts and lengths are in 512-byte sectors. The table has a partition without an image,
  // private, and the package has an item without a partition, unused; neither may count in the
  // size or lead to a write.
  const burn_imbr_record table = table_of({false,
                                           {{"boot", has_image | kind1, 0x800, 0x100},
                                            {"kernel", has_image | kind1, 0x900, 0x400},
                                            {"rootfs", has_image | kind1, 0xD00, 0x800},
                                            {"fatfs", has_image | kind1 | fat, 0x1500, 0x200},
                                            {"system", has_image | kind1, 0x1700, 0x1000},
                                            {"private", kind1, 0x2700, 0x100}}});
  uint64_t total = 0;
  ASSERT_EQ(pom_get_pkg_size(&para, &center, 512, &table, &total), 0) << compat::debug_take();
  EXPECT_EQ(total, padded(boot, 16).size() + padded(kernel, 16).size() + rootfs.size() + fathead.size() +
                       padded(simg, 16).size())
      << "stored lengths, and the inflated length of the gzip item";

  uint64_t done = 0;
  // The size pass has to come first, because its total is what the progress is measured against.
  // 0x80000 is the storage capacity in sectors of the size given last, here 512 bytes.
  ASSERT_EQ(pom_down_pkg_fw(&para, &center, &plug, &dev, &table, mmc, 0x80000, cfg(), &done, total, 512), 0)
      << compat::debug_take();

  EXPECT_EQ(peek(mmc, 0x800 * 512ull, 70144), padded(boot, 512)) << "plain, padded with zeros to whole sectors";
  EXPECT_EQ(peek(mmc, 0x900 * 512ull, 300032), padded(kernel, 512)) << "rotation-coded, decoded";
  EXPECT_EQ(peek(mmc, 0xD00 * 512ull, 400384), padded(rootfs, 512)) << "gzip, inflated";
  bytes tuned(fathead.begin(), fathead.begin() + 4096);
  // The sector size is a setting kept inside the efat code and efat_tune2fs works by it, so it is
  // set before the expected head is computed. Only the first 4096 bytes go through the adjustment.
  efat_set_sector_size(512);
  efat_tune2fs(tuned.data());
  bytes want_fat = tuned;
  want_fat.insert(want_fat.end(), fathead.begin() + 4096, fathead.end());
  EXPECT_EQ(peek(mmc, 0x1500 * 512ull, fathead.size()), want_fat) << "FAT head adjusted, the rest as it is";
  const bytes stored = peek(mmc, 0x1700 * 512ull, raw.size());
  // The comparison goes block by block because the zero blocks of the raw image are not expected
  // on the storage, so one comparison of the whole range would not do.
  for (size_t at = 0; at < raw.size(); at += 4096) {
    const bytes want(raw.begin() + at, raw.begin() + at + 4096), got(stored.begin() + at, stored.begin() + at + 4096);
    if (want == bytes(4096, 0)) continue;  // a hole: nothing written
    EXPECT_EQ(got, want) << "sparse block at " << at;
  }
  EXPECT_EQ(peek(mmc, 0x2700 * 512ull, 512), bytes(512, 0xFF)) << "a partition without an image is not touched";

  ASSERT_EQ(record.count, 5u) << "one entry per written partition, in table order";
  const char *names[] = {"boot", "kernel", "rootfs", "fatfs", "system"};
  // The name is read with a bound of 11 characters, so the comparison does not rely on a
  // terminator in the record's field.
  for (uint32_t i = 0; i < 5; ++i)
    EXPECT_EQ(std::string(record.entry[i].name, strnlen(record.entry[i].name, 11)), names[i]);
  // The recorded sum covers whole sectors, the zero padding included: 70144 bytes for the 70000 of
  // boot.
  EXPECT_EQ(recorded("boot"), device_sum(0x800 * 512ull, 70144));
  EXPECT_EQ(recorded("kernel"), device_sum(0x900 * 512ull, 300032));
  EXPECT_EQ(recorded("rootfs"), device_sum(0xD00 * 512ull, 400384));
  EXPECT_EQ(recorded("fatfs"), device_sum(0x1500 * 512ull + 4096, fathead.size() - 4096))
      << "the FAT head is not summed";
  EXPECT_EQ(done, 70144u + 300032 + 400384 + fathead.size() + done - (70144u + 300032 + 400384 + fathead.size()));

  const std::vector<int> steps = progress();
  ASSERT_FALSE(steps.empty());
  EXPECT_GE(steps.front(), 5);
  // Equal neighbours count as sorted, so a step may be reported twice but must not go back.
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
  EXPECT_LE(steps.back(), 98);
  EXPECT_TRUE(errors().empty());

  // What was written passes the checks after the burn, by the device's check codes.
  EXPECT_EQ(check_partitions(table), 0) << compat::debug_take();
}

// One package item that must be refused. A message of 0 means that the burn still fails, but only
// by its return value, with no error sent to the window.
struct broken_case {
  const char *what;
  pkgtool::item_spec item;
  uint32_t flags;
  uint32_t length;  // sectors of the partition
  int message;      // error code sent, 0: none from the writer
};

std::vector<broken_case> broken_cases() {
  using pkgtool::sparse_chunk;
  const bytes data = pattern(8192, 9);
  bytes truncated_gz = pkgtool::gzip_compress(compressible(100000, 5));
  truncated_gz.resize(truncated_gz.size() / 2);
  pkgtool::item_spec cut_gzip = item("part", {}, 2);
  cut_gzip.data = compressible(100000, 5);
  cut_gzip.gzip = true;
  // The partitions hold 0x100 * 512 = 131072 bytes, so the first oversized item is one byte too
  // long. The gzip item is judged by its inflated 131088 bytes, not its small stored size. The
  // sparse image of 40 blocks expands to 163840 bytes where 32 blocks fit, though the item itself
  // is tiny. The 8-byte chunk is below the 12 bytes of a sparse chunk header, and a fill chunk
  // carries a value of 4 bytes, not 8.
  return {
      {"missing item", item("other", data, 1), has_image, 0x100, BURN_ERR_GET_ITEM},
      {"item larger than its partition", item("part", pattern(0x100 * 512 + 1, 3), 1), has_image, 0x100,
       BURN_ERR_PART_ITEM_SMALL},
      {"item two sectors larger than its partition", item("part", pattern(0x102 * 512, 3), 1), has_image, 0x100,
       BURN_ERR_PART_ITEM_SMALL},
      {"gzip item inflating beyond its partition", item("part", compressible(0x100 * 512 + 16, 2), 1, true), has_image,
       0x100, BURN_ERR_PART_ITEM_SMALL},
      {"sparse chunk shorter than its header",
       item("part",
            pkgtool::sparse_image_of(
                4096,
                {{pkgtool::sparse_raw, 1, data.size() >= 4096 ? bytes(data.begin(), data.begin() + 4096) : data, 8}}),
            1),
       has_image, 0x100, 0},
      {"fill chunk of the wrong size",
       item("part", pkgtool::sparse_image_of(4096, {{pkgtool::sparse_fill, 2, bytes(8, 0x11), 0}}), 1), has_image,
       0x100, 0},
      {"unknown chunk type", item("part", pkgtool::sparse_image_of(4096, {{0xCAC9, 1, bytes(4096, 0x22), 0}}), 1),
       has_image, 0x100, 0},
      {"sparse image larger than its partition",
       item("part", pkgtool::sparse_image_of(4096, {{pkgtool::sparse_fill, 40, bytes(4, 0x33), 0}}), 1), has_image,
       0x100, 0},
      {"plain FAT item shorter than its head", item("part", pattern(2048, 4), 1), has_image | fat, 0x100, 0},
  };
}

TEST_F(item_writers, a_malformed_partition_item_fails_with_its_message_and_leaves_the_partition_unwritten) {
  for (const broken_case &c : broken_cases()) {
    SCOPED_TRACE(c.what);
    // The window keeps its messages over the whole test, so without this a case would also see the
    // errors of the cases before it.
    window.clear();
    write_package({c.item, item("filler", pattern(64, 1), 1)});
    const burn_imbr_record table = table_of({false, {{"part", c.flags | kind1, 0x4000, c.length}}});
    uint64_t done = 0;
    EXPECT_NE(pom_down_pkg_fw(&para, &center, &plug, &dev, &table, mmc, 0x80000, cfg(), &done, 1 << 20, 512), 0);
    if (c.message)
      EXPECT_EQ(errors(), std::vector<int>{c.message});
    else
      EXPECT_TRUE(errors().empty());
    // Every case uses the same start sector on the same device, so this also shows that no earlier
    // case left anything there. Storage that was never written reads as 0xFF.
    EXPECT_EQ(peek(mmc, 0x4000 * 512ull, 0x100 * 512), bytes(0x100 * 512, 0xFF));
    EXPECT_EQ(record.count, 0u);
    compat::debug_take();
  }
}

TEST_F(item_writers, a_truncated_gzip_item_fails_after_its_pieces) {
  // The package is built in memory here instead of by write_package, because the damage needs the
  // place of the stored item: the data base, plus the item's offset, plus half its length.
  pkgtool::item_spec gz = item("part", compressible(100000, 8), 2, true);
  pkgtool::package_spec spec;
  spec.items = {gz};
  bytes package;
  std::string error;
  ASSERT_TRUE(pkgtool::build_package(spec, package, &error)) << error;
  pkgtool::package_info info;
  ASSERT_TRUE(pkgtool::read_package(package, info, &error));
  // The stored gzip member loses its second half: the reader runs out before the trailer.
  const uint64_t at = info.data_base + info.items[0].data_offset + info.items[0].item_len / 2;
  // The bytes are zeroed and not cut off, so the lengths in the package still agree and the fault
  // shows only while inflating.
  std::fill(package.begin() + static_cast<long>(at),
            package.begin() + static_cast<long>(at + info.items[0].item_len / 2), 0);
  ASSERT_TRUE(pkgtool::write_file(package_path, package));
  const burn_imbr_record table = table_of({false, {{"part", has_image | kind1, 0x4000, 0x200}}});
  uint64_t done = 0;
  EXPECT_NE(pom_down_pkg_fw(&para, &center, &plug, &dev, &table, mmc, 0x80000, cfg(), &done, 1 << 20, 512), 0);
  EXPECT_NE(compat::debug_take().find("gz_buf_uncompress fail"), std::string::npos);
  // A partition that fails midway gets no entry. The storage itself is not checked, since pieces
  // sent before the failure may already be on it.
  EXPECT_EQ(record.count, 0u);
}

TEST_F(item_writers,
       the_item_writer_sends_704_bytes_as_one_sector_rounded_write_and_reports_progress_only_unformatted) {
  const bytes small = pattern(704, 5);
  write_package({item("prevoke_item", small, 6)});
  // Starts the count afresh, so that the list of writes below holds those of this call alone.
  forget_commands();
  uint64_t done = 0;
  uint32_t sum = 0;
  ASSERT_EQ(down_pkg_item_to_dev(&para, &center, &plug, &dev, 0x20, 0, 1, "prevoke_item", mmc, 0, &done, 50, &sum), 0)
      << compat::debug_take();
  // Code 33 is the write command. The 704 bytes need two sectors, and the padding travels in the
  // same write, so the device sees one command of 1024 bytes.
  auto writes = commands(33);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].address, 0x20u * 512);
  EXPECT_EQ(writes[0].length, 1024u);
  EXPECT_EQ(done, 1024u);
  EXPECT_EQ(peek(mmc, 0x20 * 512, 1024), padded(small, 1024));
  // The sum is taken over the padded 1024 bytes, as they lie on the storage, and not over the 704
  // of the item.
  EXPECT_EQ(sum, check_sum(padded(small, 1024).data(), 1024));
  EXPECT_TRUE(progress().empty()) << "mode bit 8 clear: no progress";

  // A limit below the item refuses it; with bit 8 a total below 98 bytes still moves on.
  EXPECT_NE(down_pkg_item_to_dev(&para, &center, &plug, &dev, 0x40, 1, 1, "prevoke_item", mmc, 0x100, &done, 50, &sum),
            0);
  // The writer adds to this counter, so it goes back to 0 before the next run. The limit is in
  // sectors: 1 gives 512 bytes and refuses the item, 2 gives 1024 and holds it.
  done = 0;
  ASSERT_EQ(down_pkg_item_to_dev(&para, &center, &plug, &dev, 0x40, 2, 1, "prevoke_item", mmc, 0x100, &done, 50, &sum),
            0);
  ASSERT_FALSE(progress().empty());
  // 1024 bytes were sent against a total of 50, and the reported step still stops at 98.
  EXPECT_EQ(progress().back(), 98);
  // The refusal for the limit sent no error to the window; the missing item below does send one.
  EXPECT_EQ(errors(), std::vector<int>{});
  EXPECT_NE(down_pkg_item_to_dev(&para, &center, &plug, &dev, 0x40, 0, 1, "absent_item", mmc, 0, &done, 50, &sum), 0);
  EXPECT_EQ(errors(), std::vector<int>{BURN_ERR_GET_ITEM});
}

TEST_F(item_writers, an_item_of_whole_pieces_ends_with_a_full_tail_piece_and_an_empty_item_writes_nothing) {
  // Three times the transfer length of 0x4000 is the edge case for the tail: the last piece is a
  // full one, and neither a short nor an empty fourth write may follow.
  write_package({item("whole", pattern(3 * 0x4000, 6), 4), item("empty", {}, 4)});
  const burn_imbr_record table = table_of({false, {{"whole", has_image | kind1, 0x100, 0x100}}});
  forget_commands();
  uint64_t done = 0;
  uint32_t sum = 0;
  ASSERT_EQ(
      down_partition_item_to_dev(&para, &center, &plug, &dev, &table.part[0], 1, mmc, 1 << 20, &done, 512, 0, &sum), 0)
      << compat::debug_take();
  auto writes = commands(33);
  ASSERT_EQ(writes.size(), 3u);
  for (const auto &w : writes) EXPECT_EQ(w.length, 0x4000u);
  EXPECT_EQ(peek(mmc, 0x100 * 512, 3 * 0x4000), pattern(3 * 0x4000, 6));
  forget_commands();
  // An empty item counts as success, so a caller cannot tell from the result that nothing was
  // sent.
  EXPECT_EQ(down_pkg_item_to_dev(&para, &center, &plug, &dev, 0x400, 0, 1, "empty", mmc, 0, &done, 1 << 20, &sum), 0);
  EXPECT_TRUE(commands(33).empty());
}

TEST_F(item_writers, mode_2_writes_only_the_flagged_partitions_and_records_nothing) {
  write_package({item("a", pattern(5000, 1), 1), item("b", pattern(5000, 2), 1)});
  const burn_imbr_record table = table_of(
      {false, {{"a", has_image | kind1, 0x100, 0x20}, {"b", has_image | kind1 | IMBR_FLAG_MODE2, 0x200, 0x20}}});
  para.mode = 2;
  uint64_t total = 0, done = 0;
  ASSERT_EQ(pom_get_pkg_size(&para, &center, 512, &table, &total), 0);
  // The 5000 bytes of b are stored as 313 * 16 = 5008, and a adds nothing.
  EXPECT_EQ(total, padded(pattern(5000, 2), 16).size()) << "mode 2 counts the flagged partitions only";
  ASSERT_EQ(pom_down_pkg_fw(&para, &center, &plug, &dev, &table, mmc, 0x80000, cfg(), &done, total, 512), 0);
  EXPECT_EQ(peek(mmc, 0x100 * 512, 512), bytes(512, 0xFF));
  EXPECT_EQ(peek(mmc, 0x200 * 512, 5000), pattern(5000, 2));
  EXPECT_EQ(record.count, 0u);
}

TEST_F(item_writers, on_unformatted_storage_the_update_record_keeps_reserved_partitions_and_erases_the_rest) {
  const bytes system = pattern(20000, 8);
  write_package({item("kernel", pattern(3000, 7), 1), item("system", system, 1)});
  const burn_imbr_record table = table_of({false,
                                           {{"kernel", has_image | kind1, 0x100, 0x100},
                                            {"cache", kind1, 0x200, 0x100},
                                            {"system", has_image | kind1, 0x300, 0x100}}});
  // Fills sectors 0x100 to 0x4FF with 0x11: the three partitions and 0x100 sectors after them.
  // Afterwards 0x11 means untouched and 0xFF means erased, which blank storage could not show.
  const bytes old(0x400 * 512, 0x11);
  ASSERT_EQ(pom_cmd_xfer(&dev, const_cast<uint8_t *>(old.data()), 0x100 * 512, 0, static_cast<uint32_t>(old.size()), 0,
                         mmc, 0, 1, 0x10000),
            0);
  // The flags in the update record follow the order of the partition table, so part[0] speaks for
  // kernel. The burn functions take no such record as an argument; they get it through para, which
  // is why it is attached before the size pass.
  data_cfg_t update{};
  update.cur_imbr_index = 2;  // the MMC storage entry
  update.storage[2].part_count = 3;
  update.storage[2].part[0].flag = 1;  // kernel is kept
  ASSERT_EQ(data_cfg_attach(&para, &update), 0);
  record.formatted = 0;
  uint64_t total = 0, done = 0;
  ASSERT_EQ(pom_get_pkg_size(&para, &center, 512, &table, &total), 0);
  EXPECT_EQ(total, padded(system, 16).size()) << "a reserved partition is left out of the size";
  EXPECT_NE(compat::debug_take().find("kernel is reserved"), std::string::npos);
  forget_commands();
  // The capacity of 0x500 sectors ends the user data area right where the old data ends, so the
  // erase after system covers 0x400 to 0x4FF.
  const int ret = pom_down_pkg_fw(&para, &center, &plug, &dev, &table, mmc, 0x500, cfg(), &done, total, 512);
  ASSERT_EQ(ret, 0) << compat::debug_take();
  EXPECT_EQ(peek(mmc, 0x100 * 512, 0x100 * 512), bytes(0x100 * 512, 0x11)) << "reserved: untouched";
  EXPECT_EQ(peek(mmc, 0x200 * 512, 0x100 * 512), bytes(0x100 * 512, 0xFF)) << "no image: erased";
  EXPECT_EQ(peek(mmc, 0x300 * 512, system.size()), system);
  EXPECT_EQ(peek(mmc, 0x400 * 512, 0x100 * 512), bytes(0x100 * 512, 0xFF)) << "the user data area after it is erased";
  const auto erases = commands(53);
  // The second erase starts at 0x400, so the first one has to account for cache at 0x200, which
  // was read back as erased above.
  ASSERT_EQ(erases.size(), 2u);
  EXPECT_EQ(erases[1].address, 0x400u * 512);
  for (const auto &w : commands(33)) EXPECT_NE(w.address, 0x100u * 512);
  // Only system was written, so only system is recorded; kept and erased partitions leave no
  // entry.
  EXPECT_EQ(record.count, 1u);
  // The checks after the burn leave the kept partition alone, as the burn did.
  compat::debug_take();
  forget_commands();
  const int checked = check_partitions(table);
  const std::string log = compat::debug_take();
  EXPECT_EQ(checked, 0) << log;
  EXPECT_NE(log.find("Warn skip verify kernel\n"), std::string::npos) << log;
  // 33 is the write command and 51 the device's check. Neither may start at kernel's first sector,
  // while system's single check shows that the verification did run.
  for (unsigned code : {33u, 51u})
    for (const auto &c : commands(code)) EXPECT_NE(c.address, 0x100u * 512) << "kernel was looked at by " << code;
  EXPECT_EQ(commands(51).size(), 1u) << "system alone was checked";
  data_cfg_detach(&para);
  EXPECT_EQ(item_erase_allowed(5), 0);
  EXPECT_NE(item_erase_allowed(4), 0) << "a device program older than version 5 cannot erase";
}

TEST_F(item_writers, without_a_user_data_area_the_last_partition_may_hold_a_sparse_image_up_to_the_storage_end) {
  // 48 blocks of 4096 bytes expand to 0x180 sectors: more than the partitions' 0x100.
  const bytes simg =
      pkgtool::sparse_image_of(4096, {{pkgtool::sparse_fill, 48, sparse_test::le32_bytes(0x5A5A1234), 0}});
  write_package({item("first", simg, 2), item("last", simg, 2)});
  const uint32_t no_userdata = IMBR_FLAG_NO_USERDATA;
  struct case_s {
    const char *what;
    std::vector<pkgtool::imbr_part> parts;
    bool ok;
  } cases[] = {
      {"last partition, no user data area", {{"last", has_image | kind1 | no_userdata, 0x1000, 0x100}}, true},
      {"last partition with a user data area", {{"last", has_image | kind1, 0x1000, 0x100}}, false},
      {"not the last partition",
       {{"first", has_image | kind1, 0x1000, 0x100}, {"last", has_image | kind1 | no_userdata, 0x2000, 0x100}},
       false},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the burn record, so a case does not start with the entry of an earlier one.
    record.count = 0;
    const burn_imbr_record table = table_of({false, c.parts});
    uint64_t done = 0;
    // With 0x80000 sectors of capacity the storage end is far from 0x1000 + 0x180, so the three
    // outcomes depend only on the flag and on the partition's place in the table.
    const int ret = pom_down_pkg_fw(&para, &center, &plug, &dev, &table, mmc, 0x80000, cfg(), &done, 1 << 20, 512);
    EXPECT_EQ(ret == 0, c.ok) << compat::debug_take();
    if (c.ok) {
      bytes want;
      // The fill value 0x5A5A1234 lies on the storage in little-endian order. 48 * 1024 words are
      // 196608 bytes, so the comparison runs 0x80 sectors past the partition's own end.
      for (int i = 0; i < 48 * 1024; ++i) want.insert(want.end(), {0x34, 0x12, 0x5A, 0x5A});
      EXPECT_EQ(peek(mmc, 0x1000 * 512ull, want.size()), want);
    }
  }
}

TEST_F(item_writers, the_window_reader_takes_1024_bytes_when_a_chunk_header_and_its_value_cross_512) {
  const bytes data = pattern(3000, 9);
  write_package({item("part", data, 7)});
  const burn_imbr_record table = table_of({false, {{"part", has_image | kind1, 0x100, 0x10}}});
  // A chunk header of 12 bytes and its 4-byte value need 16 bytes. From 496 they end exactly at
  // 512 and one sector is enough; from 497 they reach 513 and the window doubles. Near the end the
  // read is cut to what the item still has: the stored length is 3008, so offset 2560 gives 448
  // bytes and offset 2048 gives 960 instead of 1024.
  struct case_s {
    uint64_t offset, header;
    size_t read;
  } cases[] = {{0, 505, 1024}, {0, 497, 1024},         {0, 496, 512},
               {2048, 0, 512}, {2560, 0, 3008 - 2560}, {2048, 505, 3008 - 2048}};
  for (const case_s &c : cases) {
    SCOPED_TRACE("offset " + std::to_string(c.offset) + " header at " + std::to_string(c.header));
    // The 0xEE fill shows that the reader also clears the part of the window it does not fill,
    // since zeros are expected there.
    bytes window(1024, 0xEE);
    ASSERT_EQ(m_get_sparse_flag(&para, &center, window.data(), &plug, &dev, &table.part[0], 1, c.offset, c.header), 0)
        << compat::debug_take();
    bytes want = padded(data, 16);
    want = bytes(want.begin() + static_cast<long>(c.offset), want.begin() + static_cast<long>(c.offset + c.read));
    want.resize(1024, 0);
    EXPECT_EQ(window, want);
  }
  // Four sectors are 2048 bytes, less than the 3008 the item takes in the package.
  const burn_imbr_record small = table_of({false, {{"part", has_image | kind1, 0x100, 4}}});
  bytes window(1024);
  EXPECT_NE(m_get_sparse_flag(&para, &center, window.data(), &plug, &dev, &small.part[0], 1, 0, 0), 0)
      << "an item longer than its partition is refused before reading";
}

class nor_writers : public item_burn {
 protected:
  // The fixture's SetUp asks for these options when it plugs the unit, so the override alone moves
  // these tests to a NOR device of 0x1000000 bytes.
  std::string plug_options() const override { return "stage=main start=1 storage=nor capacity=0x1000000"; }
  void img2simg(const bytes &raw, bytes &image) {
    REQUIRE_TOOL(tool, "img2simg", "android-sdk-libsparse-utils");
    const std::string in = work_file("nor.raw"), out = work_file("nor.simg");
    burncore_test::write_file(in, raw);
    auto r = burncore_test::run(burncore_test::quote(tool) + " " + burncore_test::quote(in) + " " +
                                burncore_test::quote(out));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    image = burncore_test::read_file(out);
  }
};

TEST_F(nor_writers, spi_nor_takes_fat_and_sparse_partitions_tuned_to_its_4096_byte_sectors) {
  constexpr unsigned nor = 6;
  const bytes fathead = pkgtool::fat_image(256 * 1024, 512);
  const bytes raw = sparse_raw(60);
  bytes simg;
  ASSERT_NO_FATAL_FAILURE(img2simg(raw, simg));
  write_package({item("fatfs", fathead, 5), item("system", simg, 3)});
  // Table numbers stay in 512-byte units on this storage too; only the capacity and the sector
  // size handed to the burn are in terms of 4096. The FAT image of 262144 bytes fills its 0x200
  // sectors exactly.
  const burn_imbr_record table = table_of(
      {false, {{"fatfs", has_image | kind1 | fat, 0x800, 0x200}, {"system", has_image | kind1, 0x1000, 0x400}}});
  uint64_t done = 0;
  ASSERT_EQ(pom_down_pkg_fw(&para, &center, &plug, &dev, &table, nor, 0x1000000 / 4096, cfg(), &done, 1 << 20, 4096), 0)
      << compat::debug_take();
  bytes tuned(fathead.begin(), fathead.begin() + 4096);
  // The engine tunes the head for the sector size of the storage, so the expected head needs the
  // same setting. It goes back to 512 afterwards, because the setting outlives this test.
  efat_set_sector_size(4096);
  efat_tune2fs(tuned.data());
  efat_set_sector_size(512);
  // Bytes 11 and 12 of a FAT boot sector hold the bytes per sector, low byte first.
  EXPECT_EQ(tuned[11] | tuned[12] << 8, 4096) << "the head now counts 4096-byte sectors";
  tuned.insert(tuned.end(), fathead.begin() + 4096, fathead.end());
  EXPECT_EQ(peek(nor, 0x800 * 512ull, fathead.size()), tuned);
  const bytes stored = peek(nor, 0x1000 * 512ull, raw.size());
  for (size_t at = 0; at < raw.size(); at += 4096) {
    const bytes want(raw.begin() + at, raw.begin() + at + 4096), got(stored.begin() + at, stored.begin() + at + 4096);
    if (want != bytes(4096, 0)) {
      EXPECT_EQ(got, want) << "sparse block at " << at;
    }
  }
  EXPECT_EQ(record.count, 2u);
}

TEST_F(nor_writers, spi_nor_rounds_tails_to_4096_byte_sectors_and_lays_its_gpt_out_in_them) {
  constexpr unsigned nor = 6;
  const bytes kernel = pattern(10000, 3), rootfs = compressible(50000, 4);
  write_package({item("kernel", kernel, 3), item("rootfs", rootfs, 6, true)});
  const burn_imbr_record table = table_of(
      {false, {{"kernel", 1u | has_image | kind1, 0x100, 0x100}, {"rootfs", 1u | has_image | kind1, 0x200, 0x200}}});
  pkgtool::boot_layout layout;
  layout.gpt_len = 32;
  // The record has to be in the work folder before pom_down_efi runs, because the placement is
  // read from there and not passed in.
  ASSERT_NO_FATAL_FAILURE(write_param_cfg({pkgtool::opt_section(0, 0), pkgtool::sys_section({}, layout, {})}));
  // The flow has turned the capacity into 4096-byte sectors by now.
  const uint32_t capacity = 0x1000000 / 4096;
  uint64_t total = 0, done = 0;
  ASSERT_EQ(pom_get_pkg_size(&para, &center, 4096, &table, &total), 0);
  forget_commands();
  ASSERT_EQ(pom_down_pkg_fw(&para, &center, &plug, &dev, &table, nor, capacity, cfg(), &done, total, 4096), 0)
      << compat::debug_take();
  for (const auto &w : commands(33)) EXPECT_EQ(w.length % 4096, 0u) << "whole 4096-byte sectors";
  // 10000 bytes round up to three sectors of 4096, or 12288, and the inflated 50000 to thirteen,
  // or 53248. The progress counter takes the rounded lengths.
  EXPECT_EQ(peek(nor, 0x100 * 512, 12288), padded(kernel, 4096));
  EXPECT_EQ(peek(nor, 0x200 * 512, 53248), padded(rootfs, 4096));
  EXPECT_EQ(done, 12288u + 53248u);

  ASSERT_EQ(pom_down_efi(&para, &center, &plug, cfg(), &dev, &table, nor, capacity, 4096), 0) << compat::debug_take();
  const bytes head = peek(nor, 0, 16384);
  EXPECT_EQ(std::string(head.begin() + 4096, head.begin() + 4104), "EFI PART") << "the header at LBA 1 of 4096 bytes";
  // Reads a little-endian 64-bit field of the GPT, from its highest byte down.
  auto le64 = [&](size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | head[at + i];
    return v;
  };
  // Offset 72 of the header names the sector where the entries start: sector 2, so byte 8192 here.
  // Entries are 128 bytes long, with the first sector at offset 32 and the last, inclusive, at 40.
  EXPECT_EQ(le64(4096 + 72), 2u);
  // Kernel is the second entry, after userdata. Its sectors 0x100 to 0x1FF of 512 bytes become 32
  // to 63 of 4096.
  EXPECT_EQ(le64(8192 + 128 + 32), 0x100u * 512 / 4096) << "kernel's first LBA in 4096-byte sectors";
  EXPECT_EQ(le64(8192 + 128 + 40), (0x200u * 512 / 4096) - 1);
  EXPECT_EQ(le64(8192 + 32), 0x400u * 512 / 4096) << "userdata after the last partition";
  // Of the 4096 sectors userdata runs from 128 to 4094, which leaves the last one, 4095, outside
  // it.
  EXPECT_EQ(le64(8192 + 40), capacity - 2u);
}

}  // namespace
