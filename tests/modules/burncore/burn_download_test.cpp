// The main stage's downloads against the simulated burn-mode device through Ruvel (the device
// host in this process): the burn's bounded record, the security records and reads of the chip's
// security store, the network flag behind the power-management registers' write key, and the
// loading of ELF and plain programs into device memory.
#include "burn_host_in_process.h"
#include "engine_package_fixture.h"
#include "../read_only_memory.h"

#include "burn_cmd.h"
#include "burn_record.h"
#include "burn_usb.h"
#include "pkg_access.h"
#include "pkg_download.h"
#include "program_load.h"
#include "sec_download.h"

#include <compat/compat.h>
#include <engine_items.h>
#include <tagged_program.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <type_traits>

namespace {

using bytes = std::vector<std::uint8_t>;

// Judges each download by what the simulated device ends up holding as well as by return codes.
// The fixture starts the host, plugs one unit and opens it. A test then sets the chip's state with
// burn.setup, writes a package or program file, calls the engine, and reads the outcome back with
// burn.state, burn.peek or burn.commands. The unit lives for one test, and tests rely on a later
// setup changing just the keys it names.
constexpr uint32_t pmc_stat = 0x08000100, pmc_lock = 0x08000104;

// The cast wraps at 256: with seed 7, byte 0 is 7, byte 1 is 20 and byte 20 is 267 - 256 = 11. Two
// seeds that differ modulo 256 give different bytes at every position, so data left over from
// another pattern cannot match.
bytes pattern(size_t n, uint8_t seed) {
  bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 13 + seed);
  return out;
}

// High digit first and in lower case, two digits a byte, so 10 becomes "0a". The same text is
// given to burn.setup as sec_hash and compared with the sec_hash that burn.state reports.
std::string hex(const bytes &b) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t v : b) out += {digits[v >> 4], digits[v & 15]};
  return out;
}

TEST(burn_record_test, holds_thirty_three_entries_and_refuses_the_thirty_fourth) {
  burn_record record{};
  for (int i = 0; i < BURN_RECORD_ENTRIES; ++i)
    ASSERT_EQ(burn_record_append(&record, ("part" + std::to_string(i)).c_str(), 100u + i), 0);
  EXPECT_NE(burn_record_append(&record, "one_more", 1), 0);
  // The refused append must leave the count alone; the failed lookup further down shows that the
  // name was not stored either.
  EXPECT_EQ(record.count, static_cast<uint32_t>(BURN_RECORD_ENTRIES));
  uint32_t sum = 0;
  // part32 sits in the last slot and was appended with i = 32, hence 100 + 32 = 132. Looking up
  // the last entry proves that the search covers the whole table.
  ASSERT_EQ(burn_record_lookup(&record, "part32", &sum), 0);
  EXPECT_EQ(sum, 132u);
  EXPECT_NE(burn_record_lookup(&record, "one_more", &sum), 0);
}

TEST(burn_record_test, keeps_eleven_characters_of_a_name_and_travels_in_the_block) {
  burn_record record{};
  ASSERT_EQ(burn_record_append(&record, "a_long_partition", 5), 0);
  // The string is built from an explicit length because a name that fills the field need not end
  // in a zero. The 16 characters of a_long_partition are cut to the first 11.
  EXPECT_EQ(std::string(record.entry[0].name, BURN_SUM_NAME_LEN), "a_long_part");
  dorvat_thread_para para{};
  EXPECT_EQ(burn_record_unformatted(burn_record_of(&para)), 1) << "no record: not formatted";
  ASSERT_EQ(burn_record_attach(&para, &record), 0);
  // A block carries one record at a time, so even the record already attached is refused until
  // burn_record_detach empties the field.
  EXPECT_NE(burn_record_attach(&para, &record), 0) << "the field is taken";
  EXPECT_EQ(burn_record_of(&para), &record);
  record.formatted = 1;
  EXPECT_EQ(burn_record_unformatted(burn_record_of(&para)), 0);
  // Detach hands back the pointer that was attached and zeroes the field. The record itself stays
  // a local of this test, so the block merely refers to it.
  EXPECT_EQ(burn_record_detach(&para), &record);
  EXPECT_EQ(para.burn_record, 0u);
  EXPECT_EQ(burn_record_of(&para), nullptr);
}

