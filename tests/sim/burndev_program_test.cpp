// What the simulated device does in its loader stage when it is told to run an address: the tag
// at that address names the behaviour (a run flag written after a delay on the device's clock,
// under conditions on the run argument, the parameter records and a legacy boot image; the main
// program's start), an untagged address does nothing; and the DRAM id word it reports.
#include "burndev/burn_device.h"
#include "burndev/program_tag.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

namespace {

using burndev::program_tag_s;

// The addresses in this group lie at least 64 KiB apart, so the flag, a tag's text, the parameter
// records and the image can all sit in device memory at once without overlapping.
constexpr std::uint32_t flag_at = 0x80001000;
constexpr std::uint32_t magic = 0x464C4147;
constexpr std::uint32_t program_at = 0x80020000;
constexpr std::uint32_t cfg_at = 0x80030000;
constexpr std::uint32_t image_at = 0x81000000;

// Shifting takes the bytes by value, so the result does not depend on the host's byte order:
// 0x464C4147 becomes 47 41 4C 46.
std::string le32(std::uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(v >> (8 * i));
  return out;
}

// The mirror of le32(), needed for the image header: 0x27051956 becomes 27 05 19 56.
std::string be32(std::uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(v >> (8 * (3 - i)));
  return out;
}

// Builds the 31-byte block that opens a command. Length and address are little-endian, the
// command's own bytes start at offset 15 with the code, and whatever is not set here stays zero.
// The argument is used for code 18 alone; with another code it is silently dropped.
std::string command_block(std::uint8_t code, std::uint32_t length, std::uint8_t flags, std::uint32_t address,
                          std::uint8_t argument = 0) {
  std::string block(31, '\0');
  block.replace(8, 4, le32(length));
  block[12] = static_cast<char>(flags);
  block[14] = 16;
  block[15] = static_cast<char>(code);
  block.replace(16, 4, le32(address));
  // A transfer carries its length twice, at offset 8 for the transport and at offset 20 inside the
  // command.
  if (code == 17) block.replace(20, 4, le32(length));
  if (code == 18) block[15 + 13] = static_cast<char>(argument);
  return block;
}

// A parameter record: 16-byte header {name[12], padded length, count} and its values.
std::string record(const std::string &name, std::uint16_t count) {
  std::string out(16, '\0');
  // The name must fit in 12 bytes, since the length and count written next start at offset 12 and
  // would overwrite the rest of a longer one.
  out.replace(0, name.size(), name);
  // Rounds the value bytes up to a multiple of 16: 1 value takes 4 bytes and is padded to 16,
  // while 32 values take 128 and stay 128. Above 16380 values the result no longer fits 16 bits
  // and wraps.
  const std::uint16_t padded = static_cast<std::uint16_t>((count * 4 + 15) / 16 * 16);
  out[12] = static_cast<char>(padded & 0xFF), out[13] = static_cast<char>(padded >> 8);
  out[14] = static_cast<char>(count & 0xFF), out[15] = static_cast<char>(count >> 8);
  std::string values(padded, '\0');
  // Values count up from 0x100, so a reader that starts at the wrong offset gets numbers that
  // visibly do not match their index.
  for (std::uint16_t i = 0; i < count; ++i) values.replace(4 * i, 4, le32(0x100u + i));
  return out + values;
}

// A legacy boot image: big-endian header with both CRC-32s, then the data.
std::string legacy_image(const std::string &data, std::uint32_t load) {
  std::string header(64, '\0');
  header.replace(0, 4, be32(0x27051956));
  header.replace(12, 4, be32(static_cast<std::uint32_t>(data.size())));
  header.replace(16, 4, be32(load));
  header.replace(24, 4, be32(crc32(0L, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size()))));
  // This must come last: the header's checksum covers all 64 bytes, the data checksum among them,
  // and is computed while its own field at offset 4 is still zero.
  header.replace(4, 4, be32(crc32(0L, reinterpret_cast<const Bytef *>(header.data()), 64)));
  return header + data;
}

