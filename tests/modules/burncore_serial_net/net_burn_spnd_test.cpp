// The network burn on SPI-NAND: a whole burn (chip record, NFTL parameters and start block in device
// memory, raw and NFTL partitions, the device's parameter block, the NFTL area's GPT) and the device
// memory helpers' refusals, against the simulated device on the loopback.
#include "net_burn_fixture.h"

namespace {

using namespace net_burn_fixture;

// A whole SPI-NAND burn: chip record, NFTL parameters and start block in device memory, a raw
// partition, an NFTL partition from its "_2k" item, the boot copies, the device's parameter block
// into the prevoke copy, and the NFTL area's GPT.
TEST_F(net_burn, a_spi_nand_burn_writes_raw_and_nftl_partitions_the_parameter_block_and_the_gpt) {
  // Two sizes matter here: the raw chip has 16 MiB, while storage_cap describes the 8 MiB NFTL
  // area in 2048-byte pages, 0x800000 / 2048 = 4096. Partition addresses in the package still
  // count 512-byte sectors.
  burndev::net_identity_s identity;
  identity.storage_type = 7;
  identity.storage_cap = 0x800000 / 2048;  // NFTL page sectors
  // These ids select "gd5f1g", the second record of the package's chip library, so a burn that
  // simply took the first record would fail the name check below.
  identity.spnd_id[0] = 0xC8;
  identity.spnd_id[1] = 0x21;
  identity.sector_size = 2048;
  identity.fifo_cnt = 1u << 20;
  burndev::storage_config_s storage_cfg;
  storage_cfg.kind = burndev::storage_kind_e::spi_nand;
  storage_cfg.capacity = 0x1000000;
  storage_cfg.nftl_capacity = 0x800000;
  ASSERT_NO_FATAL_FAILURE(start_device(identity, storage_cfg));

  // The device's parameter block in its memory.
  bytes param = pattern(64, 9);
  // The block starts with its magic and its length in bytes; the pattern behind them leaves a
  // check word that still has to be computed.
  const std::uint32_t head[2] = {SPND_PARAM_MAGIC, 64};
  std::memcpy(param.data(), head, sizeof head);
  // Must be in device memory before the run, because the burn fetches it from there. The offset
  // 0x10000 is the one plug_cfg names as net_spnd_param_offset.
  ASSERT_TRUE(unit_->memory().write(dram_base + 0x10000, param.data(), param.size()));

  pkgtool::key_values keys = pkgtool::plug_cfg_required_keys();
  // The four offsets count from net_dram_base and lie 64 KiB apart, so the blocks checked at the
  // end cannot overlap.
  keys.insert(keys.end(), {{"net_dram_base", dram_base},
                           {"net_spnd_param_offset", 0x10000},
                           {"net_raw_rsvd_offset", 0x20000},
                           {"net_lib_offset", 0x30000},
                           {"net_nftl_param_offset", 0x40000}});
  pkgtool::boot_layout spnd = main_burn_package::spnd_layout();
  spnd.prevoke_copies = 1;
  spnd.tailgon_copies = 1;
  pkgtool::item_spec tailgon;
  ASSERT_TRUE(main_burn_package::make_tailgon("imbr_spi_nand", main_burn_package::spnd_table(), tailgon));
  std::string error;
  bytes prevoke = pattern(3000, 8);
  // Low byte first, this is sector 8, byte 4096 of the copy. The item has only 3000 bytes, so the
  // parameter block lands behind it and both can be compared separately.
  prevoke[56] = 8;  // the parameter block's sector inside a prevoke copy
  prevoke[57] = 0;
  pkgtool::package_spec package;
  package.items = {pkgtool::plug_cfg_item(keys),
                   pkgtool::param_cfg_item({{"OPT", {0, 1, 0, 0, 0, 0, 0, 0}},
                                            pkgtool::sys_section(spnd, {}, {}),
                                            pkgtool::spnd_section({0, 0x40, 0x800})}),
                   pkgtool::spnd_lib_item({pkgtool::spnd_chip_record("other", 0xEF, 0x40, 64, 2048),
                                           pkgtool::spnd_chip_record("gd5f1g", 0xC8, 0x21, 64, 2048)}),
                   tailgon,
                   pkgtool::data_item("prevoke_item", prevoke),
                   pkgtool::data_item("uboot", pattern(3000, 1)),
                   pkgtool::data_item("rootfs_2k", pattern(5000, 2))};
  ASSERT_TRUE(pkgtool::make_package_file(package, package_path, "", &error)) << error;
  ASSERT_TRUE(pkgtool::read_file(package_path, package_bytes_));
  ASSERT_TRUE(pkgtool::read_package(package_bytes_, info_, &error)) << error;

  ASSERT_EQ(run(), 0);
  EXPECT_TRUE(succeeded());
  EXPECT_TRUE(errors().empty());
  bytes uboot = item("uboot");
  // 3000 bytes take two pages of 2048, so the expected data grows to 4096 with zeros.
  uboot.resize(4096, 0);  // padded to whole page sectors
  EXPECT_EQ(storage(7, 0x600 * 512ull, uboot.size()), uboot);
  bytes rootfs = item("rootfs_2k");
  // 5000 bytes take three pages, 6144 bytes.
  rootfs.resize(6144, 0);
  bytes in_nftl(rootfs.size());
  // Area 2 is the NFTL area, with addresses of its own. The partition's sector 2080 becomes 2080 -
  // 2048 = 32 there, byte 16384.
  ASSERT_TRUE(unit_->medium().area(7, 2).read(32 * 512, in_nftl.data(), in_nftl.size()));
  EXPECT_EQ(in_nftl, rootfs) << "2080 sectors less the raw reserved 2048, in the NFTL area";
  const bytes boot = item("prevoke_item");
  EXPECT_EQ(storage(7, 0, boot.size()), boot);
  const bytes tail = item("tailgon_item");
  EXPECT_EQ(storage(7, 0x400 * 512ull, tail.size()), tail);
  // The burn repairs the block's check word before writing it, so the expected bytes get the same
  // repair; a comparison with the block as first stored would fail.
  bytes repaired = param;
  ASSERT_EQ(get_check_data_for_spnd(repaired.data(), 64), 0);
  EXPECT_EQ(storage(7, 8 * 512, 64), repaired) << "the device's parameter block in the prevoke copy";
  // Two pages are enough: the MBR fills the start of page 0 and the GPT header stands at LBA 1,
  // which is byte 2048 with this page size.
  bytes gpt(4096);
  ASSERT_TRUE(unit_->medium().area(7, 2).read(0, gpt.data(), gpt.size()));
  EXPECT_EQ(gpt[510], 0x55);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(gpt.data()) + 2048, 8), "EFI PART");
  bytes lib(SPND_LIB_RECORD_SIZE);
  ASSERT_TRUE(unit_->memory().read(dram_base + 0x30000, lib.data(), lib.size()));
  // The name begins at byte 2 of a record and ends with a zero byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(lib.data()) + 2), "gd5f1g");
  // The start block is three 32-bit words: the magic from plug_cfg, the first NFTL sector, and the
  // byte just past the prevoke copies, 0x100 * 512 = 131072 for one copy.
  std::uint32_t start_block[3] = {};
  ASSERT_TRUE(
      unit_->memory().read(dram_base + 0x20000, reinterpret_cast<std::uint8_t *>(start_block), sizeof start_block));
  EXPECT_EQ(start_block[0], 0x504F5446u) << "pot_para_magic";
  EXPECT_EQ(start_block[1], 2080u) << "the NFTL start";
  EXPECT_EQ(start_block[2], 0x100u * 512) << "just past the one prevoke copy";
  bytes nftl_param(1040);
  ASSERT_TRUE(unit_->memory().read(dram_base + 0x40000, nftl_param.data(), nftl_param.size()));
  // The same three values that were given to spnd_section; the remaining 1028 bytes must be zero.
  const std::uint32_t words[3] = {0, 0x40, 0x800};
  bytes expected_param(1040, 0);
  std::memcpy(expected_param.data(), words, sizeof words);
  EXPECT_EQ(nftl_param, expected_param) << "the SPND record in 1040 zero-filled bytes";
  EXPECT_EQ(count_log("cmd 2 r 1040"), 1) << "read back";
  EXPECT_EQ(count_log("cmd 1"), 2) << "the information again after the storage initialisation";
  EXPECT_TRUE(std::filesystem::exists(work_file("spi_nand_param")));
}

