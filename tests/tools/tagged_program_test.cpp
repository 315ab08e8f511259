// Test device programs as the package builder writes them: the engine's ELF reader and readelf
// read back the entry point and the sections, the tag lies at the entry point once the sections
// are in the simulated device's memory, and the device accepts the legacy boot image's CRCs.
#include "burndev/program_tag.h"
#include "Elfile.h"
#include "tagged_program.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using burncore_test::quote;
using burncore_test::run;

constexpr uint32_t entry = 0x80100000;

TEST(tagged_program, the_elf_reader_finds_the_tag_at_the_entry_and_every_section_at_its_address) {
  REQUIRE_TOOL(readelf, "readelf", "binutils");
  const std::string tag = "VELKSIM start_main arg=1";
  const pkgtool::bytes body = {1, 2, 3, 4, 5};
  const std::vector<pkgtool::program_section> more = {
      {0x80200000, pkgtool::bytes(600, 0xA5)}, {0x80300000, {}}, {0x80400000, {9, 9, 9}}};
  const std::string path = burncore_test::work_dir() + "/pom_main.elf";
  burncore_test::write_file(path, pkgtool::tagged_elf_program(entry, tag, body, more));

  auto header = run(readelf + " -h -S -l -W " + quote(path));
  ASSERT_EQ(header.exit_code, 0) << header.output;
  EXPECT_NE(header.output.find("ELF32"), std::string::npos) << header.output;
  EXPECT_NE(header.output.find("0x80100000"), std::string::npos) << header.output;
  EXPECT_EQ(header.output.find("Warning"), std::string::npos) << header.output;

  elf_handle *elf = ELFile_Open(path.c_str());
  ASSERT_NE(elf, nullptr);
  uint16_t count = 0;
  uint32_t start = 0;
  ASSERT_EQ(ELFile_GetEInfo(elf, &count, &start), 0);
  EXPECT_EQ(start, entry);
  ASSERT_EQ(count, 5u) << "the null section, the tagged one and three more";

  burndev::byte_store memory(1ull << 32, 0);
  struct expected_s {
    uint32_t address;
    size_t size;
  };
  const expected_s expected[] = {
      {0, 0}, {entry, tag.size() + 1 + body.size()}, {0x80200000, 600}, {0x80300000, 0}, {0x80400000, 3}};
  for (int i = 0; i < count; ++i) {
    uint32_t size = 0, address = 0, offset = 0;
    ASSERT_EQ(ELFile_GetSInfo(elf, &size, &address, &offset, i), 0);
    EXPECT_EQ(size, expected[i].size) << "section " << i;
    if (size == 0) continue;
    EXPECT_EQ(address, expected[i].address) << "section " << i;
    std::vector<uint8_t> data(size);
    ASSERT_EQ(ELFile_GetSectionData(elf, offset, data.data(), size), 0);
    memory.write(address, data.data(), size);
  }
  EXPECT_EQ(ELFile_Close(elf), 0);

  burndev::program_tag_s found;
  ASSERT_TRUE(burndev::read_program_tag(memory, entry, found));
  EXPECT_EQ(burndev::program_tag_text(found), tag);
  uint8_t after[5];
  ASSERT_TRUE(memory.read(entry + tag.size() + 1, after, sizeof after));
  EXPECT_EQ(pkgtool::bytes(after, after + 5), body);
}

TEST(tagged_program, a_plain_program_has_its_tag_at_byte_zero) {
  const pkgtool::bytes program = pkgtool::tagged_plain_program("VELKSIM start_main", {7, 7});
  burndev::byte_store memory(1ull << 32, 0);
  memory.write(0x40100000, program.data(), program.size());
  burndev::program_tag_s found;
  EXPECT_TRUE(burndev::read_program_tag(memory, 0x40100000, found));
  EXPECT_EQ(found.behaviour, burndev::program_tag_s::behaviour_e::start_main);
  EXPECT_FALSE(burndev::read_program_tag(memory, 0x40100001, found)) << "one byte in is no tag";
}

TEST(tagged_program, the_legacy_boot_image_carries_its_load_address_and_both_crcs) {
  const pkgtool::bytes data(1000, 0x3C);
  pkgtool::bytes image = pkgtool::legacy_boot_image(data, 0x80008000);
  ASSERT_EQ(image.size(), 64u + data.size());
  EXPECT_EQ(image[16], 0x80);
  EXPECT_EQ(image[17], 0x00);
  EXPECT_EQ(image[18], 0x80);
  EXPECT_EQ(image[19], 0x00);
  burndev::byte_store memory(1ull << 32, 0);
  memory.write(0x80008000, image.data(), image.size());
  EXPECT_TRUE(burndev::legacy_image_valid(memory, 0x80008000));
  for (size_t at : {size_t{9}, size_t{64 + 500}}) {
    pkgtool::bytes broken = image;
    broken[at] ^= 0x10;
    memory.write(0x80008000, broken.data(), broken.size());
    EXPECT_FALSE(burndev::legacy_image_valid(memory, 0x80008000)) << "byte " << at;
  }
}

}  // namespace
