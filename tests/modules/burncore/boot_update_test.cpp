// Boot-stage copies, the GPT with its protective MBR and the update burn on the simulated device
// through Ruvel: copies land at their places, sgdisk reads the GPT back from the storage image,
// a table the GPT cannot describe writes nothing, and an update burn writes what its list selects
// with the size sums that go with it.
#include "item_burn_fixture.h"
#include "sparse_test_image.h"
#include "tool_run.h"

#include "boot_items.h"
#include "burn_cmd.h"
#include "burn_items.h"
#include "burn_msg.h"
#include "check_sum.h"
#include "dev_programs.h"
#include "pkg_access.h"
#include "storage_types.h"
#include "update_burn.h"
#include "verify_partitions.h"

#include <compat/virtual_clock.h>
#include <tagged_program.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

using bytes = pkgtool::bytes;
using sparse_test::pattern;
// The storage type these tests burn to; the scan program further down reports the same 3.
constexpr unsigned mmc = 3;
// Flags to be combined. A partition without in_gpt stays out of the GPT, and one without has_image
// gets nothing from an update burn even if the list selects it.
constexpr uint32_t has_image = IMBR_FLAG_HAS_IMAGE, kind1 = 1u << 2, in_gpt = 1u;

// Rounds the length up to a multiple of `to` with zero bytes: 5000 becomes 5008 for 16 and 5120
// for 512. A length that already fits, 0 included, stays. `to` must not be 0.
bytes padded(bytes b, size_t to) {
  b.resize((b.size() + to - 1) / to * to, 0);
  return b;
}

class boot_update : public item_burn {
 protected:
  // Places and steps are in sectors of 512 bytes. The macro around the write is needed because a
  // fatal failure inside a helper only leaves the helper, and the test would run on without its
  // param_cfg.
  void SetUp() override {
    item_burn::SetUp();
    pkgtool::boot_layout mmc_layout;
    mmc_layout.gpt_start = 0;
    mmc_layout.gpt_len = 32;
    mmc_layout.prevoke_start = 0x20;
    mmc_layout.prevoke_step = 0x2000;
    mmc_layout.prevoke_copies = 4;
    mmc_layout.tailgon_start = 0x8000;
    mmc_layout.tailgon_align = 0x2000;
    mmc_layout.tailgon_copies = 2;
    ASSERT_NO_FATAL_FAILURE(write_param_cfg({pkgtool::opt_section(0, 0), pkgtool::sys_section({}, {}, mmc_layout)}));
  }
};

TEST_F(boot_update, prevoke_copies_go_to_their_steps_and_tailgon_copies_to_the_item_size_rounded_to_the_alignment) {
  const bytes prevoke = pattern(5000, 1), tailgon = pattern(300 * 1024, 2);
  write_package({item("prevoke_item", prevoke, 3), item("tailgon_item", tailgon, 4)});
  // `done` runs on through both burns below, so its final value is their sum.
  uint64_t total = 0, done = 0;
  ASSERT_EQ(pom_get_uboot_size(&para, &center, mmc, nullptr, &total, 1), 0) << compat::debug_take();
  // The total counts items rounded to 16 bytes, 4 * 5008 + 2 * 307200 = 634432, while the storage
  // receives whole sectors.
  EXPECT_EQ(total, 4 * padded(prevoke, 16).size() + 2 * padded(tailgon, 16).size());
  ASSERT_EQ(pom_down_prevoke(&para, &center, &plug, &dev, mmc, &done, total, 0), 0) << compat::debug_take();
  for (uint64_t sector : {0x20u, 0x2020u, 0x4020u, 0x6020u})
    EXPECT_EQ(peek(mmc, sector * 512, 5120), padded(prevoke, 512)) << "prevoke copy at " << sector;
  // A fifth copy would start at 0x6020 + 0x2000 = 0x8020. This has to be checked before the
  // tailgon burn, whose first copy covers the 600 sectors from 0x8000 and so this one too.
  EXPECT_EQ(peek(mmc, 0x8020ull * 512, 512), bytes(512, 0xFF)) << "no fifth copy";
  ASSERT_EQ(pom_down_tailgon_pkg(&para, &center, &plug, &dev, mmc, &done, total), 0) << compat::debug_take();
  // 300 KB = 600 sectors, rounded up to the alignment 0x2000: copies 0x2000 sectors apart.
  for (uint64_t sector : {0x8000u, 0xA000u}) EXPECT_EQ(peek(mmc, sector * 512, tailgon.size()), tailgon);
  // One entry for each item, however many copies were written.
  ASSERT_EQ(record.count, 2u);
  EXPECT_STREQ(std::string(record.entry[0].name, 7).c_str(), "prevoke");
  EXPECT_STREQ(std::string(record.entry[1].name, 7).c_str(), "tailgon");
  const uint32_t prevoke_sum = record.entry[0].hash;  // a packed field: read into an aligned local
  // The sum covers the 5120 bytes as written, padding included, not the 5000 of the item.
  EXPECT_EQ(prevoke_sum, check_sum(padded(prevoke, 512).data(), 5120));
  // 4 * 5120 + 2 * 307200 = 634880 bytes.
  EXPECT_EQ(done, 4 * 5120u + 2 * tailgon.size());
}

