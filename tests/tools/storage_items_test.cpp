// The package builder's storage items: hand-made sparse images that the standard simg2img expands
// to their raw image (and img2simg's images that sparse_expand reads), malformed chunk lists kept
// as given, a FAT head that fsck.fat accepts, the "SYS" placement record and the SPI-NAND chip
// records in the chip library's layout.
#include "child_process.h"
#include "tool_run.h"

#include <storage_items.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using pkgtool::bytes;

// Builds 40 blocks of 4096 bytes that call for different chunk kinds: ten of zeros, ten of one
// repeated 32-bit word, and twenty whose bytes step by 13 and so are no repeated word. Blocks 3
// and 4, 7 and 8 and so on put two of the last kind side by side, so runs longer than one block
// occur as well.
bytes mixed_raw() {
  bytes raw;
  for (int b = 0; b < 40; ++b) {
    if (b % 4 == 1) {
      raw.insert(raw.end(), 4096, 0);
    } else if (b % 4 == 2) {
      // 1024 words of four bytes fill the block. In little-endian order they read 0xDEADBEEF.
      for (int i = 0; i < 1024; ++i) raw.insert(raw.end(), {0xEF, 0xBE, 0xAD, 0xDE});
    } else {
      for (int i = 0; i < 4096; ++i) raw.push_back(static_cast<uint8_t>(i * 13 + b));
    }
  }
  return raw;
}

// The top byte is cast before the shift because a value of 0x80 or more, such as the 0xED of the
// sparse magic, would otherwise be shifted into the sign bit of an int.
uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

TEST(storage_items, a_hand_made_sparse_image_expands_with_simg2img_to_its_raw_image) {
  REQUIRE_TOOL(simg2img, "simg2img", "android-sdk-libsparse-utils");
  const bytes raw = mixed_raw();
  const bytes image = pkgtool::sparse_image(raw, 4096);
  // A smaller image shows that the repeated blocks were not stored in full.
  EXPECT_LT(image.size(), raw.size());
  const std::string dir = burncore_test::work_dir();
  burncore_test::write_file(dir + "/x.simg", image);
  auto r = burncore_test::run(simg2img + " " + burncore_test::quote(dir + "/x.simg") + " " +
                              burncore_test::quote(dir + "/x.raw"));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(burncore_test::read_file(dir + "/x.raw"), raw);
  // The same image also goes through the library's own reader, so it and simg2img must agree on
  // the result.
  bytes back;
  std::string error;
  ASSERT_TRUE(pkgtool::sparse_expand(image, back, &error)) << error;
  EXPECT_EQ(back, raw);
}

// The opposite direction: the image comes from the standard tool, so a mistake shared by the
// library's writer and reader cannot hide here.
TEST(storage_items, an_img2simg_image_is_read_back_by_sparse_expand) {
  REQUIRE_TOOL(img2simg, "img2simg", "android-sdk-libsparse-utils");
  const bytes raw = mixed_raw();
  const std::string dir = burncore_test::work_dir();
  burncore_test::write_file(dir + "/y.raw", raw);
  auto r = burncore_test::run(img2simg + " " + burncore_test::quote(dir + "/y.raw") + " " +
                              burncore_test::quote(dir + "/y.simg"));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  bytes back;
  std::string error;
  ASSERT_TRUE(pkgtool::sparse_expand(burncore_test::read_file(dir + "/y.simg"), back, &error)) << error;
  EXPECT_EQ(back, raw);
}