class burn_download : public engine_package_fixture {
 protected:
  // The order matters: the host must be answering before burn.plug, whose reply is the path that
  // usb_dev_open needs, and the debug capture is on before the open so that a failure can print
  // what was logged.
  void SetUp() override {
    engine_package_fixture::SetUp();
    std::string error;
    ASSERT_TRUE(host_.start(error)) << error;
    compat_debug_capture(1);
    const std::string path = host_.verb("burn.plug", "unit", "stage=main start=1");
    ASSERT_EQ(usb_dev_open(path.c_str(), &dev), 0) << compat::debug_take();
    // Blocks of 512 bytes; the plain program test derives its file sizes and expected transfer
    // lengths from this value.
    plug.pom_xfer_len = 0x200;
    plug.pmc_sys_stat_addr = pmc_stat;
    plug.pmc_lock_ctl_addr = pmc_lock;
  }
  // Undone in reverse: the device is closed while the host still serves it, and the base fixture
  // goes last.
  void TearDown() override {
    EXPECT_EQ(usb_dev_close(&dev), 0);
    compat_debug_capture(0);
    host_.stop();
    engine_package_fixture::TearDown();
  }

  std::map<std::string, std::string> state() { return host_.state("unit"); }
  // The reply is dropped, but a refused verb still fails the test inside host_.verb.
  void setup(const std::string &options) { host_.verb("burn.setup", "unit", options); }

  // A package with the firmware version (none when 0) and the root hash given.
  void security_package(uint32_t version, const bytes &hash) {
    std::vector<pkgtool::item_spec> items;
    if (version != 0) {
      // The helper builds a parameter item with the single word FIRM_VER; it is then renamed to
      // FIRM_VER_ITEM and its table name removed.
      pkgtool::item_spec ver = pkgtool::param_cfg_item({{"FIRM_VER", {version}}});
      ver.name = FIRM_VER_ITEM;
      ver.table_name.reset();
      items.push_back(ver);
    }
    // An empty hash means no item at all, which differs from an item of zero bytes; the refusal
    // test builds that second case itself.
    if (!hash.empty()) items.push_back(pkgtool::data_item(ROOT_HASH_ITEM, hash));
    // Keeps the package from being empty when both the version and the hash are left out.
    items.push_back(pkgtool::data_item("other", pattern(64, 1)));
    write_package(items);
  }

  // Runs one of the two security writers with the package open, as the flow does.
  int secure_burn(uint8_t chip_flag) {
    pkg_handle *handle = nullptr;
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and this method
    // returns int.
    EXPECT_EQ(pkg_file_open(pkgread(), strpool(), package_path.c_str(), &handle), 0);
    cfg_para_t cfg{};
    firm_ver_record ver{};
    uint32_t pkg_ver = PKG_VER_SECURE;
    int ret = down_sec_pkg_data(pkgread(), rotcodec(), handle, &para, &center, &plug, &cfg, &ver, &dev, SEC_TARGET,
                                chip_flag, &pkg_ver);
    // The result is kept in ret so that the package is closed after a refused burn too.
    EXPECT_EQ(pkg_file_close(pkgread(), handle), 0);
    return ret;
  }
  // Unlike secure_burn it passes neither a chip flag nor a package version. The version read into
  // the record is handed out even when the burn fails, so check the return value first.
  int normal_burn(uint32_t *version = nullptr) {
    pkg_handle *handle = nullptr;
    EXPECT_EQ(pkg_file_open(pkgread(), strpool(), package_path.c_str(), &handle), 0);
    cfg_para_t cfg{};
    firm_ver_record ver{};
    int ret = down_nomal_pkg_data(&para, &center, pkgread(), rotcodec(), handle, &plug, &cfg, &ver, &dev, SEC_TARGET);
    EXPECT_EQ(pkg_file_close(pkgread(), handle), 0);
    if (version) *version = ver.version;
    return ret;
  }

  const pkgread_if *pkgread() { return module<pkgread_if>(PKGREAD_GUID); }
  const strpool_if *strpool() { return module<strpool_if>(STRPOOL_GUID); }
  const rotcodec_if *rotcodec() { return module<rotcodec_if>(ROTCODEC_GUID); }

  burn_host_in_process host_;
  burn_dev dev{0, BURN_DEV_USB, 0};
  plug_para_t plug{};
};