// The SPI-NAND helpers in device memory, through the network transport.
class net_spnd_memory : public net_burn {
 protected:
  // The helpers are called directly, without DorvatPomEntry, so the context a burn would carry is
  // filled by hand. start_device(7) sets up an MMC medium, as only type 6 chooses another kind;
  // that does not matter here because these tests look at device memory alone.
  void SetUp() override {
    net_burn::SetUp();
    start_device(7);
    plug_.net_dram_base = dram_base;
    plug_.net_spnd_param_offset = 0x10000;
    plug_.net_raw_rsvd_offset = 0x20000;
    plug_.pot_para_magic = 0x504F5446;
    ctx_.para = &para;
    ctx_.center = &center;
    ctx_.plug = &plug_;
    // The context takes the network record itself, not the handle that a whole burn starts from.
    ctx_.dev = &net_;
    ctx_.storage_type = 7;
    // A global that the transfers use to cut data into pieces. It is set here to the value of the
    // device's identity, so the 1024-byte block travels in one piece.
    fifo_cnt = 1u << 20;
  }
  // Puts 1024 bytes at the parameter offset whatever length the header claims, and keeps a copy in
  // block_ for the comparison. This lets a test claim more than is there.
  void put_param_block(std::uint32_t magic, std::uint32_t length) {
    bytes block = pattern(1024, 4);
    std::memcpy(block.data(), &magic, 4);
    std::memcpy(block.data() + 4, &length, 4);
    ASSERT_TRUE(unit_->memory().write(dram_base + 0x10000, block.data(), block.size()));
    block_ = block;
  }
  plug_para_t plug_{};
  net_burn_ctx ctx_{};
  bytes block_;
};