// Gives a tag without conditions; tests add them by setting a has_ field together with the values
// it governs.
program_tag_s flag_tag(std::uint64_t delay_ms) {
  program_tag_s tag;
  tag.at = flag_at;
  tag.data = burndev::run_flag_bytes(magic);
  tag.delay_ms = delay_ms;
  return tag;
}

// Drives the device through its bulk endpoints as a host would, while keeping hold of the unit
// behind it, so that a test can also look at the command log, the runs and the main program's
// state.
class burn_program_test : public testing::Test {
 protected:
  void SetUp() override {
    // The clock reads now_ at each call, so a test moves device time by adding to now_ and never
    // has to sleep.
    unit_->set_clock([this] { return now_; });
  }

  USBD_STATUS out(const std::string &bytes) {
    ULONG length = static_cast<ULONG>(bytes.size());
    return device_.bulk_out(burndev::endpoint_out, reinterpret_cast<const UCHAR *>(bytes.data()), length, cancel_);
  }
  // The length goes in as the room available and comes back as the bytes delivered, hence the
  // resize: a short answer yields a short string.
  std::string in(ULONG size) {
    std::string buffer(size, '\0');
    ULONG length = size;
    EXPECT_EQ(device_.bulk_in(burndev::endpoint_in, reinterpret_cast<UCHAR *>(buffer.data()), length, cancel_),
              USBD_STATUS_SUCCESS);
    buffer.resize(length);
    return buffer;
  }
  // The loader-stage commands as the engine sends them; each returns the status byte.
  int write(std::uint32_t address, const std::string &data) {
    // A command goes in a fixed order: the block, then its data, then the 13-byte status, whose
    // byte 12 is the result. Leaving the status unread would put the next command out of step.
    EXPECT_EQ(out(command_block(17, static_cast<std::uint32_t>(data.size()), 0x00, address)), USBD_STATUS_SUCCESS);
    EXPECT_EQ(out(data), USBD_STATUS_SUCCESS);
    return in(13)[12];
  }
  std::string read(std::uint32_t address, std::uint32_t length) {
    // Reads share code 17 with writes; flag 0x80 turns the direction around, so the data comes in
    // before the status.
    EXPECT_EQ(out(command_block(17, length, 0x80, address)), USBD_STATUS_SUCCESS);
    std::string data = in(length);
    EXPECT_EQ(in(13)[12], 0);
    return data;
  }
  // With length 0 there is no data stage, and the status follows the block directly.
  int run(std::uint32_t address, std::uint8_t argument) {
    EXPECT_EQ(out(command_block(18, 0, 0x00, address, argument)), USBD_STATUS_SUCCESS);
    return in(13)[12];
  }
  void load(const program_tag_s &tag, std::uint32_t address = program_at) {
    // The added zero byte ends the tag's text in memory. A failed assertion here leaves load() but
    // not the test that called it.
    ASSERT_EQ(write(address, burndev::program_tag_text(tag) + std::string(1, '\0')), 0);
  }
  // Asks through a real read command, so each call adds an entry with code 17 to the unit's log,
  // which tests that count commands must allow for.
  bool flag_set() { return read(flag_at, 8) == le32(magic) + le32(1); }

  std::uint64_t now_ = 1000;
  // Must stay declared before device_, which is constructed from it; members are initialised in
  // order of declaration.
  std::shared_ptr<burndev::burn_unit> unit_ = std::make_shared<burndev::burn_unit>(burndev::identity_s{});
  compat::kernel::transfer_cancel_s cancel_;  // never cancelled
  burndev::burn_device device_{unit_, [] {}};
};