TEST_F(burn_download, the_security_store_answers_only_after_the_efuse_program) {
  uint8_t flag = 0xAA;
  // Without efuse=1 the store does not answer, and the call must report that instead of returning
  // a flag.
  EXPECT_NE(get_sec_flag(&para, &plug, &dev, &flag), 0);
  setup("efuse=1 sec_ver=3 sec_flag=2");
  ASSERT_EQ(get_sec_flag(&para, &plug, &dev, &flag), 0);
  EXPECT_EQ(flag, 2);
  // A flag of 2 counts as secured as well, though a first secure burn leaves 1.
  EXPECT_TRUE(sec_chip_secured(flag));
  uint32_t version = 0;
  ASSERT_EQ(get_sec_ver(&para, &plug, &dev, &version), 0);
  EXPECT_EQ(version, 3u);
}

TEST_F(burn_download, a_first_secure_burn_writes_version_flag_and_root_hash_in_that_order) {
  const bytes hash = pattern(32, 7);
  security_package(7, hash);
  setup("efuse=1");
  ASSERT_EQ(secure_burn(0), 0) << compat::debug_take();
  auto s = state();
  // Records are listed in the order they arrived: 506 carries the version, 508 the flag and 507
  // the root hash.
  EXPECT_EQ(s["sec_records"], "506,508,507");
  EXPECT_EQ(s["sec_ver"], "7");
  EXPECT_EQ(s["sec_flag"], "1");
  EXPECT_EQ(s["sec_hash"], hex(hash));
  EXPECT_FALSE(std::filesystem::exists(work_file(ROOT_HASH_ITEM)));
  EXPECT_FALSE(std::filesystem::exists(work_file(FIRM_VER_ITEM)));

  // The chip is now secured: the next burn writes only the version and compares the hash.
  uint8_t flag = 0;
  ASSERT_EQ(get_sec_flag(&para, &plug, &dev, &flag), 0);
  // Empties the log so that the search below sees the second burn alone. The debug_take streamed
  // into the assertion runs only when the assertion fails, so on success the text is still there
  // for the next line.
  compat::debug_take();
  ASSERT_EQ(secure_burn(flag), 0) << compat::debug_take();
  EXPECT_NE(compat::debug_take().find("INFO: check root hash success"), std::string::npos);
  // The list accumulates over both burns; the second one added a single 506.
  EXPECT_EQ(state()["sec_records"], "506,508,507,506");
}

TEST_F(burn_download, a_secure_package_without_a_version_still_writes_the_flag_and_the_hash) {
  security_package(0, pattern(20, 3));
  setup("efuse=1");
  ASSERT_EQ(secure_burn(0), 0) << compat::debug_take();
  // A missing version is no error here: the 506 record is skipped and the other two keep their
  // order.
  EXPECT_EQ(state()["sec_records"], "508,507");
}

TEST_F(burn_download, a_secured_chip_refuses_another_root_hash_and_passes_one_it_cannot_report) {
  security_package(5, pattern(32, 9));
  // Seeds 9 and 10 make the two hashes differ in every byte while their lengths agree, so the
  // refusal comes from the content.
  setup("efuse=1 sec_flag=1 sec_hash=" + hex(pattern(32, 10)));
  EXPECT_NE(secure_burn(1), 0);
  EXPECT_NE(compat::debug_take().find("ERR: check root hash fail"), std::string::npos);
  // A hash of 19 bytes on the chip is no hash it can report: the burn goes on.
  setup("sec_hash=" + hex(pattern(19, 10)));
  EXPECT_EQ(secure_burn(1), 0) << compat::debug_take();
  EXPECT_NE(compat::debug_take().find("INFO: not support check root hash"), std::string::npos);
}

TEST_F(burn_download, anti_rollback_refuses_a_version_below_the_chips_before_any_record) {
  security_package(6, pattern(32, 4));
  setup("efuse=1 sec_ver=7");
  // The package's 6 is below the chip's 7. The chip flag is 0, so the version check holds for a
  // chip that is not secured yet.
  EXPECT_NE(secure_burn(0), 0);
  EXPECT_EQ(state()["sec_records"], "");
  EXPECT_NE(normal_burn(), 0);
  EXPECT_EQ(state()["sec_records"], "");
  // Lowering the chip to 6 makes the versions equal, and only a lower package version is refused.
  setup("sec_ver=6");
  uint32_t version = 0;
  EXPECT_EQ(normal_burn(&version), 0) << "an equal version passes";
  EXPECT_EQ(version, 6u);
  EXPECT_EQ(state()["sec_records"], "506");
}