TEST_F(net_spnd_memory, the_parameter_block_lands_in_its_file_with_the_check_word_repaired) {
  put_param_block(SPND_PARAM_MAGIC, 100);
  const std::string path = work_file("spi_nand_param");
  ASSERT_EQ(net_upload_spnd_param(&ctx_, path.c_str()), 0);
  std::ifstream in(path, std::ios::binary);
  const bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file must hold the claimed 100 bytes, not the 1024 that lie in memory.
  bytes expected(block_.begin(), block_.begin() + 100);
  ASSERT_EQ(get_check_data_for_spnd(expected.data(), 100), 0);
  EXPECT_EQ(file, expected);
  // Makes sure that the repair had something to do: if the pattern happened to hold the right
  // check word at byte 8, the comparison above would prove nothing.
  EXPECT_NE(std::memcmp(file.data() + 8, block_.data() + 8, 4), 0) << "the check word was recomputed";
}

// The two refusals are tried one after the other. The length 1025 is one byte more than the 1024
// in memory, and the file's absence after the first case keeps the second check meaningful.
TEST_F(net_spnd_memory, a_parameter_block_with_a_wrong_magic_or_a_length_beyond_what_was_read_makes_no_file) {
  const std::string path = work_file("spi_nand_param");
  put_param_block(0x12345678, 100);
  EXPECT_NE(net_upload_spnd_param(&ctx_, path.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  put_param_block(SPND_PARAM_MAGIC, 1025);
  EXPECT_NE(net_upload_spnd_param(&ctx_, path.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Builds a library record with a 32-byte head, zeroed so that the name at byte 2 is terminated,
// followed by 32-bit words that include the two ids. The seed mixes the ids, 0xEF ^ 0x21 against
// 0xC8 ^ 0x21, so two chips differ in their other words too and a mixed-up record is noticed.
bytes chip_record(const char *name, std::uint32_t id0, std::uint32_t id1) {
  bytes record = pattern(SPND_LIB_RECORD_SIZE, id0 ^ id1);
  std::memset(record.data(), 0, 32);
  std::strcpy(reinterpret_cast<char *>(record.data()) + 2, name);
  std::memcpy(record.data() + 32 + 4 * SPND_WORD_ID, &id0, 4);
  std::memcpy(record.data() + 32 + 4 * SPND_WORD_EXT_ID, &id1, 4);
  return record;
}

TEST_F(net_spnd_memory, the_chip_record_of_the_device_goes_whole_into_device_memory_and_a_missing_one_fails) {
  plug_.net_lib_offset = 0x30000;
  ctx_.info.spnd_id[0] = 0xC8;
  ctx_.info.spnd_id[1] = 0x5521;
  // The record that does not fit comes first, so the search has to go on to the second one. Both
  // have 0x21 as their second id, so only the first id tells them apart.
  bytes library = chip_record("other", 0xEF, 0x21);
  const bytes chip = chip_record("gd5f1g", 0xC8, 0x21);  // the low 8 bits of the device's second id
  library.insert(library.end(), chip.begin(), chip.end());
  std::string error;
  pkgtool::package_spec package;
  package.items = {pkgtool::data_item("spnd_lib_item", library)};
  ASSERT_TRUE(pkgtool::make_package_file(package, package_path, "", &error)) << error;
  ASSERT_EQ(net_down_spnd_lib(&ctx_), 0);
  bytes in_memory(SPND_LIB_RECORD_SIZE);
  ASSERT_TRUE(unit_->memory().read(dram_base + 0x30000, in_memory.data(), in_memory.size()));
  EXPECT_EQ(in_memory, chip) << "the whole record, name bytes included";
  // The item is not left behind as a file in the work folder.
  EXPECT_FALSE(std::filesystem::exists(work_file("spnd_lib_item")));

  ctx_.info.spnd_id[0] = 0xC9;
  // Counted before the call, since the successful download above has already left writes in the
  // log.
  const int writes = count_log("cmd 2 w");
  EXPECT_NE(net_down_spnd_lib(&ctx_), 0);
  EXPECT_EQ(count_log("cmd 2 w"), writes) << "nothing sent without a matching chip";
}

TEST(net_spnd_lib, records_match_by_the_ids_and_their_low_bits) {
  // The record's second id decides how many low bits of the device's are compared: 0x21 takes 8
  // (0x7721 fits), 0x4321 takes 16, 0x654321 takes 24, and 0 accepts any. The first id may also
  // fit by its low 16 or 24 bits, as 0xAB00C8 does for 0x00C8, but never by 8 bits alone: 0x12C8
  // is refused for 0xC8.
  struct case_s {
    std::uint32_t rec0, rec1, dev0, dev1;
    bool match;
  } cases[] = {{0xC8, 0x21, 0xC8, 0x21, true},       {0xC8, 0x21, 0xC8, 0x7721, true},
               {0xC8, 0x4321, 0xC8, 0x654321, true}, {0xC8, 0x654321, 0xC8, 0x87654321, true},
               {0xC8, 0x21, 0xC9, 0x21, false},      {0xC8, 0x22, 0xC8, 0x21, false},
               {0xC8, 0, 0xC8, 0x21, true},          {0x00C8, 0, 0xAB00C8, 0, true},
               {0x3400C8, 0, 0x123400C8, 0, true},   {0xC8, 0, 0x12C8, 0, false}};
  for (const case_s &c : cases) {
    // Only the ids of the record matter to the match, so the name is the same for all cases.
    const bytes record = chip_record("chip", c.rec0, c.rec1);
    EXPECT_EQ(net_spnd_lib_matches(reinterpret_cast<const spnd_lib_record *>(record.data()), c.dev0, c.dev1) != 0,
              c.match)
        << std::hex << c.rec0 << " " << c.rec1 << " / " << c.dev0 << " " << c.dev1;
  }
}

}  // namespace