TEST_F(boot_update, the_boot_placement_falls_back_to_the_built_in_row_and_fails_without_one) {
  boot_placement place{};
  EXPECT_NE(get_boot_placement(&para, &center, 8, &place), 0) << "type 8 has neither a SYS group nor a default row";
  // Without the file only the built-in row is left. It differs from the layout of SetUp in gpt_len
  // (1, not 32) and in the prevoke copies (2, not 4), which shows where the values came from.
  ASSERT_EQ(remove(work_file("param_cfg").c_str()), 0);
  ASSERT_EQ(get_boot_placement(&para, &center, mmc, &place), 0);
  EXPECT_EQ(place.gpt_len, 1u);
  EXPECT_EQ(place.prevoke_start, 32u);
  EXPECT_EQ(place.prevoke_step, 8192u);
  EXPECT_EQ(place.prevoke_copies, 2u);
  EXPECT_EQ(place.tailgon_start, 32768u);
  EXPECT_EQ(place.tailgon_align, 8192u);
  EXPECT_EQ(place.tailgon_copies, 2u);
}

TEST_F(boot_update, the_gpt_and_protective_mbr_read_back_with_sgdisk_from_the_storage_image) {
  REQUIRE_TOOL(sgdisk, "sgdisk", "gdisk");
  // 0x80000 sectors of 512 bytes are 256 MiB.
  const uint32_t capacity = 0x80000;
  const burn_imbr_record table = table_of({false,
                                           {{"boot", in_gpt | kind1, 0x800, 0x800},
                                            {"kernel", in_gpt | has_image | kind1, 0x1000, 0x2000},
                                            {"private", kind1, 0x3000, 0x1000},
                                            {"system", in_gpt | has_image | kind1, 0x4000, 0x8000}}});
  write_package({item("filler", pattern(16, 1), 1)});
  ASSERT_EQ(pom_down_efi(&para, &center, &plug, cfg(), &dev, &table, mmc, capacity, 512), 0) << compat::debug_take();
  // Only the front of the storage is copied; the rest of the image is zeros, which is why sgdisk
  // finds no valid backup header in it.
  const bytes head = peek(mmc, 0, 32 * 512);
  const std::string image = work_file("disk.img");
  {
    FILE *f = fopen(image.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(head.data(), 1, head.size(), f);
    // The image gets its full length, so that sgdisk sees a disk of the right capacity. Bytes
    // still in the stream's buffer go to the front at fclose and do not change that length.
    ASSERT_EQ(ftruncate(fileno(f), static_cast<off_t>(capacity) * 512), 0);
    fclose(f);
  }
  auto p = burncore_test::run(sgdisk + " -p " + burncore_test::quote(image));
  // The main header and its partition array pass their CRC checks; the backup, never written, does not.
  EXPECT_NE(p.output.find("Main header: OK"), std::string::npos) << p.output;
  EXPECT_NE(p.output.find("Main partition table: OK"), std::string::npos) << p.output;
  EXPECT_NE(p.output.find("Backup header: ERROR"), std::string::npos) << p.output;
  // sgdisk reports the last sector inclusively: boot is 0x800 + 0x800 - 1 = 0xFFF. "private" is
  // missing for want of in_gpt. userdata is not in the table: it takes number 1 and runs from the
  // end of system, 0x4000 + 0x8000 = 0xC000, to the last sector but one.
  struct want_s {
    int number;
    const char *name;
    uint64_t first, last;
  } want[] = {{1, "userdata", 0xC000, capacity - 2},
              {2, "boot", 0x800, 0xFFF},
              {3, "kernel", 0x1000, 0x2FFF},
              {4, "system", 0x4000, 0xBFFF}};
  for (const want_s &w : want) {
    auto info = burncore_test::run(sgdisk + " -i " + std::to_string(w.number) + " " + burncore_test::quote(image));
    EXPECT_NE(info.output.find("Partition name: '" + std::string(w.name) + "'"), std::string::npos) << info.output;
    // The trailing space ends the number, so that 2048 does not match 20480.
    EXPECT_NE(info.output.find("First sector: " + std::to_string(w.first) + " "), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Last sector: " + std::to_string(w.last) + " "), std::string::npos) << info.output;
  }
  EXPECT_EQ(head[510], 0x55);
  EXPECT_EQ(head[511], 0xAA);
  // The first MBR record starts at byte 446 and its type is the fifth byte, hence 450; 0xEE marks
  // a disk that is described by a GPT.
  EXPECT_EQ(head[450], 0xEE) << "protective MBR record";
  EXPECT_EQ(peek(mmc, (capacity - 1) * 512ull, 512), bytes(512, 0xFF)) << "no backup copy is written";
}

TEST_F(boot_update, a_table_the_gpt_cannot_describe_fails_before_anything_is_written) {
  write_package({item("filler", pattern(16, 1), 1)});
  // In the first case "a" ends at 0x800 + 0x1000 = 0x1800, past the start of "b" at 0x1000. In the
  // second the partition alone is longer than the storage.
  struct case_s {
    const char *what;
    pkgtool::imbr_table table;
    uint32_t capacity;
  } cases[] = {
      {"overlapping partitions", {false, {{"a", in_gpt, 0x800, 0x1000}, {"b", in_gpt, 0x1000, 0x100}}}, 0x80000},
      {"partitions beyond the storage", {false, {{"a", in_gpt, 0x800, 0x100000}}}, 0x80000},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.what);
    const burn_imbr_record table = table_of(c.table);
    EXPECT_NE(pom_down_efi(&para, &center, &plug, cfg(), &dev, &table, mmc, c.capacity, 512), 0);
    // The whole GPT area still reads as erased, so the refusal came before the first write and not
    // halfway through.
    EXPECT_EQ(peek(mmc, 0, 32 * 512), bytes(32 * 512, 0xFF));
  }
}

TEST_F(boot_update, an_update_burn_writes_what_its_list_selects_with_the_matching_sizes) {
  const bytes kernel = pattern(40000, 1), rootfs = pattern(30000, 2), prevoke = pattern(3000, 3);
  const bytes tailgon = pattern(9000, 4);
  // The list covers each outcome: selected (1), not selected (0), another value (2), selected
  // without an image flag (system), and a name that neither the package nor the table knows
  // (absent), which is passed over without an error.
  write_package(
      {item("kernel", kernel, 5), item("rootfs", rootfs, 5), item("system", pattern(1000, 5), 5),
       item("prevoke_item", prevoke, 2), item("tailgon_item", tailgon, 2),
       pkgtool::update_cfg_item(
           {{"kernel", 1}, {"rootfs", 0}, {"prevoke_item", 1}, {"tailgon_item", 2}, {"system", 1}, {"absent", 1}})});
  const burn_imbr_record table = table_of({false,
                                           {{"kernel", has_image | kind1, 0x1000, 0x100},
                                            {"rootfs", has_image | kind1, 0x1100, 0x100},
                                            {"system", kind1, 0x1200, 0x100}}});
  uint64_t size = 0, boot = 0, done = 0;
  ASSERT_EQ(pom_get_update_pkg_size(&para, &center, 512, &table, &size), 0) << compat::debug_take();
  EXPECT_EQ(size, padded(kernel, 16).size()) << "value 0 and a partition without an image add nothing";
  // 3000 bytes count as 3008, so four copies make 12032. With a table and a last argument of 0 the
  // update list decides what counts; the call with a null table and 1 above counted both boot
  // items.
  ASSERT_EQ(pom_get_uboot_size(&para, &center, mmc, &table, &boot, 0), 0);
  EXPECT_EQ(boot, 4 * padded(prevoke, 16).size()) << "only value 1 selects a boot item";
  ASSERT_EQ(pom_update_pkg_fw(&para, &center, &plug, &dev, &table, mmc, 0x80000, cfg(), &done, size + boot, 512), 0)
      << compat::debug_take();
  // 40000 bytes fill 78 sectors and part of another: 79 * 512 = 40448, the tail zero.
  EXPECT_EQ(peek(mmc, 0x1000 * 512ull, 40448), padded(kernel, 512));
  EXPECT_EQ(peek(mmc, 0x1100 * 512ull, 512), bytes(512, 0xFF));
  EXPECT_EQ(peek(mmc, 0x1200 * 512ull, 512), bytes(512, 0xFF));
  EXPECT_EQ(peek(mmc, 0x20 * 512ull, 3072), padded(prevoke, 512));
  EXPECT_EQ(peek(mmc, 0x8000 * 512ull, 512), bytes(512, 0xFF)) << "tailgon with value 2 is not written";
  ASSERT_EQ(record.count, 2u) << "entries in list order";
  EXPECT_EQ(std::string(record.entry[0].name, 6), "kernel");
  EXPECT_EQ(std::string(record.entry[1].name, 7), "prevoke");
}

TEST_F(boot_update, an_update_list_that_names_a_missing_item_fails_the_size_with_216) {
  write_package({pkgtool::update_cfg_item({{"kernel", 1}})});
  // Unlike "absent" in the test above, this name has a partition that expects an image, so the
  // missing item is an error.
  const burn_imbr_record table = table_of({false, {{"kernel", has_image | kind1, 0x1000, 0x100}}});
  uint64_t size = 0;
  EXPECT_NE(pom_get_update_pkg_size(&para, &center, 512, &table, &size), 0);
  EXPECT_EQ(errors(), std::vector<int>{BURN_ERR_GET_ITEM});
  EXPECT_EQ(size, 0u);
}

TEST_F(boot_update, an_update_list_of_32_entries_is_refused_before_anything_is_written) {
  std::vector<std::pair<std::string, uint32_t>> entries;
  // part0 has both an item and a partition and could be burned, and names without a partition are
  // no error in themselves. It is the number of entries that makes both calls fail.
  for (int i = 0; i < 32; ++i) entries.emplace_back("part" + std::to_string(i), 1);
  write_package({item("part0", pattern(1000, 1), 1), pkgtool::update_cfg_item(entries)});
  const burn_imbr_record table = table_of({false, {{"part0", has_image | kind1, 0x1000, 0x100}}});
  uint64_t done = 0, size = 0;
  EXPECT_NE(pom_get_update_pkg_size(&para, &center, 512, &table, &size), 0);
  // The burn refuses the list by itself; it does not rely on the size having been asked first.
  EXPECT_NE(pom_update_pkg_fw(&para, &center, &plug, &dev, &table, mmc, 0x80000, cfg(), &done, 1000, 512), 0);
  EXPECT_EQ(peek(mmc, 0x1000 * 512ull, 512), bytes(512, 0xFF));
}

TEST_F(boot_update, the_partition_table_and_the_identity_data_go_into_device_memory) {
  const burn_imbr_record table = table_of({false, {{"kernel", has_image | kind1, 0x1000, 0x100}}});
  ASSERT_EQ(pom_down_imbr(&plug, &dev, &table), 0);
  // The record goes out as it lies in memory, so its layout in C++ is also the layout the device
  // gets.
  bytes want(reinterpret_cast<const uint8_t *>(&table), reinterpret_cast<const uint8_t *>(&table) + 1024);
  EXPECT_EQ(peek(0, plug.imbr_dwn_addr, 1024), want);

  write_package({item("filler", pattern(16, 1), 1)});
  bytes id = pattern(200, 7);
  // The encoding works on the padded 208 bytes, and the file then keeps 200 of them, which leaves
  // its last block of 16 cut to 8.
  bytes encoded = padded(id, 16);
  pkgtool::rot_encode(encoded.data(), encoded.size(), 15);
  encoded.resize(200);
  ASSERT_TRUE(pkgtool::write_file(work_file("id_data_item"), encoded));
  ASSERT_EQ(pom_down_id_data(&para, &center, &plug, &dev, work_file("id_data_item").c_str()), 0)
      << compat::debug_take();
  bytes got = peek(0, plug.imbr_dwn_addr, 512);
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 200, id.begin()));
  // Bytes 200 to 207 belong to that cut block and are left out of the comparison; from 208 to 511
  // there are 304 zeros.
  EXPECT_EQ(bytes(got.begin() + 208, got.end()), bytes(304, 0)) << "sent as 512 bytes, the rest zero";
}