TEST_F(burn_download, a_normal_package_without_a_version_writes_no_record) {
  security_package(0, {});
  setup("efuse=1");
  EXPECT_EQ(normal_burn(), 0);
  EXPECT_EQ(state()["sec_records"], "");
}

// A refused secure package leaves the chip's security store as it was: no record reaches it, so
// a chip is never left secured without the hash that goes with it.
TEST_F(burn_download, a_refused_secure_package_leaves_the_security_store_unchanged) {
  const bytes chip_hash = pattern(32, 10);
  struct case_s {
    const char *name;
    uint32_t version;  // the package's, 0: none
    bytes hash;        // the package's root hash, empty: none
    bool empty_hash;   // a root hash item of no bytes
    std::string chip;  // the chip's state before the burn
    uint8_t flag;      // the flag the flow read from the chip
  };
  // The limits are chosen closely: 497 bytes is one more than the longest hash accepted by the
  // test that follows, and version 2 is one below the chip's 3 with a usable hash beside it. The
  // last row passes flag 1, because the hash comparison belongs to a secured chip.
  const case_s cases[] = {
      {"no root hash", 7, {}, false, "sec_ver=3", 0},
      {"no root hash and no version", 0, {}, false, "sec_ver=3", 0},
      {"empty root hash", 7, {}, true, "sec_ver=3", 0},
      {"root hash of 497 bytes", 7, pattern(497, 2), false, "sec_ver=3", 0},
      {"version below the chip's", 2, pattern(32, 2), false, "sec_ver=3", 0},
      {"another root hash than the secured chip's", 7, pattern(32, 2), false,
       "sec_ver=3 sec_flag=1 sec_hash=" + hex(chip_hash), 1},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<pkgtool::item_spec> items;
    if (c.version != 0) {
      pkgtool::item_spec ver = pkgtool::param_cfg_item({{"FIRM_VER", {c.version}}});
      ver.name = FIRM_VER_ITEM;
      ver.table_name.reset();
      items.push_back(ver);
    }
    if (!c.hash.empty() || c.empty_hash) items.push_back(pkgtool::data_item(ROOT_HASH_ITEM, c.hash));
    items.push_back(pkgtool::data_item("other", pattern(64, 1)));
    write_package(items);
    // All rows share one unit, so the version, flag and hash are reset before the row's own state
    // is laid over them; otherwise the secured state of one row could decide the next.
    const std::string cleared = "sec_ver=0 sec_flag=0 sec_hash=";
    setup("efuse=1 " + cleared);
    host_.verb("burn.setup", "unit", c.chip);
    // The setup names no sec_records, so the list is compared with a snapshot rather than with an
    // empty text.
    auto before = state();
    EXPECT_NE(secure_burn(c.flag), 0);
    auto after = state();
    EXPECT_EQ(after["sec_records"], before["sec_records"]) << "no record reached the chip";
    EXPECT_EQ(after["sec_flag"], before["sec_flag"]);
    EXPECT_EQ(after["sec_ver"], before["sec_ver"]);
    EXPECT_EQ(after["sec_hash"], before["sec_hash"]);
    EXPECT_FALSE(std::filesystem::exists(work_file(ROOT_HASH_ITEM)));
    EXPECT_FALSE(std::filesystem::exists(work_file(FIRM_VER_ITEM)));
  }
}

// The accepting side of the length limit; 497 bytes is refused in the table above.
TEST_F(burn_download, a_root_hash_of_496_bytes_fills_a_record_and_is_written) {
  const bytes hash = pattern(496, 4);
  security_package(7, hash);
  setup("efuse=1");
  ASSERT_EQ(secure_burn(0), 0) << compat::debug_take();
  EXPECT_EQ(state()["sec_records"], "506,508,507");
  EXPECT_EQ(state()["sec_hash"], hex(hash));
}