TEST(program_tag, a_tag_reads_back_as_it_was_written_and_malformed_tags_are_refused) {
  program_tag_s tag = flag_tag(5000);
  tag.has_arg = true, tag.arg = 1;
  tag.has_records = true, tag.records_at = cfg_at, tag.record_names = {"DRAM", "CPU"};
  tag.has_image = true, tag.image_at = image_at;
  const std::string text = burndev::program_tag_text(tag);
  program_tag_s back;
  std::string error;
  ASSERT_TRUE(burndev::parse_program_tag(text, back, error)) << error << ": " << text;
  // Comparing the rewritten text covers the argument, records and image conditions in one step,
  // without a check per field.
  EXPECT_EQ(burndev::program_tag_text(back), text);
  EXPECT_EQ(back.delay_ms, 5000u);
  EXPECT_EQ(back.data, burndev::run_flag_bytes(magic));

  // Each entry breaks the format in its own way, such as wrong case, a missing field, an odd
  // number of hex digits or an unknown key. NAMEOFTWELVE has exactly 12 characters, which would
  // fill a record's name field and leave no room for a closing zero.
  for (const char *bad :
       {"", "velksim start_main", "VELKSIM", "VELKSIM jump", "VELKSIM set_flag data=01", "VELKSIM set_flag at=0x10",
        "VELKSIM set_flag at=0x10 data=0", "VELKSIM set_flag at=0x10 data=zz", "VELKSIM start_main arg",
        "VELKSIM start_main arg=x", "VELKSIM start_main records=0x10:", "VELKSIM start_main records=0x10:NAMEOFTWELVE",
        "VELKSIM start_main color=red"})
    EXPECT_FALSE(burndev::parse_program_tag(bad, back, error)) << bad;
}

TEST_F(burn_program_test, a_run_flag_lands_when_the_device_clock_reaches_the_programs_delay) {
  load(flag_tag(5000));
  ASSERT_EQ(write(flag_at, le32(magic) + le32(0)), 0);  // the engine clears the flag first
  ASSERT_EQ(run(program_at, 0), 0);
  EXPECT_FALSE(flag_set());
  // The run happened at clock 1000 with a delay of 5000, so the flag is due at 6000: at 5999 it
  // must still be clear, one millisecond later set.
  now_ += 4999;
  EXPECT_FALSE(flag_set());
  now_ += 1;
  EXPECT_TRUE(flag_set());
  EXPECT_EQ(unit_->runs(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{program_at, 0}}));
  // Every command block is in the unit's log: the tag's write, the clear, the run, three reads.
  std::vector<std::uint8_t> codes;
  for (const auto &command : unit_->commands()) codes.push_back(command.code);
  EXPECT_EQ(codes, (std::vector<std::uint8_t>{17, 17, 18, 17, 17, 17}));
  const auto clear = unit_->commands()[1];
  EXPECT_EQ(clear.address, flag_at);
  EXPECT_EQ(clear.length, 8u);
  EXPECT_EQ(clear.flags, 0u);
  // Entry 3 is the first flag_set() after the run; its flags are what tells it from the writes
  // with the same code.
  EXPECT_EQ(unit_->commands()[3].flags, 0x80u);
}

TEST_F(burn_program_test, an_address_without_a_tag_is_recorded_as_run_and_does_nothing) {
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x7F
  // escape.
  ASSERT_EQ(write(program_at, std::string("\x7F"
                                          "ELF plain code",
                                          14)),
            0);
  ASSERT_EQ(run(program_at, 0), 0);
  ASSERT_EQ(run(program_at + 0x100, 1), 0);  // nothing loaded there at all
  now_ += 60000;
  EXPECT_EQ(read(flag_at, 8), std::string(8, '\0'));
  EXPECT_FALSE(unit_->main_started());
  EXPECT_EQ(unit_->runs().size(), 2u);
}

