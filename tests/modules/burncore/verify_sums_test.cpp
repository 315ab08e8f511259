// The verification sums: known answers of the word sum and the byte helper, the record lookup,
// and the device check's answers against a scripted device: a match, no record, a mismatch that
// fails at once, and a device without check codes that is read back instead.
#include "cbw_fake_device.h"
#include "engine_package_fixture.h"
#include "sparse_test_image.h"

#include "burn_usb.h"
#include "check_sum.h"
#include "verify_range.h"

#include <compat/compat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using burn_test::bytes;
using burn_test::csw;

TEST(check_sum, known_answers) {
  struct case_s {
    const char *name;
    bytes data;
    uint32_t sum;
  };
  const std::vector<case_s> cases = {
      {"empty", {}, 0},
      {"a last partial word is not counted", {0xFF, 0xFF, 0xFF}, 0},
      {"little-endian word", {0x78, 0x56, 0x34, 0x12}, 0x12345678},
      {"wraps modulo 2^32", {0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0}, 1},
      {"seven bytes count one word", {1, 0, 0, 0, 9, 9, 9}, 1},
      {"three words", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 0x010101},
  };
  for (const case_s &c : cases)
    EXPECT_EQ(check_sum(c.data.data(), static_cast<uint32_t>(c.data.size())), c.sum) << c.name;
  // Many words (1, 2, ... 1001 and a partial word) at an odd address: 1001 * 1002 / 2.
  bytes many(1, 0xEE);
  // Each word goes in low byte first. With the leading 0xEE skipped, 4006 bytes are summed: 4004
  // of whole words and two 0xFF that must not count.
  for (uint32_t word = 1; word <= 1001; ++word)
    for (int shift = 0; shift < 32; shift += 8) many.push_back(static_cast<uint8_t>(word >> shift));
  many.insert(many.end(), {0xFF, 0xFF});
  EXPECT_EQ(check_sum(many.data() + 1, static_cast<uint32_t>(many.size() - 1)), 501501u);
  compat_debug_capture(1);
  // A null pointer gives 0, the same as an empty buffer, so the log line is what tells them apart;
  // capture has to be on before the call.
  EXPECT_EQ(check_sum(nullptr, 8), 0u);
  EXPECT_NE(compat::debug_take().find("Err: check_sum"), std::string::npos);
  compat_debug_capture(0);
}

TEST(le_bytes_to_u32, takes_the_first_n_bytes_little_endian) {
  const uint8_t data[] = {0x78, 0x56, 0x34, 0x12, 0x99};
  // Indexed by n. From 4 on the result stays at four bytes, so 0x99 never enters it, and n = 6
  // must not read past the five-byte array.
  const uint32_t want[] = {0, 0x78, 0x5678, 0x345678, 0x12345678, 0x12345678, 0x12345678};
  for (uint8_t n = 0; n <= 6; ++n) EXPECT_EQ(le_bytes_to_u32(data, n), want[n]) << int(n);
}

TEST(burn_sum_lookup, finds_the_first_entry_of_exactly_that_name) {
  // Zeroed entries give the shorter names their terminator, since memcpy below copies the letters
  // alone. "rootfs1" and "rootf" stand before "rootfs" so that a comparison of prefixes, in either
  // direction, would return the wrong hash.
  burn_sum_entry entries[4] = {};
  memcpy(entries[0].name, "rootfs1", 7);
  entries[0].hash = 1;
  memcpy(entries[1].name, "rootf", 5);
  entries[1].hash = 2;
  memcpy(entries[2].name, "rootfs", 6);
  entries[2].hash = 3;
  memcpy(entries[3].name, "elevenchars", 11);  // fills the field, no terminator
  entries[3].hash = 4;
  struct case_s {
    const char *name;
    int found;
    uint32_t hash;
  };
  // "elevencharsX" agrees with the stored name over the whole field and must still be refused for
  // its twelfth character.
  const case_s cases[] = {{"rootfs", 1, 3},      {"rootf", 1, 2},        {"root", 0, 0},
                          {"elevenchars", 1, 4}, {"elevencharsX", 0, 0}, {"", 0, 0}};
  for (const case_s &c : cases) {
    uint32_t hash = 0;
    EXPECT_EQ(burn_sum_lookup(entries, 4, c.name, &hash) == 0, c.found != 0) << c.name;
    if (c.found) {
      EXPECT_EQ(hash, c.hash) << c.name;
    }
  }
  uint32_t hash = 0;
  EXPECT_NE(burn_sum_lookup(nullptr, 0, "rootfs", &hash), 0) << "an empty record has nothing";
}