TEST_F(burn_download, the_network_flag_is_set_with_the_chips_key_and_the_lock_closed_again) {
  setup("pmc_stat=" + std::to_string(pmc_stat) + " pmc_lock=" + std::to_string(pmc_lock) +
        " pmc_key=2748 pmc_lock_value=0x000A5003");
  plug.pmc_lock_key = 2748;
  ASSERT_EQ(down_net_flag(&para, &plug, &dev), 0) << compat::debug_take();
  auto s = state();
  EXPECT_EQ(std::stoul(s["pmc_stat"]) & 0x100, 0x100u);
  // 0x000A5003 has no bit above 19 and bit 9 is already clear, so the register must read
  // 0x000A5003, which burn.state gives as decimal 675843.
  EXPECT_EQ(std::stoul(s["pmc_lock"]), 0x000A5003u & ~0x200u) << "bits 0..19 as read, bit 9 cleared";
}

TEST_F(burn_download, a_wrong_write_key_leaves_the_network_flag_clear_and_fails) {
  setup("pmc_stat=" + std::to_string(pmc_stat) + " pmc_lock=" + std::to_string(pmc_lock) + " pmc_key=2748");
  plug.pmc_lock_key = 0;  // the default key is not this chip's
  EXPECT_NE(down_net_flag(&para, &plug, &dev), 0);
  EXPECT_EQ(std::stoul(state()["pmc_stat"]) & 0x100, 0u);
  // An address of zero stands for a register that is not configured, and the call must fail.
  plug.pmc_sys_stat_addr = 0;
  EXPECT_NE(down_net_flag(&para, &plug, &dev), 0) << "registers not configured";
}

TEST_F(burn_download, plain_programs_go_in_blocks_and_end_at_the_first_empty_read) {
  // 1024 bytes end exactly on a block and 1025 leave one byte over. The first size shows that no
  // transfer of length zero is sent at the end of the file.
  for (uint32_t extra : {0u, 1u}) {
    // The seed changes with the size, so the second round cannot pass on bytes the first one left
    // at the same address.
    const bytes data = pattern(2 * plug.pom_xfer_len + extra, static_cast<uint8_t>(extra));
    const std::string path = work_file("plain.bin");
    ASSERT_TRUE(pkgtool::write_file(path, data));
    // The command log grows for as long as the unit lives; its earlier text is cut off below so
    // that only this download is examined.
    const std::string before = host_.verb("burn.commands", "unit");
    ASSERT_EQ(pom_down_pot_wdg(&plug, &dev, PROGRAM_PLAIN_ADDRESS, 0x100, path.c_str()), 0) << compat::debug_take();
    std::istringstream lines(host_.verb("burn.commands", "unit").substr(before.size()));
    std::vector<uint32_t> lengths;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      unsigned code = 0;
      uint64_t address = 0;
      uint32_t length = 0;
      words >> code >> address >> length;
      // Other commands may stand between the blocks, so just the transfers are counted.
      if (code == BURN_CMD_POM_XFER) lengths.push_back(length);
    }
    std::vector<uint32_t> want = {plug.pom_xfer_len, plug.pom_xfer_len};
    if (extra) want.push_back(1);
    EXPECT_EQ(lengths, want);
    const std::string got = host_.verb(
        "burn.peek", "unit", "0 " + std::to_string(PROGRAM_PLAIN_ADDRESS + 0x100) + " " + std::to_string(data.size()));
    EXPECT_EQ(bytes(got.begin(), got.end()), data);
  }
}