TEST_F(burn_program_test, a_flag_program_writes_only_when_its_conditions_hold_at_the_run) {
  struct case_s {
    const char *name;
    bool want_arg, want_records, want_image;
    std::uint8_t argument;
    std::string records;
    bool good_image;
    bool flag;
  };
  const std::string dram_cpu = record("DRAM", 32) + record("CPU", 4);
  // Each row asks for at most one condition and leaves the other inputs unfit: argument_matches
  // has no records and a damaged image, yet expects the flag, so a condition that the tag does not
  // name must be ignored.
  const case_s cases[] = {
      {"argument_matches", true, false, false, 1, "", false, true},
      {"argument_differs", true, false, false, 0, "", false, false},
      {"records_in_order", false, true, false, 0, dram_cpu, false, true},
      {"records_missing", false, true, false, 0, "", false, false},
      {"records_out_of_order", false, true, false, 0, record("CPU", 4) + record("DRAM", 32), false, false},
      {"image_valid", false, false, true, 0, "", true, true},
      {"image_data_corrupted", false, false, true, 0, "", false, false},
  };
  for (const case_s &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh unit per case keeps a flag set by one row from passing for the result of the next.
    auto unit = std::make_shared<burndev::burn_unit>(burndev::identity_s{});
    unit->set_clock([] { return 0; });
    program_tag_s tag = flag_tag(0);
    tag.has_arg = c.want_arg, tag.arg = 1;
    tag.has_records = c.want_records, tag.records_at = cfg_at, tag.record_names = {"DRAM", "CPU"};
    tag.has_image = c.want_image, tag.image_at = image_at;
    const std::string text = burndev::program_tag_text(tag) + std::string(1, '\0');
    unit->memory().write(program_at, reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
    unit->memory().write(cfg_at, reinterpret_cast<const std::uint8_t *>(c.records.data()), c.records.size());
    std::string image = legacy_image("dram set-up code", image_at);
    // Flips one bit in the last data byte, so the header's own checksum still holds and the data
    // checksum is what fails.
    if (!c.good_image) image.back() ^= 1;
    unit->memory().write(image_at, reinterpret_cast<const std::uint8_t *>(image.data()), image.size());
    unit->run(program_at, c.argument);
    unit->settle();
    std::uint8_t flag[8];
    ASSERT_TRUE(unit->memory().read(flag_at, flag, sizeof flag));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(flag), 8) == le32(magic) + le32(1), c.flag);
  }
}

TEST_F(burn_program_test, the_main_program_starts_only_from_its_tag) {
  program_tag_s tag;
  tag.behaviour = program_tag_s::behaviour_e::start_main;
  tag.has_arg = true, tag.arg = 1;
  load(tag);
  // Status 0 says that the run command was accepted, not that the program did anything; the wrong
  // argument shows in main_started() alone.
  ASSERT_EQ(run(program_at, 0), 0);
  EXPECT_FALSE(unit_->main_started()) << "run with the wrong argument";
  ASSERT_EQ(run(program_at, 1), 0);
  EXPECT_TRUE(unit_->main_started());
}

TEST(burn_unit, the_dram_id_word_lies_at_its_address_when_one_is_given) {
  burndev::identity_s identity;
  identity.dram_id_addr = 0x0800005C;
  identity.dram_id_word = 0xC00;
  burndev::burn_unit unit(identity);
  std::uint8_t word[4];
  ASSERT_TRUE(unit.memory().read(identity.dram_id_addr, word, 4));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(word), 4), le32(0xC00));
  burndev::burn_unit plain{burndev::identity_s{}};
  ASSERT_TRUE(plain.memory().read(0, word, 4));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(word), 4), le32(0));
}

TEST(parameter_records, records_are_read_back_to_back_up_to_the_first_bad_header) {
  burndev::byte_store memory(1ull << 32, 0);
  // The record with the empty name is the bad header: reading stops there, so LATE is not returned
  // although it is well formed.
  std::string bytes = record("DRAM", 32) + record("CPU", 4) + record("", 1) + record("LATE", 2);
  memory.write(cfg_at, reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
  auto records = burndev::read_parameter_records(memory, cfg_at);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, "DRAM");
  EXPECT_EQ(records[0].values.size(), 32u);
  EXPECT_EQ(records[0].values[31], 0x100u + 31);
  EXPECT_EQ(records[1].name, "CPU");
  EXPECT_EQ(records[1].values.size(), 4u);
  // The first record takes 16 + 128 = 144 bytes, more than the limit of 100, and is dropped whole
  // instead of being returned with fewer values.
  EXPECT_EQ(burndev::read_parameter_records(memory, cfg_at, 100).size(), 0u) << "limit cuts the first record";
}

}  // namespace
