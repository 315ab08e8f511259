// FAT image tuner: images made by mkfs.fat with 512-byte sectors and filled by mtools are tuned
// to 2048 and 4096 bytes per sector and must still pass fsck.fat and give back their files;
// sizes the tuner refuses leave the image as it was.
#include <gtest/gtest.h>

#include <compat/compat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "efat.h"
#include "random_bytes.h"
#include "tool_run.h"

namespace {

using burncore_test::quote;
using burncore_test::run;

// Joins two bytes with the low one first, as FAT stores its fields: bytes 00 02 at offset 11 read
// as 0x0200, that is 512. There is no bounds check, so the buffer must hold at least at + 2 bytes.
uint32_t get16(const std::vector<uint8_t> &b, int at) { return b[at] | (b[at + 1] << 8); }
uint32_t get32(const std::vector<uint8_t> &b, int at) { return get16(b, at) | (get16(b, at + 2) << 16); }

// Carries an image from make_image to expect_same_files. The map keeps the exact bytes that went
// in, so the check after tuning needs no second source.
struct fat_image {
  std::string path;
  std::map<std::string, std::vector<uint8_t>> files;  // mtools path -> content
};

// mkfs.fat with 512-byte sectors; a few files and a sub-folder copied in with mcopy.
void make_image(fat_image &img, const std::string &mkfs_args, int blocks) {
  // The tool checks and ASSERT macros here leave only this helper, not the test that called it.
  // The caller therefore wraps the call in ASSERT_NO_FATAL_FAILURE; without that it would go on
  // with a half-made image.
  REQUIRE_TOOL(mkfs, "mkfs.fat", "dosfstools");
  REQUIRE_TOOL(mcopy, "mcopy", "mtools");
  REQUIRE_TOOL(mmd, "mmd", "mtools");
  std::string dir = burncore_test::work_dir();
  img.path = dir + "/fat.img";
  // mkfs.fat counts its size argument in blocks of 1024 bytes, not in sectors: 16384 blocks make a
  // 16 MiB image of 32768 sectors of 512 bytes.
  auto r = run(mkfs + " -C -S 512 " + mkfs_args + " " + quote(img.path) + " " + std::to_string(blocks));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // 300000 bytes span many clusters, so reading this file back follows a long FAT chain. The seeds
  // 1 and 2 give the two binary files different contents.
  img.files["::big.bin"] = test_support::random_bytes(300000, 1);
  img.files["::note.txt"] = std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'};
  img.files["::sub/inner.bin"] = test_support::random_bytes(70001, 2);
  // The folder has to exist before the loop copies ::sub/inner.bin into it.
  r = run(mmd + " -i " + quote(img.path) + " ::sub");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  int n = 0;
  for (const auto &[name, bytes] : img.files) {
    std::string src = dir + "/in" + std::to_string(n++);
    burncore_test::write_file(src, bytes);
    r = run(mcopy + " -i " + quote(img.path) + " " + quote(src) + " " + quote(name));
    ASSERT_EQ(r.exit_code, 0) << r.output;
  }
}

// Runs the tuner on the image's first 4096 bytes, as the writers do, and writes them back in
// place (the large images stay sparse).
int tune_head(const std::string &path, uint32_t sector_size) {
  // Returns 1 when the image cannot be opened or is shorter than the head, otherwise the tuner's
  // own result. The head is written back whatever the tuner returned, so a caller has to look at
  // the result.
  std::vector<uint8_t> head(EFAT_HEAD_SIZE);
  // Mode r+b updates the file in place. A mode that truncates would drop everything behind the
  // head.
  FILE *f = fopen(path.c_str(), "r+b");
  if (f == nullptr) return 1;
  if (fread(head.data(), 1, head.size(), f) != head.size()) {
    fclose(f);
    return 1;
  }
  // The size is state kept outside the call, so it must be set before efat_tune2fs, which takes
  // just the buffer.
  efat_set_sector_size(sector_size);
  int ret = efat_tune2fs(head.data());
  // Goes back to offset 0 so the head lands where it came from. C also requires a seek between
  // reading and writing on one update stream.
  fseek(f, 0, SEEK_SET);
  fwrite(head.data(), 1, head.size(), f);
  fclose(f);
  return ret;
}

// Reads back through mcopy, which finds the data by the tuned boot sector. A wrong reserved count,
// FAT size or cluster size would send it to other bytes, so equal contents show that the layout
// still fits.
void expect_same_files(const fat_image &img) {
  REQUIRE_TOOL(mcopy, "mcopy", "mtools");
  std::string out = burncore_test::work_dir() + "/out";
  for (const auto &[name, bytes] : img.files) {
    // The target file is the same for each copy, and -n lets mcopy overwrite it without asking.
    auto r = run(mcopy + " -n -i " + quote(img.path) + " " + quote(name) + " " + quote(out));
    ASSERT_EQ(r.exit_code, 0) << name << ": " << r.output;
    EXPECT_EQ(burncore_test::read_file(out), bytes) << name;
  }
}

// One tuning that must succeed. The mkfs arguments have to give counts that divide evenly by
// sector_size / 512, or the tuner would refuse the image.
struct tune_case {
  uint32_t sector_size;
  const char *mkfs_args;
  int blocks;
};

// GoogleTest finds this by its name and prints the case in failure messages with it, instead of
// dumping the struct's raw bytes.
void PrintTo(const tune_case &c, std::ostream *os) { *os << c.sector_size << " " << c.mkfs_args; }

class burncore_efat_tune : public testing::TestWithParam<tune_case> {};

TEST_P(burncore_efat_tune, tuned_image_passes_fsck_and_keeps_its_files) {
  const tune_case &c = GetParam();
  REQUIRE_TOOL(fsck, "fsck.fat", "dosfstools");
  fat_image img;
  // Stops the test here if the image could not be built, since the checks below would otherwise
  // compare an incomplete image.
  ASSERT_NO_FATAL_FAILURE(make_image(img, c.mkfs_args, c.blocks));
  // The tuner sees the image's head only; the files checked below cover the rest.
  std::vector<uint8_t> before = burncore_test::read_file(img.path, EFAT_HEAD_SIZE);

  ASSERT_EQ(tune_head(img.path, c.sector_size), 0);

  std::vector<uint8_t> after = burncore_test::read_file(img.path, EFAT_HEAD_SIZE);
  ASSERT_EQ(after.size(), before.size());
  // The number of old sectors in a new one: 4 for 2048 and 8 for 4096. The checks below multiply
  // the new value by f instead of dividing the old one, so a lost remainder shows: 6 / 4 stored as
  // 1 would give back 4, not 6.
  const uint32_t f = c.sector_size / 512;
  // FAT keeps the sector total in 16 bits at offset 19, or in 32 bits at offset 32 when the first
  // field is 0. Tuning may move the total from one to the other, so each side is read by the same
  // rule.
  uint32_t total_before = get16(before, 19) ? get16(before, 19) : get32(before, 32);
  uint32_t total_after = get16(after, 19) ? get16(after, 19) : get32(after, 32);
  EXPECT_EQ(get16(after, 11), c.sector_size);
  EXPECT_EQ(after[13] * f, before[13]);
  EXPECT_EQ(get16(after, 14) * f, get16(before, 14));
  EXPECT_EQ(get16(after, 22) * f, get16(before, 22));
  EXPECT_EQ(total_after * f, total_before);
  // The field that does not hold the total must be 0. A total of 8192 belongs at offset 19 with
  // zeros at 32; one of 100000 belongs at 32 with zeros at 19.
  EXPECT_EQ(total_after > 0xFFFF ? get16(after, 19) : get32(after, 32), 0u) << "one total field only";
  // Nothing but the rescaled fields moved.
  for (size_t i = 0; i < before.size(); i++) {
    // The root entry count at offsets 17 and 18 is left out on purpose: it counts entries of 32
    // bytes, not sectors. 512 entries take 16384 bytes, which are 32 sectors of 512 or 8 of 2048,
    // so the count itself must stay.
    bool field = i == 11 || i == 12 || i == 13 || i == 14 || i == 15 || i == 19 || i == 20 || i == 22 || i == 23 ||
                 (i >= 32 && i < 36);
    if (!field) {
      ASSERT_EQ(after[i], before[i]) << "byte " << i;
    }
  }

  // With -n fsck.fat only reports and repairs nothing, so the image that mcopy reads next is the
  // one the tuner left.
  auto r = run(fsck + " -n " + quote(img.path));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  ASSERT_NO_FATAL_FAILURE(expect_same_files(img));
}

// Here -s is sectors per cluster, -R the reserved sectors and -r the root entries. With -s 4 and
// 2048 a cluster becomes exactly one sector, the smallest allowed. The last image has about 400000
// sectors, which become about 100000, still more than 16 bits hold.
INSTANTIATE_TEST_SUITE_P(sector_sizes, burncore_efat_tune,
                         testing::Values(tune_case{2048, "-F 16 -s 4 -R 4 -r 512", 16384},
                                         tune_case{4096, "-F 16 -s 8 -R 8 -r 512", 16384},
                                         tune_case{2048, "-F 12 -s 4 -R 4 -r 512", 5000},
                                         // total above 0xFFFF after the division: kept in the 32-bit field
                                         tune_case{2048, "-F 16 -s 16 -R 4 -r 512", 200000}),
                         [](const testing::TestParamInfo<tune_case> &info) {
                           // Several cases share the size 2048, so the index is added to keep the
                           // test names unique, as GoogleTest requires.
                           return "to_" + std::to_string(info.param.sector_size) + "_" + std::to_string(info.index);
                         });

// One refusal with the return value and the log text that must come with it. The patch covers
// headers that mkfs.fat would not write by itself.
struct refusal_case {
  const char *name;
  const char *mkfs_args;
  int blocks;
  uint32_t sector_size;
  int patch_offset;  // -1: none
  uint16_t patch_value;
  int result;
  const char *log;
};

void PrintTo(const refusal_case &c, std::ostream *os) { *os << c.name; }

class burncore_efat_refusal : public testing::TestWithParam<refusal_case> {};

// Works on a copy of the head in memory; the image file is not written. The log text matters as
// much as the result, because many of the cases return the same -EFAT_EINVAL and only the message
// tells which check refused.
TEST_P(burncore_efat_refusal, refused_image_stays_unchanged) {
  const refusal_case &c = GetParam();
  REQUIRE_TOOL(mkfs, "mkfs.fat", "dosfstools");
  std::string path = burncore_test::work_dir() + "/fat.img";
  auto r = run(mkfs + " -C -S 512 " + c.mkfs_args + " " + quote(path) + " " + std::to_string(c.blocks));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::vector<uint8_t> head = burncore_test::read_file(path);
  head.resize(EFAT_HEAD_SIZE);
  if (c.patch_offset >= 0) {
    // Stores the value low byte first: 0x300 at offset 11 becomes 00 03. For the cluster size a
    // second byte would land on offset 14 and overwrite the low half of the reserved count, so the
    // refusal could come from the wrong check.
    head[c.patch_offset] = static_cast<uint8_t>(c.patch_value);
    if (c.patch_offset != EFAT_BPB_SECTORS_PER_CLUSTER)  // the one byte-wide field
      head[c.patch_offset + 1] = static_cast<uint8_t>(c.patch_value >> 8);
  }
  // Taken after the patch, so the comparison below shows what the tuner changed and not what the
  // test did.
  const std::vector<uint8_t> before = head;

  compat_debug_capture(1);
  efat_set_sector_size(c.sector_size);
  int ret = efat_tune2fs(head.data());
  std::string log = compat::debug_take();
  compat_debug_capture(0);

  EXPECT_EQ(ret, c.result);
  EXPECT_EQ(head, before);
  EXPECT_NE(log.find(c.log), std::string::npos) << log;
}

// The factor is 4 for 2048 and 8 for 4096, and each division case breaks one count: 32766 leaves 2
// over 4, 33 leaves 1, 12 leaves 4 over 8. 16 root entries fill 512 bytes, one old sector, which
// is no whole new one. The option -a stops mkfs.fat from aligning the 6 reserved sectors to the
// cluster size, so they stay 6.
INSTANTIATE_TEST_SUITE_P(
    sizes, burncore_efat_refusal,
    testing::Values(refusal_case{"cluster_below_one_sector", "-F 16 -s 4 -R 8 -r 512", 16384, 4096, -1, 0, -EFAT_EINVAL,
                                 "invalid adjust param"},
                    refusal_case{"reserved_below_one_sector", "-F 16 -s 8 -R 8 -r 512", 16384, 4096, 14, 4,
                                 -EFAT_EINVAL, "invalid adjust param"},
                    refusal_case{"odd_original_sector_size", "-F 16 -s 4 -R 4 -r 512", 16384, 2048, 11, 0x300,
                                 -EFAT_EINVAL, "invalid org_sector_size(0x300)"},
                    refusal_case{"port_sector_too_large", "-F 16 -s 4 -R 4 -r 512", 16384, 8192, -1, 0, -EFAT_EINVAL,
                                 "invalid sector_size(0x2000)"},
                    refusal_case{"port_sector_not_power_of_two", "-F 16 -s 4 -R 4 -r 512", 16384, 1536, -1, 0,
                                 -EFAT_EINVAL, "invalid sector_size(0x600)"},
                    refusal_case{"port_sector_zero", "-F 16 -s 4 -R 4 -r 512", 16384, 0, -1, 0, -EFAT_EIO,
                                 "efat_dev_get_sector_size fail(0x0)"},
                    refusal_case{"total_not_multiple", "-F 16 -s 4 -R 4 -r 512", 16384, 2048, 19, 32766, -EFAT_EINVAL,
                                 "org_total_sectors(0x7ffe) mod mul(0x4) is not 0"},
                    refusal_case{"fat_size_not_multiple", "-F 16 -s 4 -R 4 -r 512", 16384, 2048, 22, 33, -EFAT_EINVAL,
                                 "org_fat_size(0x21) mod mul(0x4) is not 0"},
                    // Dividing these would move the FATs, the root directory or the data area.
                    refusal_case{"reserved_not_multiple", "-a -F 16 -s 4 -R 6 -r 512", 16384, 2048, -1, 0, -EFAT_EINVAL,
                                 "org_rsv_sector_cnt(0x6) mod mul(0x4) is not 0"},
                    refusal_case{"cluster_not_multiple", "-F 16 -s 8 -R 8 -r 512", 16384, 4096, 13, 12, -EFAT_EINVAL,
                                 "org_cluster_size(0xc) mod mul(0x8) is not 0"},
                    refusal_case{"root_dir_not_multiple", "-F 16 -s 4 -R 4 -r 512", 16384, 2048, 17, 16, -EFAT_EINVAL,
                                 "org_root_dir_sectors(0x1) mod mul(0x4) is not 0"},
                    refusal_case{"fat32", "-F 32 -s 8 -R 32", 70000, 2048, -1, 0, -EFAT_EINVAL,
                                 "fat32 image not supported"}),
    [](const testing::TestParamInfo<refusal_case> &info) { return info.param.name; });

// When the port's sector size is not above the one in the image there is nothing to scale, and
// that counts as success: the result is 0, not an error.
TEST(burncore_efat, same_or_smaller_size_changes_nothing) {
  REQUIRE_TOOL(mkfs, "mkfs.fat", "dosfstools");
  for (uint32_t declared : {512u, 2048u}) {
    std::string path = burncore_test::work_dir() + "/fat.img";
    // Both choices give clusters of 2048 bytes, 4 x 512 or 1 x 2048, so the two images differ
    // mainly in the sector size they declare.
    std::string cluster = declared == 512 ? " -s 4 " : " -s 1 ";
    auto r = run(mkfs + " -C -S " + std::to_string(declared) + " -F 16" + cluster + quote(path) + " 16384");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::vector<uint8_t> head = burncore_test::read_file(path);
    head.resize(EFAT_HEAD_SIZE);
    const std::vector<uint8_t> before = head;
    efat_set_sector_size(512);
    EXPECT_EQ(efat_tune2fs(head.data()), 0);
    EXPECT_EQ(head, before) << declared;
  }
}

TEST(burncore_efat, null_image_fails_to_open) {
  compat_debug_capture(1);
  efat_set_sector_size(2048);
  // The tuner returns its general I/O error, while the number of the failed open, -22, appears
  // only in the log. That is why both are checked.
  EXPECT_EQ(efat_tune2fs(nullptr), -EFAT_EIO);
  std::string log = compat::debug_take();
  compat_debug_capture(0);
  EXPECT_NE(log.find("efat_dev_open"), std::string::npos) << log;
  EXPECT_NE(log.find("fail(-22)"), std::string::npos) << log;
}

TEST(burncore_efat, print_buf_dumps_sixteen_bytes_a_line) {
  std::vector<uint8_t> bytes(35);
  // The cast wraps after 0xFF, so the 17th byte is 00 and the last three are 10 11 12. Values with
  // letters and with leading zeros both get printed.
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(0xF0 + i);
  compat_debug_capture(1);
  EXPECT_EQ(print_buf(bytes.data(), 35), 0);
  // A null buffer is logged as an error but still returns 0, so a caller cannot tell it from the
  // result.
  EXPECT_EQ(print_buf(nullptr, 4), 0);
  std::string log = compat::debug_take();
  compat_debug_capture(0);
  // The header gives the length, the full lines and the bytes left over: 35 = 2 x 16 + 3.
  EXPECT_NE(log.find("data(35:2:3):"), std::string::npos) << log;
  EXPECT_NE(log.find("F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF \n"), std::string::npos) << log;
  EXPECT_NE(log.find("10 11 12 \n"), std::string::npos) << log;
  EXPECT_NE(log.find("[FAT_ERR][print_buf]"), std::string::npos) << log;
}

// The tables registered first hold for the process: a port whose memory or device fails gives
// the tuner's error numbers. Each runs in its own process, since registration cannot be undone.
int g_fail_what = 0;
// Static storage starts as zeros, so the role below sets just the boot sector bytes that matter.
uint8_t g_disk[EFAT_HEAD_SIZE];

// g_fail_what picks the one call that fails: 1 is malloc, 2 read, 3 write, 4 sync, and 0 lets all
// of them work.
void *failing_malloc(size_t size) { return g_fail_what == 1 ? nullptr : malloc(size); }
// Returns a count, so 0 stands for nothing read. Otherwise the call goes on to the RAM disk's own
// table.
uint32_t failing_read(efat_handle h, void *b, uint32_t first, uint32_t count) {
  return g_fail_what == 2 ? 0 : efat_ramdisk_dev_table()->read(h, b, first, count);
}
uint32_t failing_write(efat_handle h, const void *b, uint32_t first, uint32_t count) {
  return g_fail_what == 3 ? 0 : efat_ramdisk_dev_table()->write(h, b, first, count);
}
int failing_sync(efat_handle) { return g_fail_what == 4 ? -1 : 0; }

// The exit code carries the outcome: 100 to 102 mean the set-up or the log was wrong, anything
// else is the tuner's error number made positive.
CHILD_ROLE(efat_failing_port) {
  g_fail_what = std::stoi(args.at(0));
  efat_dev_table dev = *efat_ramdisk_dev_table();
  efat_port_table port = *efat_ramdisk_port_table();
  port.malloc = failing_malloc;
  dev.read = failing_read;
  dev.write = failing_write;
  dev.sync = failing_sync;
  // The first registration returns 0 and the second 1, which leaves the first tables in force.
  // Were the second taken, the failing functions would be replaced and no failure would show.
  if (efat_register(&dev, &port) != 0) return 100;
  if (efat_register(efat_ramdisk_dev_table(), efat_ramdisk_port_table()) != 1) return 101;
  // A minimal FAT16 boot sector that tunes to 2048 when nothing fails.
  g_disk[11] = 0x00, g_disk[12] = 0x02, g_disk[13] = 4, g_disk[14] = 4, g_disk[17] = 0x00, g_disk[18] = 0x02;
  // The 16-bit total stays 0, so the 32-bit one counts: 0x00040000 is 262144 sectors. With a FAT
  // size of 0x100 both divide by 4, giving 65536 and 64.
  g_disk[32] = 0x00, g_disk[33] = 0x00, g_disk[34] = 0x04, g_disk[22] = 0x00, g_disk[23] = 0x01;
  compat_debug_capture(1);
  efat_set_sector_size(2048);
  int ret = efat_tune2fs(g_disk);
  std::string log = compat::debug_take();
  // Indexed by g_fail_what, so the order must match the numbers tested in the failing functions.
  // Entry 0 is a placeholder, since a run without a failure has no message to look for.
  const char *want[] = {"", "efat_malloc fail", "efat_dev_read fail(0)", "efat_dev_write fail(0)",
                        "efat_dev_sync fail"};
  if (g_fail_what != 0 && log.find(want[g_fail_what]) == std::string::npos) return 102;
  return -ret;
}

TEST(burncore_efat, failing_port_gives_error_numbers) {
  // Same order again. The run with 0 shows that the boot sector tunes when nothing fails, so the
  // errors in the other runs come from the failing call.
  const int expected[] = {0, EFAT_ENOMEM, EFAT_EIO, EFAT_EIO, EFAT_EIO};
  for (int what = 0; what < 5; what++)
    EXPECT_EQ(test_support::run_child("efat_failing_port", {std::to_string(what)}), expected[what])
        << "failure " << what;
}

}  // namespace