TEST_F(boot_update, the_scan_program_runs_and_its_run_flag_reports_the_storage) {
  // The tag tells the simulated program where to put its run flag and with which magic. Both come
  // from `plug`, where the host side takes them from as well.
  const std::string tag =
      "VELKSIM storage scan at=" + std::to_string(plug.pot_para_addr) + " magic=" + std::to_string(plug.pot_para_magic);
  write_package({pkgtool::tagged_program_item("stor_type_item", 0x80200000, tag),
                 pkgtool::tagged_program_item("quiet_item", 0x80300000, "no behaviour")});
  pom_run_flag run{};
  compat_clock_virtual(1000000);
  compat_clock_auto(1);
  const int quiet = pom_down_run_app(&para, &center, &plug, &dev, "quiet_item", 0, 2, 1, 0, &run);
  // Taken between the two runs, so that the log searched below belongs to the quiet program alone.
  const std::string log = compat::debug_take();
  const int ret = pom_down_run_app(&para, &center, &plug, &dev, "stor_type_item", 0, 2, 1, 0, &run);
  // Back to the real clock before the first ASSERT: a failure there leaves the test, and later
  // tests would inherit the virtual clock.
  compat_clock_real();
  EXPECT_NE(quiet, 0) << "a program that never sets its run flag fails after three checks";
  EXPECT_NE(log.find("run try 4"), std::string::npos) << log;
  ASSERT_EQ(ret, 0) << compat::debug_take();
  // The result is raw bytes, the storage type in the first four and the capacity in sectors in the
  // next four; memcpy avoids a misaligned read.
  uint32_t type = 0, capacity = 0;
  memcpy(&type, run.result, 4);
  memcpy(&capacity, run.result + 4, 4);
  EXPECT_EQ(type, 3u);
  EXPECT_EQ(capacity, (256u << 20) / 512);
  EXPECT_FALSE(std::filesystem::exists(work / "stor_type_item")) << "the extracted program is removed";
  EXPECT_EQ(pom_run_finish_check(&para, &run, 1), 0);
  EXPECT_TRUE(errors().empty());

  // Each copy spoils one thing in a good flag: pot_type 255 gives the scan error, and a storage
  // type of 15 the not-scanned error. The list at the end shows that the other two checks reported
  // nothing.
  pom_run_flag unfinished = run;
  unfinished.pot_type = 255;
  EXPECT_NE(pom_run_finish_check(&para, &unfinished, 1), 0);
  pom_run_flag unscanned = run;
  const uint32_t none = 15;
  memcpy(unscanned.result, &none, 4);
  EXPECT_NE(pom_run_finish_check(&para, &unscanned, 1), 0);
  EXPECT_EQ(pom_run_finish_check(&para, &unscanned, 0), 0) << "check 0 checks nothing";
  EXPECT_EQ(errors(), (std::vector<int>{BURN_ERR_SCAN_STORAGE, BURN_ERR_STORAGE_NOT_SCANNED}));
}

