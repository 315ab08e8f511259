// GPT and protective MBR builder: a disk image assembled from the builders is accepted by
// sgdisk and lists the partitions with their type and unique GUIDs; the CRCs match zlib's; the
// SPI-NAND image keeps its backup where the 16 KB layout puts it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <compat/compat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gpt.h"
#include "tool_run.h"

namespace {

using burncore_test::quote;
using burncore_test::run;

// Starts at the highest byte so that each shift by 8 makes room for the next lower one: bytes 00
// 02 with width 2 give 0x0200. The width may be at most 8, the size of the result.
uint64_t le(const uint8_t *b, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; i--) v = (v << 8) | b[i];
  return v;
}

// The inverse of le, for header and attribute fields the tests set by hand. It writes exactly
// width bytes, so neighbouring fields stay as they were.
void put_le(uint8_t *b, int width, uint64_t v) {
  for (int i = 0; i < width; i++) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The text form of a GUID stored as the GPT stores it (first three groups little-endian).
std::string guid_text(const uint8_t *g) {
  // The text form takes 36 characters and a terminator, which 40 bytes hold.
  char text[40];
  snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(le(g, 4)),
           static_cast<unsigned>(le(g + 4, 2)), static_cast<unsigned>(le(g + 6, 2)), g[8], g[9], g[10], g[11], g[12],
           g[13], g[14], g[15]);
  return text;
}

// Both CRCs of a header, computed with zlib over the bytes as a GPT reader does.
void expect_crcs(const uint8_t *header, const uint8_t *entries, const std::string &what) {
  // The sum runs over the whole array, unused entries included, so a stray byte in an empty entry
  // would show here too.
  uint32_t entries_crc = static_cast<uint32_t>(crc32(0L, entries, GPT_ENTRIES_BYTES));
  EXPECT_EQ(le(header + 88, 4), entries_crc) << what;
  uint8_t copy[GPT_HEADER_SIZE];
  memcpy(copy, header, sizeof(copy));
  // A header's own CRC is computed with its CRC field set to zero. The field is cleared in a copy,
  // because the header under test still has to be compared and, for the primary, used to make the
  // backup.
  put_le(copy + 16, 4, 0);
  EXPECT_EQ(le(header + 16, 4), static_cast<uint32_t>(crc32(0L, copy, sizeof(copy)))) << what;
}

struct partition {
  const char *name;
  uint64_t start;
  uint64_t count;
};

// The partitions lie back to back: 64 + 960 = 1024 and 1024 + 4096 = 5120. The last one ends at
// sector 7119, below the last usable LBA 8158 set in the disk test.
const partition kParts[] = {{"boot", 64, 960}, {"system", 1024, 4096}, {"userdata_xl", 5120, 2000}};