TEST(storage_items, malformed_chunk_lists_are_written_as_given_and_refused_on_expansion) {
  // Each case breaks one rule of the format. A chunk header alone takes 12 bytes, so a total size
  // of 8 is too small; a fill chunk carries exactly four bytes; 0xCAC9 is none of the known chunk
  // types; and a chunk of 2 blocks does not match a stated total of 3.
  struct case_s {
    const char *what;
    std::vector<pkgtool::sparse_chunk> chunks;
    uint32_t total_blocks;
  } cases[] = {
      {"total size below the chunk header", {{pkgtool::sparse_raw, 1, bytes(4096, 1), 8}}, 0},
      {"fill chunk of 8 bytes", {{pkgtool::sparse_fill, 2, bytes(8, 2), 0}}, 0},
      {"unknown chunk type", {{0xCAC9, 1, bytes(4096, 3), 0}}, 0},
      {"blocks that do not add up", {{pkgtool::sparse_fill, 2, bytes(4, 4), 0}}, 3},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.what);
    const bytes image = pkgtool::sparse_image_of(4096, c.chunks, c.total_blocks);
    // The 28-byte file header starts with the magic and holds the number of chunks at byte 20.
    EXPECT_EQ(le32(&image[0]), 0xED26FF3Au);
    EXPECT_EQ(le32(&image[20]), c.chunks.size());
    // A chunk's total size lies at byte 8 of its header, and the first chunk header follows the
    // file header. Cases that leave the size at 0 ask for no particular value, so only a size that
    // was set is compared.
    if (c.chunks[0].total_size) {
      EXPECT_EQ(le32(&image[28 + 8]), c.chunks[0].total_size) << "the size as given";
    }
    bytes raw;
    std::string error;
    EXPECT_FALSE(pkgtool::sparse_expand(image, raw, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(storage_items, the_fat_head_is_a_file_system_fsck_accepts_at_both_sizes) {
  REQUIRE_TOOL(fsck, "fsck.fat", "dosfstools");
  // The type is padded with spaces to eight characters, as it stands in the boot sector.
  struct case_s {
    uint32_t size, sector;
    const char *type;
  } cases[] = {{2u << 20, 512, "FAT12   "},
               {2u << 20, 4096, "FAT12   "},
               {32u << 20, 512, "FAT16   "},
               {16u << 20, 512, "FAT16   "}};
  for (const case_s &c : cases) {
    const uint32_t sector = c.sector;
    SCOPED_TRACE(std::to_string(c.size) + " bytes in sectors of " + std::to_string(sector));
    const bytes image = pkgtool::fat_image(c.size, sector);
    EXPECT_EQ(image.size(), c.size);
    // In a FAT12 or FAT16 boot sector the type text fills bytes 54 to 61.
    EXPECT_EQ(std::string(image.begin() + 54, image.begin() + 62), c.type);
    // The sector size is a little-endian 16-bit field at byte 11: 4096 is stored as 0x00, 0x10.
    EXPECT_EQ(image[11] | image[12] << 8, static_cast<int>(sector));
    EXPECT_EQ(image[510], 0x55);
    const std::string path = burncore_test::work_dir() + "/fat.img";
    burncore_test::write_file(path, image);
    // With -n fsck.fat only checks and changes nothing, and exit code 0 means it found no errors.
    auto r = burncore_test::run(fsck + " -n " + burncore_test::quote(path));
    EXPECT_EQ(r.exit_code, 0) << r.output;
  }
}

TEST(storage_items, the_sys_record_holds_ten_words_per_storage_group_in_engine_order) {
  // Every value is different and its tens show the group it came from, so a swapped group or field
  // is noticed.
  pkgtool::boot_layout nand{1, 2, 3, 4, 5, 6, 7, 8}, nor{11, 12, 13, 14, 15, 16, 17, 18},
      mmc{21, 22, 23, 24, 25, 26, 27, 28};
  const pkgtool::param_section sys = pkgtool::sys_section(nand, nor, mmc);
  EXPECT_EQ(sys.name, "SYS");
  // Four groups of ten words. A layout fills the first eight of its group, so word n of group g is
  // at 10 * g + n: the last MMC value, 28, lands at 20 + 7.
  ASSERT_EQ(sys.values.size(), 40u);
  EXPECT_EQ(sys.values[0], 1u) << "SPI-NAND first";
  EXPECT_EQ(sys.values[7], 8u);
  // Word 8 is the first one past the eight layout values and stays zero.
  EXPECT_EQ(sys.values[8], 0u);
  EXPECT_EQ(sys.values[10], 11u) << "SPI-NOR second";
  EXPECT_EQ(sys.values[20], 21u) << "MMC third";
  EXPECT_EQ(sys.values[27], 28u);
}

TEST(storage_items, a_chip_record_has_its_name_at_byte_2_and_its_chip_words_from_byte_32) {
  const bytes record = pkgtool::spnd_chip_record("VELKNAND", 0xC8, 0x1234, 64, 2048);
  ASSERT_EQ(record.size(), 1024u);
  // The name is read as a C string, so this also needs a zero byte right after its eight
  // characters.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(&record[2])), "VELKNAND");
  // Word n starts at byte 32 + 4 * n, so word 1 is at byte 36 and word 17 at byte 100.
  EXPECT_EQ(le32(&record[32 + 4 * 1]), 0xC8u) << "word 1: the id";
  EXPECT_EQ(le32(&record[32 + 4 * 2]), 0x1234u) << "word 2: the extended id";
  EXPECT_EQ(le32(&record[32 + 4 * 15]), 64u) << "word 15: the spare size";
  EXPECT_EQ(le32(&record[32 + 4 * 17]), 2048u) << "word 17: the page size";
  // The records are laid end to end, so two of them make 2048 bytes.
  const pkgtool::item_spec lib = pkgtool::spnd_lib_item({record, record});
  EXPECT_EQ(lib.name, "spnd_lib_item");
  EXPECT_EQ(lib.data.size(), 2048u);
  EXPECT_EQ(pkgtool::spnd_section({1, 2}).name, "SPND");
}

TEST(storage_items, pkgtool_writes_sparse_images_and_fat_heads_from_the_command_line) {
  REQUIRE_TOOL(simg2img, "simg2img", "android-sdk-libsparse-utils");
  REQUIRE_TOOL(fsck, "fsck.fat", "dosfstools");
  // This string has the same name as the library's namespace. Calls such as pkgtool::sparse_image
  // still compile, because a name before :: is never looked up as a variable.
  const std::string pkgtool = burncore_test::quote(test_support::program_folder() + "/pkgtool.exe");
  const std::string dir = burncore_test::work_dir();
  const bytes raw = mixed_raw();
  burncore_test::write_file(dir + "/r.raw", raw);
  auto r = burncore_test::run(pkgtool + " sparse " + burncore_test::quote(dir + "/r.raw") + " " +
                              burncore_test::quote(dir + "/r.simg") + " --block 4096");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // The command must write the same bytes as the library call, and simg2img then confirms that
  // they expand to the input.
  EXPECT_EQ(burncore_test::read_file(dir + "/r.simg"), pkgtool::sparse_image(raw, 4096));
  r = burncore_test::run(simg2img + " " + burncore_test::quote(dir + "/r.simg") + " " +
                         burncore_test::quote(dir + "/back.raw"));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(burncore_test::read_file(dir + "/back.raw"), raw);

  // 1048576 is 1 << 20, the size given to fat_image in the comparison below.
  r = burncore_test::run(pkgtool + " fat " + burncore_test::quote(dir + "/f.img") + " --size 1048576 --sector 4096");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(burncore_test::read_file(dir + "/f.img"), pkgtool::fat_image(1 << 20, 4096));
  r = burncore_test::run(fsck + " -n " + burncore_test::quote(dir + "/f.img"));
  EXPECT_EQ(r.exit_code, 0) << r.output;

  // These are refused as wrong command lines: a missing output name, a block size of 3, an image
  // of 100 bytes and a sector size of 1024.
  struct case_s {
    const char *args;
    int exit_code;
  } wrong[] = {{" sparse only-one", 2},
               {" sparse a b --block 3", 2},
               {" fat x --size 100", 2},
               {" fat x --size 1048576 --sector 1024", 2}};
  for (const case_s &c : wrong) EXPECT_EQ(burncore_test::run(pkgtool + c.args).exit_code, c.exit_code) << c.args;
  // 5000 bytes are one block of 4096 and 904 bytes over. The command line is in order and the data
  // is not, so the exit code is 1.
  burncore_test::write_file(dir + "/odd.raw", bytes(5000, 1));
  EXPECT_EQ(burncore_test::run(pkgtool + " sparse " + burncore_test::quote(dir + "/odd.raw") + " " +
                               burncore_test::quote(dir + "/odd.simg"))
                .exit_code,
            1)
      << "not whole blocks";
}

}  // namespace
