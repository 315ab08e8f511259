// Whole network burns of MMC and SPI-NOR storage: DorvatPomEntry with mode 4 against the simulated
// device on the loopback; the storage (burn_unit::medium()) is compared with what the package holds.
// The GPT image and the progress values without the device.
#include "net_burn_fixture.h"

namespace {

using namespace net_burn_fixture;

// The complete MMC case, with two copies of each boot stage and the table in device memory as
// well. It checks the data, then the order in which the device saw the commands, then the messages
// to the window.
TEST_F(net_burn, an_mmc_burn_ends_with_the_reset_and_the_storage_holds_the_package) {
  start_device(3);
  package_s spec;
  spec.table_in_memory = true;
  make_package(spec);
  ASSERT_EQ(run(), 0);
  EXPECT_TRUE(succeeded());
  EXPECT_TRUE(errors().empty());
  expect_data_on_storage(3, 2);
  expect_gpt(3, 512);
  // The table's text "IMBR" stands at byte 4 and the name of its first partition at byte 13.
  bytes in_memory(1024);
  ASSERT_TRUE(unit_->memory().read(dram_base + imbr_offset, in_memory.data(), in_memory.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(in_memory.data()) + 4, 4), "IMBR");
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(in_memory.data()) + 13), "kernel");
  EXPECT_EQ(count_log("cmd 33"), 0) << "no format asked";
  EXPECT_EQ(count_log("cmd 3 type 3"), 1);
  EXPECT_EQ(count_log("reset"), 1);
  // Transfer requests and their acknowledgements are dropped, because they surround the commands
  // and would hide which one came last.
  std::vector<std::string> commands;  // what the device did, without its requests
  for (const std::string &entry : front_->log())
    if (entry != "rrq" && entry != "wrq" && entry.rfind("oack", 0) != 0) commands.push_back(entry);
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back(), "reset") << "the reset comes last";
  const std::vector<int> steps = progress();
  ASSERT_GE(steps.size(), 4u);
  EXPECT_EQ(steps[0], 3);
  EXPECT_EQ(steps[1], 4);
  // Values may repeat but never go back. The writes reach at most 99; 100 is kept for the end, so
  // these two must be the last ones.
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
  EXPECT_EQ(steps[steps.size() - 2], 99);
  EXPECT_EQ(steps.back(), 100);
  EXPECT_EQ(para.rop_prv, 0u);
}

TEST_F(net_burn, a_partition_item_512_bytes_longer_than_its_entry_fails_before_any_of_it_is_written) {
  start_device(3);
  package_s spec;
  // Nine sectors are 4608 bytes, against the 4096 of the kernel's entry.
  spec.kernel_size = 9 * 512;
  make_package(spec);
  EXPECT_NE(run(), 0);
  EXPECT_FALSE(succeeded());
  EXPECT_EQ(errors(), std::vector<int>{204});
  EXPECT_EQ(count_log("cmd 2 w"), 0) << "nothing was written";
  // The simulated storage reads 0xFF where nothing was written, so these bytes show that the
  // partition's start is untouched.
  EXPECT_EQ(storage(3, 2048 * 512ull, 16), bytes(16, 0xFF));
}

// The package's format option is 0 here, so the format seen in the log comes from the storage
// type. The data is checked at the same 512-byte sector addresses as on MMC, while the GPT is
// expected in 4096-byte sectors.
TEST_F(net_burn, spi_nor_formats_and_switches_to_4096_byte_sectors) {
  start_device(6);
  package_s spec;
  spec.type = 6;
  spec.copies = 1;
  make_package(spec);
  ASSERT_EQ(run(), 0);
  EXPECT_TRUE(succeeded());
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(count_log("cmd 33 type 6"), 1) << "storage type 6 always formats";
  // One copy of the log, because both iterators must belong to the same container to be compared.
  const std::vector<std::string> log = front_->log();
  const auto format = std::find(log.begin(), log.end(), "cmd 33 type 6");
  const auto init = std::find(log.begin(), log.end(), "cmd 3 type 6");
  EXPECT_LT(format, init) << "the format comes before the storage initialisation";
  expect_data_on_storage(6, 1);
  expect_gpt(6, 4096);
}

TEST_F(net_burn, a_failing_reset_fails_the_flow_after_all_data_was_written) {
  start_device(3);
  package_s spec;
  spec.copies = 1;
  make_package(spec);
  burndev::net_faults_s faults;
  // The fault acts after the write at address 0 is complete. That write is the last one, so only
  // the reset is refused and all data can still be compared below.
  faults.refuse_after_write_at = 0;  // the GPT area: the last write before the reset
  front_->set_faults(faults);
  EXPECT_NE(run(), 0);
  EXPECT_FALSE(succeeded());
  EXPECT_EQ(errors(), std::vector<int>{211});
  EXPECT_EQ(count_log("refusing"), 1);
  EXPECT_EQ(count_log("reset"), 0);
  const std::vector<int> steps = progress();
  ASSERT_FALSE(steps.empty());
  // Progress stops at 99, since 100 stands for a finished burn and not for finished writes.
  EXPECT_EQ(steps.back(), 99) << "every write was done";
  expect_data_on_storage(3, 1);
  expect_gpt(3, 512);
}

