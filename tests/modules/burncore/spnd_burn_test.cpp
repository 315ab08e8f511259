// The SPI-NAND burn variants on a simulated SPI-NAND device through Ruvel: raw partitions at their
// pages with erased page sectors left out, NFTL partitions shifted into the NFTL area, items found
// under their page-size names (and checked from them), the NFTL area's GPT with its backup, the
// update burn's single prevoke copy, raw images of page and spare bytes, and the capacity program.
#include "item_burn_fixture.h"
#include "main_burn_package.h"
#include "sparse_test_image.h"
#include "tool_run.h"

#include "boot_items.h"
#include "burn_cmd.h"
#include "burn_items.h"
#include "burn_msg.h"
#include "check_sum.h"
#include "gpt.h"
#include "spnd_burn.h"
#include "verify_partitions.h"

#include <compat/virtual_clock.h>
#include <tagged_program.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

namespace {

using bytes = pkgtool::bytes;
using sparse_test::pattern;
// The tests call the SPI-NAND entry points directly with hand-built partition tables, packages or
// image files, then compare return codes, recorded commands and the simulated storage with values
// worked out by hand. Table starts and lengths count 512-byte sectors while the storage is
// programmed in 2048-byte page sectors, so the expectations convert between the two. A burn fills
// the fixture's record and the verify checks take their entries from it, so they must follow the
// burn. Recorded commands build up until forget_commands(), which therefore comes just before the
// call whose writes are counted.
constexpr unsigned nand = 7;
constexpr uint32_t page = 2048, oob = 64;
// The partition kind starts at bit 2, so raw3 is 12 and nftl is 8, and either can be joined by OR
// with the flag in bit 0.
constexpr uint32_t has_image = IMBR_FLAG_HAS_IMAGE, raw3 = 3u << 2, nftl = 2u << 2, in_gpt = 1u;

// Rounds the length up and fills with zeros: 5000 bytes to 2048 gives 7047 / 2048 = 3 units, or
// 6144 bytes. Exact multiples and empty input stay as they are; `to` must not be 0.
bytes padded(bytes b, size_t to) {
  b.resize((b.size() + to - 1) / to * to, 0);
  return b;
}

// The top byte is widened to unsigned before its shift, because a promoted int would take bit 31
// as its sign.
uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint64_t le64(const uint8_t *p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

class spnd_burn : public item_burn {
 protected:
  // The page and spare sizes here must agree with the constants above, and nftl with the 0x800000
  // used in the tests, since the expected values are computed from those.
  std::string plug_options() const override {
    return "stage=main start=1 storage=spinand capacity=0x1000000 page=2048 oob=64 nftl=0x800000 spnd_ver=1";
  }
  void SetUp() override {
    item_burn::SetUp();
    const pkgtool::boot_layout spnd = main_burn_package::spnd_layout();
    // The raw partitions end at sector 2080 and the GPT takes 32 sectors of the NFTL area: the raw
    // reserved length is 2048 sectors.
    ASSERT_NO_FATAL_FAILURE(write_param_cfg({pkgtool::opt_section(0, 0), pkgtool::sys_section(spnd, {}, {})}));
    // Capacity counts page sectors of the NFTL area, not of the whole device: 0x800000 / 2048 =
    // 4096.
    record.capacity = 0x800000 / page;
  }
  // The layout of the tests: a raw boot area and an NFTL root file system at sector 2080.
  burn_imbr_record layout() {
    // uboot runs from sector 64 for 2016 sectors and so ends at 2080, where rootfs begins; data
    // follows at 4128. data has no image flag, so a full burn expects no item for it.
    return table_of({false,
                     {{"uboot", has_image | raw3, 0x40, 0x7E0},
                      {"rootfs", in_gpt | has_image | nftl, 2080, 0x800},
                      {"data", in_gpt | nftl, 2080 + 0x800, 0x800}}});
  }
  // Mode 2 addresses the NFTL area from its own start, while a plain peek of the same target reads
  // raw pages.
  bytes nftl_peek(uint64_t address, uint64_t length) { return burn_host_.peek("unit", 7, address, length, 2); }
};

TEST_F(spnd_burn, raw_pages_skip_erased_sectors_and_an_nftl_partition_lands_shifted_from_its_2k_item) {
  // The image is three page sectors with the middle one all 0xFF, which splits the partition into
  // two runs.
  bytes uboot = pattern(page, 1);
  uboot.insert(uboot.end(), page, 0xFF);
  const bytes third = pattern(page, 2);
  uboot.insert(uboot.end(), third.begin(), third.end());
  const bytes rootfs = pattern(5000, 3);
  write_package({item("uboot", uboot, 0), item("rootfs_2k", rootfs, 6)});
  const burn_imbr_record table = layout();
  uint64_t done = 0;
  forget_commands();
  ASSERT_EQ(pom_down_pkg_fw_for_spnd(&para, &center, &plug, &dev, &table, page, &done, 1 << 20), 0)
      << compat::debug_take();

  const auto writes = commands(33);
  ASSERT_EQ(writes.size(), 3u) << "two runs of the raw partition, one piece of the NFTL one";
  EXPECT_EQ(writes[0].address, 0x40u * 512);
  EXPECT_EQ(writes[0].length, page);
  EXPECT_EQ(writes[1].address, 0x40u * 512 + 2 * page) << "the erased page sector is not sent";
  EXPECT_EQ(writes[1].length, page);
  EXPECT_EQ(writes[2].address, 32u * 512) << "2080 sectors less the raw reserved 2048";
  EXPECT_EQ(writes[2].length, 6144u) << "5000 bytes raised to whole page sectors";
  // The skipped page still compares equal, because storage that was never written reads as 0xFF.
  EXPECT_EQ(peek(nand, 0x40 * 512, 3 * page), uboot);
  EXPECT_EQ(nftl_peek(32 * 512, 6144), padded(rootfs, page)) << "the last 1144 bytes zero";
  EXPECT_EQ(peek(nand, 0x820 * 512, page), bytes(page, 0xFF)) << "nothing of it in the raw pages";
  // Progress counts the skipped page too: 12288 bytes are reported although only 10240 were sent.
  EXPECT_EQ(done, 3u * page + 6144);
  ASSERT_EQ(record.count, 2u);
  EXPECT_NE(compat::debug_take().find("INFO: find rootfs_2k item success"), std::string::npos);

  // The checks after the burn find the partition under the same name.
  verify_job job{};
  job.dev = &dev;
  job.rotcodec = module<rotcodec_if>(ROTCODEC_GUID);
  job.xfer_len = 0x4000;
  job.target = nand;
  job.sector_size = page;
  // The entries are the ones the burn has just recorded, so the checks below depend on its having
  // succeeded.
  job.entries = record.entry;
  job.count = record.count;
  verify_pkg pkg{module<pkgread_if>(PKGREAD_GUID), module<strpool_if>(STRPOOL_GUID), job.rotcodec,
                 package_path.c_str()};
  EXPECT_EQ(cal_partition_sum(&job, &pkg, &table.part[1], 2048), 0) << compat::debug_take();
  EXPECT_EQ(check_partition_sum(&para, &job, &pkg, &table, 2048), 0) << compat::debug_take();

  // On 4096-byte page sectors the _2k item is not the partition's: 216.
  uint32_t sum = 0;
  window.clear();
  EXPECT_NE(down_partition_item_to_dev_for_spnd(&para, &center, &plug, &dev, &table.part[1], 1, 1 << 20, &done, 2048,
                                                4096, &sum),
            0);
  EXPECT_EQ(errors(), std::vector<int>{BURN_ERR_GET_ITEM});
}

TEST_F(spnd_burn, an_item_larger_than_its_partition_sends_217_and_writes_nothing) {
  // The partition holds 2016 sectors and the item fills 2017, the smallest excess in whole
  // sectors.
  write_package({item("uboot", pattern(0x7E0 * 512 + 512, 1), 0)});
  const burn_imbr_record table = layout();
  uint64_t done = 0;
  uint32_t sum = 0;
  EXPECT_NE(down_partition_item_to_dev_for_spnd(&para, &center, &plug, &dev, &table.part[0], 1, 1 << 20, &done, 2048,
                                                page, &sum),
            0);
  EXPECT_EQ(errors(), std::vector<int>{BURN_ERR_PART_ITEM_SMALL});
  EXPECT_EQ(peek(nand, 0x40 * 512, page), bytes(page, 0xFF));
}

TEST_F(spnd_burn, the_nftl_gpt_has_its_entries_and_a_backup_copy_in_page_sectors) {
  write_package({item("filler", pattern(16, 1), 1)});
  const burn_imbr_record table = layout();
  const uint32_t capacity = 0x800000 / page;
  ASSERT_EQ(pom_down_efi_for_spnd(&para, &center, &plug, cfg(), &dev, &table, capacity, page), 0)
      << compat::debug_take();
  const bytes image = nftl_peek(0, GPT_SPND_IMAGE_SIZE);
  EXPECT_EQ(image[510], 0x55);
  EXPECT_EQ(image[450], 0xEE);
  // The image is eight page sectors long, so the backup header in its last one is at 0x4000 - 2048
  // = 14336, LBA 7.
  const uint8_t *primary = &image[page], *backup = &image[0x4000 - page];
  ASSERT_EQ(std::string(reinterpret_cast<const char *>(primary), 8), "EFI PART");
  ASSERT_EQ(std::string(reinterpret_cast<const char *>(backup), 8), "EFI PART");
  EXPECT_EQ(le64(primary + 72), 2u) << "entries at LBA 2-3";
  EXPECT_EQ(le64(backup + 72), 5u) << "backup entries at LBA 5-6";
  EXPECT_EQ(le64(backup + 24), 7u) << "backup header at LBA 7";
  EXPECT_EQ(le64(primary + 48), capacity - 1u);
  for (const uint8_t *hdr : {primary, backup}) {
    const uint8_t *entries = &image[le64(hdr + 72) * page];
    // 32 entries of 128 bytes make 4096 bytes, which is why each entry array takes two page
    // sectors.
    EXPECT_EQ(le32(hdr + 88), crc32(0, entries, 32 * 128)) << "entry array CRC";
    bytes copy(hdr, hdr + 92);
    // The header's checksum covers its own field as zero, so the field is cleared in a copy before
    // the sum is taken.
    memset(&copy[16], 0, 4);
    EXPECT_EQ(le32(hdr + 16), crc32(0, copy.data(), 92)) << "header CRC";
  }
  // Slot 0 is userdata from the end of the last partition; slots 1 and 2 the NFTL partitions.
  const uint8_t *entries = &image[2 * page];
  // (2080 + 4096 - 2048) x 512 / 2048 = 1032, the LBA right after data, which covers 520 to 1031.
  EXPECT_EQ(le64(entries + 32), (2080u + 0x1000 - 2048) * 512 / page) << "userdata first LBA";
  EXPECT_EQ(le64(entries + 40), capacity - 2u) << "it ends at capacity - 2";
  EXPECT_EQ(le64(entries + 128 + 32), 8u) << "rootfs at (2080 - 2048) x 512 / 2048";
  EXPECT_EQ(le64(entries + 128 + 40), 8u + 0x800 * 512 / page - 1);
  EXPECT_EQ(le64(entries + 256 + 32), 8u + 0x800 * 512 / page) << "data follows";
}

TEST_F(spnd_burn, the_update_burn_writes_one_prevoke_copy_in_pieces_of_0xc000_on_version_1) {
  // 100000 bytes need three pieces: two of 0xC000 cover 98304 and leave 1696 for the last.
  const bytes prevoke = pattern(100000, 4), rootfs = pattern(9000, 5);
  write_package({item("prevoke_item", prevoke, 2), item("rootfs", rootfs, 3),
                 pkgtool::update_cfg_item({{"prevoke_item", 1}, {"rootfs", 1}, {"absent", 1}, {"uboot", 0}})});
  const burn_imbr_record table = layout();
  uint64_t done = 0;
  forget_commands();
  ASSERT_EQ(pom_update_pkg_fw_for_spnd(&para, &center, &plug, &dev, &table, page, &done, 1 << 20, 1), 0)
      << compat::debug_take();
  const auto writes = commands(33);
  ASSERT_GE(writes.size(), 3u);
  EXPECT_EQ(writes[0].address, 0u);
  EXPECT_EQ(writes[0].length, 0xC000u);
  EXPECT_EQ(writes[1].address, 0xC000u);
  EXPECT_EQ(peek(nand, 0, prevoke.size()), prevoke);
  // Sector 0x100 is byte 131072, past the end of the first copy at 100000, so only a second copy
  // could have changed this page.
  EXPECT_EQ(peek(nand, 0x100 * 512, page), bytes(page, 0xFF)) << "no second copy";
  EXPECT_EQ(nftl_peek(32 * 512, rootfs.size()), rootfs);
  EXPECT_EQ(plug.pom_xfer_len, 0x4000u) << "the piece size is put back";
  ASSERT_EQ(record.count, 2u) << "a name without a partition and a value of 0 are passed over";
}

TEST_F(spnd_burn, a_raw_image_of_page_and_spare_units_is_written_and_read_back) {
  spnd_lib_record lib{};
  const bytes record_bytes = pkgtool::spnd_chip_record("VELKNAND", 0xC8, 0, oob, page);
  memcpy(&lib, record_bytes.data(), sizeof lib);
  spnd_chip_info chip{};
  ASSERT_EQ(fill_spnd_chip_info(&lib, &chip), 0);
  // The ECC layout is worked out from the chip description, so the description has to be filled
  // first.
  ASSERT_EQ(calc_spnd_ecc_layout(&chip), 0);
  const uint32_t unit = page + oob;
  const bytes image = pattern(3 * unit, 6);
  const std::string path = work_file("pack.img");
  ASSERT_TRUE(pkgtool::write_file(path, image));
  ASSERT_EQ(pom_down_bin_for_spnd(&para, &chip, &dev, path.c_str()), 0) << compat::debug_take();
  // Mode 6 returns spare bytes along with the pages, so the length counts units of 2112 bytes:
  // 6336 for three.
  const std::string got = burn_host_.verb("burn.peek", "unit", "7 0 " + std::to_string(3 * unit) + " 6");
  EXPECT_EQ(bytes(got.begin(), got.end()), image) << "pages and spare bytes";
  EXPECT_EQ(pom_check_bin_for_spnd(&para, &chip, &dev, path.c_str()), 0) << compat::debug_take();
  EXPECT_EQ(burncore_test::read_file(work_file("test.bin")), image);

  // Three flipped bits in one sector of the second page exceed the threshold.
  bytes flipped(image.begin() + unit, image.begin() + unit + page);
  // Byte 700 lies in the page's second 512-byte sector, and XOR with 7 turns exactly three of its
  // bits.
  flipped[700] ^= 0x07;
  ASSERT_EQ(pom_cmd_xfer(&dev, flipped.data(), page, 0, page, 0, nand, 0, 1, page), 0);
  EXPECT_NE(pom_check_bin_for_spnd(&para, &chip, &dev, path.c_str()), 0);

  // An image that is not whole units fails after its padded last unit went out.
  ASSERT_TRUE(pkgtool::write_file(path, pattern(unit + 100, 7)));
  EXPECT_NE(pom_down_bin_for_spnd(&para, &chip, &dev, path.c_str()), 0);
  EXPECT_NE(compat::debug_take().find("err:offset ("), std::string::npos);
}

TEST_F(spnd_burn, the_capacity_program_reports_the_nftl_area_through_the_run_flag) {
  const std::string tag = "VELKSIM storage spnd_cap at=" + std::to_string(plug.pot_para_addr) +
                          " magic=" + std::to_string(plug.pot_para_magic);
  write_package({pkgtool::tagged_program_item(SPND_CAP_ITEM, 0x80200000, tag)});
  pom_run_flag run{};
  // On the virtual clock, waiting for the program to report costs no real time.
  compat_clock_virtual(1000000);
  compat_clock_auto(1);
  const int ret = get_spnd_nftl_cap(&para, &center, &plug, &dev, &run);
  // The real clock returns before the assertion, since a failed ASSERT leaves the test at once and
  // would keep later tests on virtual time.
  compat_clock_real();
  ASSERT_EQ(ret, 0) << compat::debug_take();
  uint32_t type = 0, capacity = 0, sector = 0;
  memcpy(&type, run.result, 4);
  memcpy(&capacity, run.result + 4, 4);
  memcpy(&sector, run.result + 16, 4);
  EXPECT_EQ(type, 7u);
  EXPECT_EQ(capacity, 0x800000u / page);
  EXPECT_EQ(sector, page);
  EXPECT_EQ(run.result[20], 1) << "the parameter version";
  // The successful run above has left commands behind, so the list is emptied before checking that
  // the failing call adds none.
  forget_commands();
  EXPECT_NE(get_spnd_nftl_cap(&para, &center, &plug, &dev, nullptr), 0);
  EXPECT_TRUE(commands(33).empty() && commands(34).empty()) << "a missing record fails before anything is sent";
}

}  // namespace