TEST_F(boot_update, a_program_item_name_that_is_not_a_plain_file_name_is_refused) {
  write_package({pkgtool::tagged_program_item("evil", 0x80200000, "no behaviour")});
  // "evil" is in the package, so it is the form of the name that is refused: a way up, a
  // subfolder, a backslash, a drive or nothing at all.
  for (const char *name : {"../evil", "sub/evil", "..", "a\\b", "c:evil", ""}) {
    SCOPED_TRACE(name);
    forget_commands();
    EXPECT_NE(pom_down_run_app(&para, &center, &plug, &dev, name, 0, 2, 0, 0, nullptr), 0);
    EXPECT_TRUE(commands(33).empty() && commands(34).empty()) << "nothing reaches the device";
  }
  char path[MAX_PATH];
  EXPECT_NE(pkg_item_path(para.WorkDir, "../param_cfg", path), 0);
  // A refused name leaves an empty string, so the buffer never holds a path outside the folder.
  EXPECT_EQ(path[0], '\0');
  EXPECT_EQ(pkg_item_path(para.WorkDir, "param_cfg", path), 0);
}

TEST_F(boot_update, rop_version_and_storage_close_go_through_the_device) {
  uint32_t version = 0;
  ASSERT_EQ(get_rop_version(&dev, &version), 0);
  EXPECT_EQ(version, 5u);
  forget_commands();
  EXPECT_EQ(storage_close(&dev, mmc), 0);
  EXPECT_EQ(commands(52).size(), 1u);
  EXPECT_NE(get_rop_version(nullptr, &version), 0);
  EXPECT_NE(storage_close(nullptr, mmc), 0);
  burn_dev serial{0, BURN_DEV_SERIAL, 0};
  EXPECT_EQ(erase_part(&serial, 0, 512, mmc, 1), 0) << "a serial record erases nothing and succeeds";
  EXPECT_NE(erase_part(&dev, 0, 0, mmc, 1), 0) << "a zero length fails";
  ASSERT_TRUE(pkgtool::write_file(work_file("blank"), bytes(512, 0x11)));
  // The range is filled with 0x11 first: untouched storage already reads 0xFF, and the erase would
  // otherwise prove nothing.
  ASSERT_EQ(pom_cmd_xfer(&dev, bytes(512, 0x11).data(), 0x10000, 0, 512, 0, mmc, 0, 1, 512), 0);
  ASSERT_EQ(erase_part(&dev, 0x10000, 512, mmc, 1), 0);
  EXPECT_EQ(peek(mmc, 0x10000, 512), bytes(512, 0xFF));
}