TEST(verify_transfer_mode, kinds_3_and_4_go_as_1) {
  const uint8_t want[8] = {0, 1, 2, 1, 1, 5, 6, 7};
  // The kind sits in bits 2 to 4, and 0x83 sets bits around it that must be ignored: kind 3 gives
  // 0x8F and still maps to 1.
  for (uint32_t kind = 0; kind < 8; ++kind) EXPECT_EQ(verify_transfer_mode(kind << 2 | 0x83), want[kind]) << kind;
}

const char *const device_path = "\\\\?\\usb#vid_6c1d&pid_2018#verify_sums_test#{d21b9083-2a1b-4e22-bf72-af1400e962fa}";

// Gives each test an open device, played by fake, and a job ready for the verify functions with
// one record: "kernel", hash 0x11223344. A test queues the replies in the order the exchanges will
// take them, makes the call, then inspects the command blocks the fake recorded. job points at dev
// and entry in the fixture, so changing those members changes what the job sees.
class device_check : public engine_package_fixture {
 protected:
  void SetUp() override {
    engine_package_fixture::SetUp();
    compat_debug_capture(1);
    ASSERT_EQ(usb_dev_open(device_path, &dev), 0);
    memcpy(entry.name, "kernel", 6);
    entry.hash = 0x11223344;
    job.dev = &dev;
    job.rotcodec = module<rotcodec_if>(ROTCODEC_GUID);
    job.xfer_len = 1024;
    job.target = 3;
    job.sector_size = 512;
    job.entries = &entry;
    job.count = 1;
  }
  void TearDown() override {
    EXPECT_EQ(usb_dev_close(&dev), 0);
    compat_debug_capture(0);
    engine_package_fixture::TearDown();
  }
  // The command blocks of command 33 that read (flags 0x80).
  int reads() const {
    int n = 0;
    // Byte 12 holds the direction flags and byte 15 the command number. Blocks of earlier calls in
    // the same test count too, so tests that loop compare before and after.
    for (const bytes &b : fake.blocks()) n += b[15] == 33 && b[12] == 0x80;
    return n;
  }
  // The word sum of data encoded with the codec parameter, as the package stores it.
  uint32_t stored_sum(bytes data, uint32_t param) {
    // Encodes in place; data is a by-value copy, so the caller's bytes stay plain and can be
    // scripted as the device's.
    EXPECT_EQ(job.rotcodec->encode_buffer(data.data(), static_cast<uint32_t>(data.size()), param), 0);
    return check_sum(data.data(), static_cast<uint32_t>(data.size()));
  }

  burn_test::cbw_fake_device fake{device_path};
  burn_dev dev{0, BURN_DEV_USB, 0};
  burn_sum_entry entry{};
  verify_job job{};
};