TEST(burncore_gpt, disk_image_is_accepted_by_sgdisk) {
  REQUIRE_TOOL(sgdisk, "sgdisk", "gdisk");
  const uint32_t total = 8192;  // 4 MiB of 512-byte sectors
  const uint32_t L = 512;
  std::vector<uint8_t> disk(static_cast<size_t>(total) * L);
  // The assembly of the GPT writers: entries, header, CRCs, then the protective MBR.
  std::vector<uint8_t> image(16384);
  // LBA 0 is left for the protective MBR and LBA 1 for the header, so the array starts at LBA 2.
  uint8_t *entries = image.data() + 2 * L;
  for (uint32_t i = 0; i < 3; i++)
    ASSERT_EQ(gpt_entry_set(entries + i * GPT_ENTRY_SIZE, i, kParts[i].start, kParts[i].count, kParts[i].name), 0);
  uint8_t *header = image.data() + L;
  ASSERT_EQ(gpt_header_init(header, total, L), 0);
  // The usable range lies inside the bytes the header CRC covers, so both fields must be written
  // before gpt_header_set_crc. The entries must be final by then as well, since their CRC is
  // stored in the header.
  put_le(header + 40, 8, 34);          // first usable LBA
  put_le(header + 48, 8, total - 34);  // last usable LBA: the backup array and header follow
  ASSERT_EQ(gpt_header_set_crc(header, entries), 0);
  ASSERT_EQ(legacy_mbr_init(image.data()), 0);
  memcpy(disk.data(), image.data(), image.size());
  // The backup at the end of the storage: the entries, then the header in the last sector.
  const uint64_t backup_entries = total - 1 - GPT_ENTRIES_BYTES / L;
  // The backup array ends right below the last sector, which is kept for the backup header. That
  // header is told the array's LBA in the next call.
  memcpy(disk.data() + backup_entries * L, entries, GPT_ENTRIES_BYTES);
  ASSERT_EQ(gpt_header_make_backup(header, disk.data() + (total - 1) * L, backup_entries, entries), 0);

  expect_crcs(header, entries, "primary");
  expect_crcs(disk.data() + (total - 1) * L, entries, "backup");
  EXPECT_EQ(le(header + 32, 8), total - 1u) << "backup LBA: the last sector";

  std::string path = burncore_test::work_dir() + "/disk.img";
  burncore_test::write_file(path, disk);
  auto v = run(sgdisk + " -v " + quote(path));
  EXPECT_EQ(v.exit_code, 0) << v.output;
  EXPECT_NE(v.output.find("No problems found"), std::string::npos) << v.output;
  auto p = run(sgdisk + " -p " + quote(path));
  // gpt_header_init takes no disk GUID, so the header has to carry this fixed one.
  EXPECT_NE(p.output.find("Disk identifier (GUID): C12A7328-F81F-11D2-BA4B-00A0C93EC93B"), std::string::npos)
      << p.output;
  for (uint32_t i = 0; i < 3; i++) {
    // sgdisk numbers partitions from 1, the entry array from 0.
    auto info = run(sgdisk + " -i " + std::to_string(i + 1) + " " + quote(path));
    const std::string &out = info.output;
    EXPECT_NE(out.find("Partition GUID code: EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"), std::string::npos) << out;
    uint8_t unique[16] = {};
    // The unique GUID is zero except for byte index % 16, which holds index + 1. For index 1, byte
    // 1 is 02, and the little-endian first group reads 00000200.
    unique[i % 16] = static_cast<uint8_t>(i + 1);
    EXPECT_NE(out.find("Partition unique GUID: " + guid_text(unique)), std::string::npos) << out;
    // The space after the number keeps a longer number with the same leading digits from matching.
    EXPECT_NE(out.find("First sector: " + std::to_string(kParts[i].start) + " "), std::string::npos) << out;
    // The last sector is inclusive: boot ends at 64 + 960 - 1 = 1023.
    EXPECT_NE(out.find("Last sector: " + std::to_string(kParts[i].start + kParts[i].count - 1) + " "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Attribute flags: 0000000000000000"), std::string::npos) << out;
    EXPECT_NE(out.find("Partition name: '" + std::string(kParts[i].name) + "'"), std::string::npos) << out;
  }
}

TEST(burncore_gpt, spi_nand_image_keeps_its_backup_in_the_last_page_sector) {
  // With a backup, its LBA is the image's last sector: 16384 / 512 - 1 = 31 and 16384 / 2048 - 1 =
  // 7. With 4096-byte sectors no backup is built, and the header names LBA 2, where the primary
  // array starts.
  struct layout {
    uint32_t sector;
    uint64_t backup_lba;  // as the primary header names it
    bool has_backup;
  } layouts[] = {{512, 31, true}, {2048, 7, true}, {4096, 2, false}};
  for (const auto &l : layouts) {
    const uint32_t s = l.sector;
    std::vector<uint8_t> image(GPT_SPND_IMAGE_SIZE);
    uint8_t *entries = image.data() + 2 * s;
    // The division rounds up, so an array that only partly fills its last sector still keeps that
    // whole sector.
    const uint64_t entries_end = 2 + (GPT_ENTRIES_BYTES + s - 1) / s;  // first LBA after the array
    ASSERT_EQ(gpt_entry_set(entries, 0, entries_end, 2, "userdata"), 0);
    ASSERT_EQ(gpt_entry_set(entries + GPT_ENTRY_SIZE, 1, entries_end + 2, 2, "media"), 0);
    uint8_t *header = image.data() + s;
    ASSERT_EQ(gpt_header_init_for_spnd(header, s), 0);
    EXPECT_EQ(le(header + 32, 8), l.backup_lba) << s;
    put_le(header + 40, 8, entries_end);
    // The backup array starts one sector below 0x3000, and the usable range ends just before it.
    // With 512-byte sectors the array is at LBA 23, so the last usable LBA is 22; with 2048 they
    // are 5 and 4. Without a backup the range runs to the image's last sector, LBA 3.
    put_le(header + 48, 8, l.has_backup ? (0x3000 - s) / s - 1 : GPT_SPND_IMAGE_SIZE / s - 1);
    ASSERT_EQ(gpt_header_set_crc(header, entries), 0);
    ASSERT_EQ(legacy_mbr_init(image.data()), 0);
    expect_crcs(header, entries, "primary " + std::to_string(s));
    // The 4096-byte layout ends with the primary checks.
    if (!l.has_backup) continue;
    uint8_t *copy = image.data() + 0x3000 - s;
    memcpy(copy, entries, GPT_ENTRIES_BYTES);
    uint8_t *backup = image.data() + GPT_SPND_IMAGE_SIZE - s;
    ASSERT_EQ(gpt_header_make_backup(header, backup, (0x3000 - s) / s, copy), 0);
    EXPECT_EQ(static_cast<uint64_t>(backup - image.data()) / s, l.backup_lba) << s;
    EXPECT_EQ(memcmp(backup, "EFI PART", 8), 0);
    // The backup mirrors the primary's links: its own LBA and the other header's LBA change
    // places, and the array LBA at offset 72 points to the copy, 23 or 5.
    EXPECT_EQ(le(backup + 24, 8), l.backup_lba) << "backup's own LBA, " << s;
    EXPECT_EQ(le(backup + 32, 8), 1u) << "backup names the primary, " << s;
    EXPECT_EQ(le(backup + 72, 8), (0x3000u - s) / s) << s;
    expect_crcs(backup, copy, "backup " + std::to_string(s));

    if (s == 512) {
      // With 512-byte sectors the 16 KB image is a disk sgdisk can read as it is.
      REQUIRE_TOOL(sgdisk, "sgdisk", "gdisk");
      std::string path = burncore_test::work_dir() + "/spnd.img";
      burncore_test::write_file(path, image);
      auto v = run(sgdisk + " -v " + quote(path));
      EXPECT_NE(v.output.find("No problems found"), std::string::npos) << v.output;
      auto p = run(sgdisk + " -p " + quote(path));
      EXPECT_NE(p.output.find("userdata"), std::string::npos) << p.output;
      EXPECT_NE(p.output.find("media"), std::string::npos) << p.output;
    }
  }
}

TEST(burncore_gpt, entry_fields) {
  // The expected GUID byte follows from the index: 17 gives byte 17 % 16 = 1 with value 0x12.
  // Index 255 gives 256, whose low byte is 0, so that GUID is all zeros.
  struct entry_case {
    uint32_t index;
    uint64_t start, count;
    const char *name;
    int unique_byte;
    uint8_t unique_value;
  } cases[] = {
      {0, 64, 960, "boot", 0, 0x01},
      {3, 2048, 1, "a", 3, 0x04},
      {17, 0x100000, 0xFFFFF, "abcdefgh", 1, 0x12},
      {255, 1, 2, "", 15, 0x00},
      {20, 5, 5, "n23456789012345678901234567890123456" + 1, 4, 0x15},  // 35 characters: the longest
  };
  for (const auto &c : cases) {
    uint8_t e[GPT_ENTRY_SIZE + 16];
    memset(e, 0, sizeof(e));
    memset(e + GPT_ENTRY_SIZE, 0xCC, 16);  // the next entry must stay untouched
    // Attribute bits are set beforehand to show that the call edits the field instead of
    // overwriting it: bit 1 must survive while bits 0 and 48-63 go.
    put_le(e + 48, 8, 0xFFFF000000000003ull);
    ASSERT_EQ(gpt_entry_set(e, c.index, c.start, c.count, c.name), 0) << c.index;
    EXPECT_EQ(guid_text(e), "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7");
    for (int i = 0; i < 16; i++) EXPECT_EQ(e[16 + i], i == c.unique_byte ? c.unique_value : 0) << c.index << " " << i;
    EXPECT_EQ(le(e + 32, 8), c.start);
    EXPECT_EQ(le(e + 40, 8), c.start + c.count - 1);
    EXPECT_EQ(le(e + 48, 8), 0x2ull) << "bit 0 and 48-63 cleared, the rest kept";
    size_t n = strlen(c.name);
    for (size_t i = 0; i < 72; i++) {
      // Names are stored as 16-bit little-endian units, so each character sits in an even byte
      // with a zero after it. The rest of the 72 bytes must be zero; the longest name, 35
      // characters, leaves one zero unit at the end.
      uint8_t want = (i % 2 == 0 && i / 2 < n) ? static_cast<uint8_t>(c.name[i / 2]) : 0;
      EXPECT_EQ(e[56 + i], want) << c.name << " byte " << i;
    }
    for (int i = 0; i < 16; i++) EXPECT_EQ(e[GPT_ENTRY_SIZE + i], 0xCC);
  }
  // The buffer starts as zeros and is passed to the refused calls, so the closing loop can detect
  // any write they make.
  uint8_t e[GPT_ENTRY_SIZE * 2] = {};
  compat_debug_capture(1);
  EXPECT_NE(gpt_entry_set(e, 0, 1, 1, "n234567890123456789012345678901234567"), 0) << "36 characters";
  EXPECT_NE(gpt_entry_set(nullptr, 0, 1, 1, "x"), 0);
  EXPECT_NE(gpt_entry_set(e, 0, 1, 1, nullptr), 0);
  EXPECT_NE(gpt_header_init(nullptr, 100, 512), 0);
  EXPECT_NE(gpt_header_init(e, 0, 512), 0) << "no last sector to hold the backup";
  EXPECT_NE(gpt_header_init_for_spnd(e, 0), 0) << "a sector size of 0 would divide by zero";
  EXPECT_NE(legacy_mbr_init(nullptr), 0);
  std::string log = compat::debug_take();
  compat_debug_capture(0);
  EXPECT_NE(log.find("gpt_entry_buf"), std::string::npos) << log;
  EXPECT_NE(log.find("err: gpt_entry_set"), std::string::npos) << log;
  for (size_t i = 0; i < sizeof(e); i++) ASSERT_EQ(e[i], 0) << "refused calls write nothing, byte " << i;
}

TEST(burncore_gpt, protective_mbr) {
  // The 0x77 filling proves that the zeros checked below are written by the call and not left from
  // the buffer.
  std::vector<uint8_t> mbr(MBR_SIZE, 0x77);
  ASSERT_EQ(legacy_mbr_init(mbr.data()), 0);
  for (size_t i = 0; i < MBR_SIZE; i++) {
    // The skipped bytes are checked separately below: the first partition record starts at 446,
    // with its type at 450, start LBA at 454 and sector count at 458, and the signature is at 510.
    if (i == 450 || (i >= 454 && i < 462) || i >= 510) continue;
    ASSERT_EQ(mbr[i], 0) << i;
  }
  EXPECT_EQ(mbr[450], 0xEE);
  EXPECT_EQ(le(&mbr[454], 4), 1u);
  // legacy_mbr_init is given no disk size, so the count is the field's largest value.
  EXPECT_EQ(le(&mbr[458], 4), 0xFFFFFFFFu);
  EXPECT_EQ(mbr[510], 0x55);
  EXPECT_EQ(mbr[511], 0xAA);
}

}  // namespace