TEST_F(burn_download, elf_programs_load_their_sections_and_option_programs_run_at_section_zero) {
  const uint32_t entry = 0x40200000;
  const bytes body = pattern(700, 5);
  // Beside the 700-byte body the file has a section of 100 bytes and one of none; the empty one
  // must be passed over, which the log message checked below reports.
  const bytes file = pkgtool::tagged_elf_program(entry, "VELKSIM option name=pod_mmc", body,
                                                 {{0x40300000, pattern(100, 6)}, {0x40400000, {}}});
  const std::string path = work_file("program.elf");
  ASSERT_TRUE(pkgtool::write_file(path, file));
  uint32_t got_entry = 0;
  ASSERT_EQ(pom_down_app_data(&plug, &dev, 0, &got_entry, path.c_str()), 0) << compat::debug_take();
  EXPECT_EQ(got_entry, entry);
  EXPECT_NE(compat::debug_take().find("buf_len = 0 continue."), std::string::npos);
  std::string second = host_.verb("burn.peek", "unit", "0 " + std::to_string(0x40300000) + " 100");
  EXPECT_EQ(bytes(second.begin(), second.end()), pattern(100, 6));
  uint32_t run = 0;
  // The offset 0x1000 moves where sections land, 0x40300000 becoming 0x40301000, but not the
  // address returned to run.
  ASSERT_EQ(pom_down_pod_data(&plug, &dev, 0x1000, &run, path.c_str()), 0);
  EXPECT_EQ(run, entry) << "section 0 is the file's empty null section: the entry point";
  std::string moved = host_.verb("burn.peek", "unit", "0 " + std::to_string(0x40301000) + " 100");
  EXPECT_EQ(bytes(moved.begin(), moved.end()), pattern(100, 6)) << "sections at their address + offset";
  // Running the downloaded program makes the device read its tag; the option name pod_mmc then
  // appears in the unit's state.
  ASSERT_EQ(cmd_pom_run(&dev, run, 3, 0), 0);
  EXPECT_EQ(state()["options"], "pod_mmc");
  ASSERT_TRUE(pkgtool::write_file(path, bytes{0x7F, 'E', 'L'}));
  EXPECT_NE(pom_down_pod_data(&plug, &dev, 0, &run, path.c_str()), 0) << "a truncated program fails";
}

TEST_F(burn_download, raw_sectors_and_parameters_reach_the_storage_and_memory) {
  bytes sectors = pattern(3 * 512, 2);
  // Sector 40 is byte 40 * 512 = 20480 of storage type 3, the place the peek reads 1536 bytes
  // from.
  ASSERT_EQ(down_data_to_dev(&para, &plug, &dev, sectors.data(), 40, 3, 3), 0);
  std::string got =
      host_.verb("burn.peek", "unit", "3 " + std::to_string(40 * 512) + " " + std::to_string(sectors.size()));
  EXPECT_EQ(bytes(got.begin(), got.end()), sectors);
  EXPECT_NE(down_data_to_dev(&para, &plug, &dev, nullptr, 40, 3, 3), 0);
  bytes params = pattern(1024, 8);
  // 1024 bytes are two blocks of 512, so this also covers the step from one block to the next.
  // Reading the memory back is the check, as no result is taken from the call.
  down_param_to_dram(&dev, params.data(), 0x80010000, static_cast<uint32_t>(params.size()), plug.pom_xfer_len);
  got = host_.verb("burn.peek", "unit", "0 " + std::to_string(0x80010000) + " 1024");
  EXPECT_EQ(bytes(got.begin(), got.end()), params);
}

// The driver maps a bulk request's buffer for writing in both directions, as the platform does.
// A block the caller keeps as constant data goes out through a writable copy; data phases take
// writable memory only, so constant data cannot be handed to them.
TEST_F(burn_download, a_command_block_in_read_only_memory_still_reaches_the_device) {
  static const burn_cbw close_storage = {0, 0, 0, 0, 0, 0, {52}};
  // Proves the premise first: if the block lay in writable memory, the send would succeed without
  // showing anything about constant data.
  ASSERT_TRUE(module_test::in_read_only_memory(&close_storage));
  const std::string before = host_.verb("burn.commands", "unit");
  ASSERT_EQ(usb_send_cmd(usb_dev_of(&dev), &close_storage), 0) << compat::debug_take();
  const std::string sent = host_.verb("burn.commands", "unit").substr(before.size());
  // rfind with position 0 tests the prefix alone: the first command logged after the snapshot must
  // have code 52.
  EXPECT_EQ(sent.rfind("52 ", 0), 0u) << sent;
  // These checks are settled by the parameter types and call nothing. The extra parentheses keep
  // the macro from splitting its argument at the template's commas.
  EXPECT_FALSE((std::is_invocable_v<decltype(&v_dev_write), v_dev *, const void *, uint32_t>));
  EXPECT_FALSE((std::is_invocable_v<decltype(&down_data_to_dev), dorvat_thread_para *, const plug_para_t *, burn_dev *,
                                    const void *, uint64_t, uint64_t, uint32_t>));
  EXPECT_FALSE(
      (std::is_invocable_v<decltype(&down_param_to_dram), burn_dev *, const void *, uint64_t, uint32_t, uint32_t>));
}

}  // namespace