TEST_F(device_check, the_device_code_is_compared_with_the_record_of_that_name) {
  struct case_s {
    const char *name;
    const char *part;
    uint32_t code;
    int result;
  };
  // A part without a record passes whatever the device answers, as there is nothing to compare
  // with: code 0x5 gives 0.
  const case_s cases[] = {{"equal", "kernel", 0x11223344, 0},
                          {"different", "kernel", 0x11223345, VERIFY_MISMATCH},
                          {"no record of the name", "rootfs", 0x5, 0}};
  for (const case_s &c : cases) {
    fake.script(csw(0, 0, c.code));
    fake.script(csw(0));
    EXPECT_EQ(cal_hash_by_dev(&dev, 0x1000, c.part, 3, 1, 0x1'0000'0200ull, &entry, 1), c.result) << c.name;
    const bytes block = fake.blocks().back();
    EXPECT_EQ(block[15], 51) << c.name;
    EXPECT_EQ(burn_test::le32(block, 8), 1u) << c.name << ": the length's high word travels as the data length";
    EXPECT_EQ(burn_test::le32(block, 24), 0x200u) << c.name << ": its low word in the block";
  }
  // One reply is enough here, as status 1 ends the exchange. The result 1 makes
  // verify_plain_partition read the data back, which VERIFY_MISMATCH does not.
  fake.script(csw(1));
  EXPECT_EQ(cal_hash_by_dev(&dev, 0x1000, "kernel", 3, 1, 512, &entry, 1), 1) << "not supported";
}

TEST_F(device_check, a_mismatch_found_by_the_device_fails_without_reading_back) {
  fake.script(csw(0, 0, 0xBAD));
  fake.script(csw(0));
  // The hash argument is 0 and plays no part: the device's 0xBAD is compared with the record in
  // job.entries, and that mismatch ends the check.
  EXPECT_EQ(verify_plain_partition(&job, "kernel", 0x1000, 1000, 0, 5, 0, 0), VERIFY_MISMATCH);
  EXPECT_EQ(reads(), 0);
  const std::string log = compat::debug_take();
  EXPECT_NE(log.find("Err: cal_hash_by_dev"), std::string::npos);
  EXPECT_NE(log.find("Err: item hash = 11223344 device hash = bad\n"), std::string::npos);
}

TEST_F(device_check, a_device_without_check_codes_is_read_back_and_passes_or_fails_on_the_sum) {
  const bytes device_data = burn_test::bytes([] {
    bytes b(1024);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
    return b;
  }());
  // The sum covers the 1000 bytes of the item, encoded with parameter 5. The read returns 1024,
  // two sectors, and the last 24 bytes must stay out of the sum.
  const uint32_t hash = stored_sum(bytes(device_data.begin(), device_data.begin() + 1000), 5);
  for (bool right : {true, false}) {
    fake.script(csw(1));       // command 51: not supported
    fake.script(device_data);  // the read of 1000 bytes rounded up to 1024
    fake.script(csw(0));
    const int reads_before = reads();
    const int ret = verify_plain_partition(&job, "kernel", 0x1000, 1000, 0, 5, right ? hash : hash + 1, 0);
    EXPECT_EQ(ret == 0, right);
    EXPECT_EQ(reads() - reads_before, 1);
    const bytes block = fake.blocks().back();
    EXPECT_EQ(burn_test::le32(block, 24), 1024u) << "the rest is read in whole sectors";
    if (!right) {
      const std::string log = compat::debug_take();
      EXPECT_NE(log.find("err: failed to verify the part file of kernel\n"), std::string::npos);
      EXPECT_NE(log.find("item_info.hash = 0x"), std::string::npos);
    }
  }
}

TEST_F(device_check, a_failing_check_exchange_falls_back_to_the_read_back_too) {
  bytes device_data(512, 0);
  // 5 differs from the record's 0x11223344 and would be a mismatch if it counted; the failing
  // status discards it.
  fake.script(csw(0, 0, 5));
  fake.script(csw(2));  // the status after the reply fails
  fake.script(device_data);
  fake.script(csw(0));
  EXPECT_EQ(verify_plain_partition(&job, "kernel", 0, 512, 0, 5, 0, 0), 0) << "zeros encode to zeros";
  EXPECT_EQ(reads(), 1);
}