TEST_F(net_burn, a_failing_tailgon_copy_sends_its_error_202) {
  start_device(3);
  package_s spec;
  spec.copies = 1;
  make_package(spec);
  burndev::net_faults_s faults;
  // Byte 32768. With one copy this is the only prevoke write, so the next command, the first
  // tailgon copy, is the one refused; two copies would move the failure to the second prevoke
  // copy.
  faults.refuse_after_write_at = prevoke_start * 512;  // the last prevoke copy, just before the tailgon
  front_->set_faults(faults);
  EXPECT_NE(run(), 0);
  EXPECT_FALSE(succeeded());
  EXPECT_EQ(errors(), std::vector<int>{202});
  // Still 0xFF: the refused copy left nothing on the storage.
  EXPECT_EQ(storage(3, tailgon_start * 512ull, 16), bytes(16, 0xFF));
}

TEST_F(net_burn, a_plug_configuration_that_cannot_be_read_fails_with_211_before_the_device_is_asked) {
  start_device(3);
  package_s spec;
  spec.broken_plug = true;
  make_package(spec);
  EXPECT_NE(run(), 0);
  EXPECT_FALSE(succeeded());
  EXPECT_EQ(errors(), std::vector<int>{211});
  // The bare prefix covers every command of the log, including a request for the device's
  // information.
  EXPECT_EQ(count_log("cmd"), 0);
}

TEST_F(net_burn, a_burn_without_a_network_record_fails_with_211) {
  // No start_device call, so para.dev stays 0. The package is a good one, which leaves the missing
  // record as the only cause of the error.
  make_package({});
  EXPECT_NE(run(), 0);
  EXPECT_EQ(errors(), std::vector<int>{211});
  // The error is the only message: not even a first progress value is sent.
  EXPECT_EQ(window_.received.size(), 1u);
}

// The progress divisor never reaches 0: tiny totals still give values from 0 to 99.
TEST(net_burn_progress, the_divisor_is_at_least_one_and_values_stay_below_100) {
  // The values fit a divisor of total / 99, at least 1. A total of 60 gives 0, raised to 1, so the
  // value is done itself: 60 of 60 is 60, not 100, and 500 is cut to 99. A total of 198 gives 2,
  // so 99 done is 49 and 198 done is 99.
  struct case_s {
    std::uint64_t done, total;
    unsigned value;
  } cases[] = {{0, 0, 0}, {50, 60, 50}, {60, 60, 60}, {500, 60, 99}, {99, 198, 49}, {198, 198, 99}, {1, 1u << 30, 0}};
  for (const case_s &c : cases) EXPECT_EQ(net_progress_value(c.done, c.total), c.value) << c.done << "/" << c.total;
}

// The GPT image of the network burn differs from the main stage's only in the stretched entry.
TEST(net_burn_gpt, the_stretched_entry_ends_six_sectors_before_the_storage_end_and_the_crcs_hold) {
  pkgtool::imbr_table table;
  for (const part_s &p : parts) table.parts.push_back({p.name, p.flags, p.start, p.length});
  const bytes record = pkgtool::imbr_record(table);
  burn_imbr_record parsed{};
  // Copies no more than either side holds; if the record is shorter than the structure, the rest
  // stays zero.
  std::memcpy(&parsed, record.data(), std::min(record.size(), sizeof parsed));
  bytes main_image(BURN_GPT_IMAGE), net_image(BURN_GPT_IMAGE);
  ASSERT_EQ(build_efi_image(nullptr, &parsed, 100000, 512, main_image.data()), 0);
  ASSERT_EQ(build_net_efi_image(nullptr, &parsed, 100000, 512, net_image.data()), 0);
  // With 512-byte sectors the entries begin at LBA 2, byte 1024, and slot 0 is the user data entry
  // that is stretched.
  gpt_entry main_user, net_user;
  std::memcpy(&main_user, main_image.data() + 1024, sizeof main_user);
  std::memcpy(&net_user, net_image.data() + 1024, sizeof net_user);
  // The last sector is 99999. The main stage ends the entry at 99998 and the network burn at
  // 99993, five sectors earlier.
  EXPECT_EQ(main_user.last_lba, 100000u - 2);
  EXPECT_EQ(net_user.last_lba, 100000u - 7);
  gpt_header header;
  std::memcpy(&header, net_image.data() + 512, sizeof header);
  // A copy of the finished header is sealed again over the entries in the image. Equal codes show
  // that the image was sealed after its entry had been stretched; a change made later would give
  // another entries_crc32.
  gpt_header resealed = header;
  ASSERT_EQ(gpt_header_set_crc(&resealed, net_image.data() + 1024), 0);
  EXPECT_EQ(resealed.entries_crc32, header.entries_crc32);
  EXPECT_EQ(resealed.header_crc32, header.header_crc32);
  EXPECT_NE(header.entries_crc32, 0u);
  EXPECT_EQ(0, std::memcmp(main_image.data(), net_image.data(), 512)) << "the protective MBR is the same";
  // A storage too small for the stretched entry is refused.
  EXPECT_NE(build_net_efi_image(nullptr, &parsed, (8192 + 128) + 6, 512, net_image.data()), 0);
}

}  // namespace