TEST_F(boot_update, the_extern_spi_nand_driver_goes_whole_into_device_memory_at_its_address) {
  // 70000 bytes are more than 64 KB and no multiple of 512, so neither a single 64 KB piece nor
  // whole sectors alone would match.
  const bytes driver = pattern(70000, 9);
  ASSERT_TRUE(pkgtool::write_file(work_file("spnddrv"), driver));
  ASSERT_TRUE(pkgtool::write_file(work_file("empty"), {}));
  plug.spnddrv_dwn_addr = 0x82000000;
  ASSERT_EQ(pom_down_spnddrv(&plug, &dev, work_file("spnddrv").c_str()), 0) << compat::debug_take();
  EXPECT_EQ(peek(0, plug.spnddrv_dwn_addr, driver.size()), driver);
  EXPECT_NE(pom_down_spnddrv(&plug, &dev, work_file("empty").c_str()), 0);
  EXPECT_NE(compat::debug_take().find("err: spnd extern driver file len 0!"), std::string::npos);
  // The file is good again, so this failure has the address as its only cause, as the one before
  // had only the empty file.
  plug.spnddrv_dwn_addr = 0;
  EXPECT_NE(pom_down_spnddrv(&plug, &dev, work_file("spnddrv").c_str()), 0);
  EXPECT_NE(compat::debug_take().find("err: spnddrv_dwn_addr 0!"), std::string::npos);
}

TEST_F(boot_update, the_option_program_of_a_storage_type_runs_and_dram_runs_nothing) {
  write_package({pkgtool::tagged_program_item("pod_mmc_item", 0x80200000, "VELKSIM option name=pod_mmc")});
  forget_commands();
  ASSERT_EQ(pom_down_burn_pod(&para, &center, &plug, &dev, STORAGE_DRAM, 2, 0), 0);
  EXPECT_TRUE(commands(34).empty()) << "device memory has no option program";
  ASSERT_EQ(pom_down_burn_pod(&para, &center, &plug, &dev, mmc, 2, 0), 0) << compat::debug_take();
  // The commands were last forgotten before the DRAM call, so this one run belongs to mmc.
  EXPECT_EQ(commands(34).size(), 1u);
  EXPECT_NE(burn_host_.verb("burn.state", "unit").find("pod_mmc"), std::string::npos);
  // Having nothing to run is a success only for device memory; an unknown type is an error.
  EXPECT_NE(pom_down_burn_pod(&para, &center, &plug, &dev, 5, 2, 0), 0) << "a storage type without a row";
}

}  // namespace