TEST_F(device_check, a_gzip_item_is_summed_as_read_unless_its_data_is_encoded) {
  bytes device_data(1024);
  for (size_t i = 0; i < device_data.size(); ++i) device_data[i] = static_cast<uint8_t>(i);
  struct case_s {
    uint32_t codec;
    uint32_t hash;
  };
  // 0x15 has bit 0x10 set and is summed as read. 0x215 adds 0x200, so the data is encoded with
  // parameter 5 first; 0x05 lacks 0x10 and is encoded as well.
  const case_s cases[] = {{0x15, check_sum(device_data.data(), 1024)},
                          {0x215, stored_sum(device_data, 5)},
                          {0x05, stored_sum(device_data, 5)}};
  for (const case_s &c : cases) {
    fake.script(csw(1));
    fake.script(device_data);
    fake.script(csw(0));
    EXPECT_EQ(verify_plain_partition(&job, "kernel", 0, 1024, 0, c.codec, c.hash, 0), 0) << std::hex << c.codec;
  }
}

TEST_F(device_check, a_sparse_partition_on_a_device_without_check_codes_is_read_back_chunk_by_chunk) {
  sparse_test::image_s img;
  img.blk_sz = 512;
  // In blocks of 512 bytes the chunks cover 0-1, 2-5, 6-13 and 14, so the last fill starts at 14 *
  // 512 = 0x1C00. The zero fill and the don't-care chunk cost no read.
  img.chunks = {{SPARSE_CHUNK_RAW, 2, sparse_test::pattern(1024, 3)},
                {SPARSE_CHUNK_FILL, 4, bytes(4, 0)},
                {SPARSE_CHUNK_DONT_CARE, 8, {}},
                {SPARSE_CHUNK_FILL, 1, {1, 0, 0, 0}}};
  const bytes image = img.build();
  sparse_test::memory_source src(image);
  sparse_header hdr{};
  ASSERT_EQ(sparse_header_read(image.data(), static_cast<uint32_t>(image.size()), &hdr), 0);
  bytes fill(512);
  for (size_t i = 0; i < fill.size(); i += 4) fill[i] = 1;
  for (bool right : {true, false}) {
    fake.script(csw(1));  // the device pass stops at the first chunk: not supported
    // In the wrong run the raw chunk reads as zeros. Both runs expect two reads, so a bad chunk
    // does not end the pass early.
    fake.script(right ? img.chunks[0].data : bytes(1024, 0));
    fake.script(csw(0));
    fake.script(fill);
    fake.script(csw(0));
    const int reads_before = reads();
    const int ret = verify_sparse_partition(&job, &src.src, &hdr, 0x100000, 1, 5, "rootfs");
    EXPECT_EQ(ret == 0, right);
    EXPECT_EQ(reads() - reads_before, 2) << "the raw chunk and the non-zero fill, nothing else";
    const std::vector<bytes> blocks = fake.blocks();
    EXPECT_EQ(burn_test::le64(blocks[blocks.size() - 2], 16), 0x100000u);
    EXPECT_EQ(burn_test::le64(blocks.back(), 16), 0x100000u + 14 * 512) << "the fill's output offset";
    EXPECT_EQ(job.sparse_device_check, 0u);
  }
  EXPECT_NE(compat::debug_take().find("err: failed to verify the part file of rootfs\n"), std::string::npos);
}

TEST_F(device_check, pieces_off_the_grid_and_missing_arguments_are_refused) {
  // Each job case changes a fresh copy of the valid job, so nothing else can cause the refusal:
  // 1000 is no multiple of 512, and a sector of 8192 does not fit in a transfer of 4096.
  verify_job bad = job;
  bad.xfer_len = 1000;
  EXPECT_NE(verify_plain_partition(&bad, "kernel", 0, 512, 0, 5, 0, 0), 0);
  bad = job;
  bad.sector_size = 4096 * 2;
  bad.xfer_len = 4096;
  EXPECT_NE(verify_plain_partition(&bad, "kernel", 0, 512, 0, 5, 0, 0), 0);
  bad = job;
  bad.rotcodec = nullptr;
  EXPECT_NE(verify_plain_partition(&bad, "kernel", 0, 512, 0, 5, 0, 0), 0);
  EXPECT_NE(cal_hash_by_dev(nullptr, 0, "kernel", 3, 0, 512, &entry, 1), 0);
  // Nothing was sent: the arguments are refused before the first exchange.
  EXPECT_TRUE(fake.outs().empty());
}

}  // namespace
