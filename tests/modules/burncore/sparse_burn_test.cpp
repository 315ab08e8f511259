// Sparse images made by img2simg, stored in a package, written through Ruvel to the simulated
// burn-mode device and checked there: the storage holds the raw image, the device's check codes
// agree with the writer's sum, the read-back sum agrees with the package side, and a byte changed
// on the device is found both ways. Plain partitions and the CRC helper against the modules.
#include "burn_host_in_process.h"
#include "burn_window_recorder.h"
#include "engine_package_fixture.h"
#include "sparse_test_image.h"
#include "tool_run.h"

#include "burn_cmd.h"
#include "burn_usb.h"
#include "check_sum.h"
#include "sparse_writer.h"
#include "verify_partitions.h"
#include "verify_range.h"

#include <compat/compat.h>

#include <crcsum_if.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using sparse_test::bytes;
using sparse_test::pattern;

// The storage index used by the writes, peeks and verify jobs alike. They have to agree, or a
// check would look at storage the test never wrote.
constexpr uint8_t target = 3;
// A byte address, equal to sector 0x2000 at 512 bytes each. The table tests do not use it: they
// take their addresses from the start sectors in the partition table.
constexpr uint64_t part_start = 0x400000;
// Matches the default block size of img2simg, so one step of the comparison loop below is one
// block of the sparse image. Raw images built here must be a whole number of these blocks.
constexpr uint32_t block = 4096;

// A raw image of 300 blocks: data, zero blocks, blocks of one repeated word (0xFFFFFFFF and a
// pattern), and a data block with zeros inside it.
bytes raw_image() {
  // The blocks land in this order: 0-36 data, 37-96 zero, 97-116 0xFFFFFFFF, 117 data, 118-162 the
  // pattern word, 163-262 zero, 263 mixed, 264-299 data. Tests rely on these positions, so moving
  // or resizing a run means adjusting the offsets that aim into it.
  bytes raw;
  auto add = [&](const bytes &b) { raw.insert(raw.end(), b.begin(), b.end()); };
  // Appends whole blocks made of one 32-bit word; a block takes 4096 / 4 = 1024 of them.
  auto repeat = [&](uint32_t word, size_t blocks) {
    for (size_t i = 0; i < blocks * block / 4; ++i) add(sparse_test::le32_bytes(word));
  };
  add(pattern(37 * block, 1));
  repeat(0, 60);
  repeat(0xFFFFFFFF, 20);
  add(pattern(block, 2));
  repeat(0x1200CDAB, 45);
  repeat(0, 100);
  // Bytes 100 to 2999 become zero while the rest keeps the pattern. The block is therefore not one
  // repeated word and has to travel as data, zeros included.
  bytes mixed = pattern(block, 3);
  std::fill(mixed.begin() + 100, mixed.begin() + 3000, 0);
  add(mixed);
  add(pattern(36 * block, 4));
  return raw;
}

// Gives each test a package directory, a running simulated device and an open connection to it.
// Tests write a package, burn its items through dev, then run the checks with a job from
// check_job. Log capture is on for the whole test, because many expectations read the log text.
class sparse_burn : public engine_package_fixture {
 protected:
  // The order matters: the host must run before the device can be plugged in, and the plug verb
  // returns the path that usb_dev_open needs. Capture starts before the open so that a failed open
  // can show its log.
  void SetUp() override {
    engine_package_fixture::SetUp();
    std::string error;
    ASSERT_TRUE(burn_host_.start(error)) << error;
    compat_debug_capture(1);
    const std::string path = verb("burn.plug", "unit", "stage=main start=1");
    ASSERT_EQ(usb_dev_open(path.c_str(), &dev), 0) << compat::debug_take();
  }
  // Undoes SetUp in reverse: the device is closed while the host still runs. The close is an
  // EXPECT, not an ASSERT, so the remaining steps run even when it fails. GoogleTest also calls
  // this after a fatal failure in SetUp.
  void TearDown() override {
    EXPECT_EQ(usb_dev_close(&dev), 0);
    compat_debug_capture(0);
    burn_host_.stop();
    engine_package_fixture::TearDown();
  }

  std::string verb(const std::string &name, const std::string &target_name, const std::string &payload = "") {
    return burn_host_.verb(name, target_name, payload);
  }
  // Reads the simulated storage through the host rather than through dev, so the stored bytes can
  // be compared without relying on the transfer code under test. The name "unit" must be the one
  // used in the burn.plug verb.
  bytes peek(uint64_t address, uint64_t length) { return burn_host_.peek("unit", target, address, length); }

  // An item of a package.
  static pkgtool::item_spec item_of(const char *name, const bytes &data, uint32_t param, bool gzip = false) {
    pkgtool::item_spec spec;
    spec.name = name;
    spec.data = data;
    spec.param = param;
    spec.gzip = gzip;
    return spec;
  }

  // The img2simg image of raw.
  void make_sparse(const bytes &raw, bytes &out) {
    // Supplies the img2simg string used in the command below. This function returns void and hands
    // its result back through out because ASSERT macros need a void function; callers wrap it in
    // ASSERT_NO_FATAL_FAILURE, since a fatal failure in here would not end the calling test.
    REQUIRE_TOOL(img2simg, "img2simg", "android-sdk-libsparse-utils");
    const std::string raw_path = work_file("rootfs.raw"), sparse_path = work_file("rootfs.simg");
    burncore_test::write_file(raw_path, raw);
    burncore_test::tool_result r =
        burncore_test::run(burncore_test::quote(img2simg) + " " + burncore_test::quote(raw_path) + " " +
                           burncore_test::quote(sparse_path));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    out = burncore_test::read_file(sparse_path);
  }

  const pkgread_if *pkgread() { return module<pkgread_if>(PKGREAD_GUID); }
  const strpool_if *strpool() { return module<strpool_if>(STRPOOL_GUID); }
  const rotcodec_if *rotcodec() { return module<rotcodec_if>(ROTCODEC_GUID); }

  // Builds a job around the fixture's device. Only the pointer to entries is stored, so the array
  // must outlive the job, and a later change to an entry is seen without building a new job. A
  // null pointer with count 0 means that no sums were recorded.
  verify_job check_job(const burn_sum_entry *entries, uint32_t count) {
    verify_job job{};
    job.dev = &dev;
    job.rotcodec = rotcodec();
    job.xfer_len = 0x4000;
    job.target = target;
    job.sector_size = 512;
    job.entries = entries;
    job.count = count;
    return job;
  }

  burn_host_in_process burn_host_;
  // Opened in SetUp and closed in TearDown; check_job and the writer jobs hold its address, so it
  // must stay in place for the whole test.
  burn_dev dev{0, BURN_DEV_USB, 0};
};

// Follows one image through the whole path: package, writer, device storage, device check and
// read-back. The writer's sum becomes the record for the device check, while the read-back is
// compared with a sum taken from the package. After both agree, a few stored bytes are changed and
// both must notice.
TEST_F(sparse_burn, an_img2simg_image_from_the_package_lands_as_its_raw_image_and_passes_both_checks) {
  const bytes raw = raw_image();
  bytes simg;
  ASSERT_NO_FATAL_FAILURE(make_sparse(raw, simg));
  ASSERT_TRUE(sparse_is_image(simg.data(), static_cast<uint32_t>(simg.size())));
  ASSERT_LT(simg.size(), raw.size()) << "img2simg left out the zero and fill blocks";
  write_package({item_of("rootfs", simg, 5)});

  pkg_open_item item;
  sparse_source src;
  ASSERT_EQ(sparse_pkg_item_open(pkgread(), strpool(), rotcodec(), package_path.c_str(), "rootfs", &item, &src), 0)
      << compat::debug_take();
  // Reading through src instead of using simg directly shows that the stored, coded item comes
  // back as the original image. The header is then parsed from these decoded bytes.
  bytes first(512);
  ASSERT_EQ(sparse_source_read(&src, 0, first.data(), 512), 0);
  EXPECT_EQ(first, bytes(simg.begin(), simg.begin() + 512)) << "decoded with the item's codec";
  sparse_header hdr{};
  ASSERT_EQ(sparse_header_read(first.data(), 512, &hdr), 0);

  uint64_t done = 0;
  // The partition size of 8 << 20 bytes leaves ample room for the raw image of 300 * 4096 =
  // 1228800 bytes.
  sparse_job job{nullptr,    &dev,    &src,        0x4000, target, sparse_transfer_mode(1 << 2, 0),
                 part_start, 8 << 20, simg.size(), &done};
  uint32_t sum = 0;
  ASSERT_EQ(down_sparse_partition_item_to_dev(&job, &hdr, &sum), 0) << compat::debug_take();

  const bytes stored = peek(part_start, raw.size());
  ASSERT_EQ(stored.size(), raw.size());
  // Rebuilt from the raw image block by block. Zero blocks are left out because the writer passes
  // over them, so 140 of the 300 blocks count. Adding per-block sums works because the total is a
  // 32-bit sum that wraps the same way on both sides.
  uint32_t expected_sum = 0;
  for (size_t at = 0; at < raw.size(); at += block) {
    const bytes want(raw.begin() + at, raw.begin() + at + block), got(stored.begin() + at, stored.begin() + at + block);
    if (want == bytes(block, 0)) {
      EXPECT_TRUE(got == bytes(block, 0) || got == bytes(block, 0xFF)) << "a zero block is passed over, at " << at;
    } else {
      EXPECT_EQ(got, want) << "block at " << at;
      expected_sum += check_sum(want.data(), block);
    }
  }
  EXPECT_EQ(sum, expected_sum) << "the sum of every written block";

  // The device pass against the writer's recorded sum; then the package side against the read-back.
  burn_sum_entry entries[2] = {};
  // The names are copied without a terminator, which works because the array starts out zeroed.
  // rootfs sits second, behind a boot entry with hash 0, so the right record has to be found by
  // name and not by position.
  memcpy(entries[0].name, "boot", 4);
  memcpy(entries[1].name, "rootfs", 6);
  entries[1].hash = sum;
  verify_job check = check_job(entries, 2);
  EXPECT_EQ(verify_sparse_partition(&check, &src, &hdr, part_start, 1, item.codec, "rootfs"), 0)
      << compat::debug_take();
  // The log is still whole here: GoogleTest evaluates a streamed message only on failure, so the
  // debug_take above did not run when the check passed.
  EXPECT_NE(compat::debug_take().find("Verify sparse part rootfs success\n"), std::string::npos);

  uint32_t pkg_sum = 0, back_sum = 0;
  ASSERT_EQ(cal_sparse_partition_checksum(&check, &src, &hdr, item.codec, &pkg_sum), 0) << compat::debug_take();
  // Puts the field back to the value check_job gives it, as this job has already been through the
  // device check. The same is done before the second read-back below.
  check.sparse_device_check = 0;
  ASSERT_EQ(cal_sparse_partition_checksum_from_dev(&check, &src, &hdr, part_start, 1, item.codec, "rootfs", &back_sum),
            0)
      << compat::debug_take();
  EXPECT_EQ(back_sum, pkg_sum) << "fill chunks count on both sides";
  // Two sums that were both left at zero would also be equal; this rules that out.
  EXPECT_NE(pkg_sum, 0u);

  // One byte changed inside a fill range: the device's codes no longer match the record.
  uint8_t changed[4] = {1, 2, 3, 4};
  // Block 98 lies in the 0xFFFFFFFF run at blocks 97 to 116, so the bytes 1, 2, 3, 4 are certain
  // to differ from what was stored. Aim at a written block if the image layout changes.
  ASSERT_EQ(
      pom_cmd_xfer(&dev, changed, static_cast<uint32_t>(part_start + 98 * block + 8), 0, 4, 0, target, 0, 1, 0x4000),
      0);
  // Expects VERIFY_MISMATCH itself and not just a non-zero result, so a failed transfer cannot
  // pass for a detected change.
  EXPECT_EQ(verify_sparse_partition(&check, &src, &hdr, part_start, 1, item.codec, "rootfs"), VERIFY_MISMATCH);
  EXPECT_NE(compat::debug_take().find("Err: item hash = "), std::string::npos);
  back_sum = 0;
  check.sparse_device_check = 0;
  ASSERT_EQ(cal_sparse_partition_checksum_from_dev(&check, &src, &hdr, part_start, 1, item.codec, "rootfs", &back_sum),
            0);
  EXPECT_NE(back_sum, pkg_sum) << "the read-back finds it too";
  // Closed only after the last use of src, which was opened together with the item.
  pkg_item_close(&item);
}

// Nothing is burned before either check. The same partition contents pass with no record and fail
// with one, so the record alone makes the difference.
TEST_F(sparse_burn, a_sparse_check_without_a_record_passes_on_the_device_and_a_wrong_record_fails_at_once) {
  bytes simg;
  ASSERT_NO_FATAL_FAILURE(make_sparse(raw_image(), simg));
  write_package({item_of("rootfs", simg, 3)});
  pkg_open_item item;
  sparse_source src;
  ASSERT_EQ(sparse_pkg_item_open(pkgread(), strpool(), rotcodec(), package_path.c_str(), "rootfs", &item, &src), 0);
  sparse_header hdr{};
  // The Android sparse file header is 28 bytes long, so this is the shortest input that holds a
  // whole header.
  ASSERT_EQ(sparse_header_read(simg.data(), 28, &hdr), 0);
  verify_job check = check_job(nullptr, 0);
  EXPECT_EQ(verify_sparse_partition(&check, &src, &hdr, part_start, 1, item.codec, "rootfs"), 0)
      << "nothing recorded: the device's answer is enough";
  burn_sum_entry wrong{};
  memcpy(wrong.name, "rootfs", 6);
  wrong.hash = 12345;
  check = check_job(&wrong, 1);
  EXPECT_EQ(verify_sparse_partition(&check, &src, &hdr, part_start, 1, item.codec, "rootfs"), VERIFY_MISMATCH);
  pkg_item_close(&item);
}

// Two different sums are involved: the recorded one covers the padded sectors as sent to the
// device, while item.hash covers the bytes as stored in the package. The device check uses the
// first, and the read-back must arrive at the second.
TEST_F(sparse_burn, a_plain_partition_is_checked_by_the_device_and_by_read_back_against_the_item_hash) {
  const bytes plain = pattern(100000, 7);
  write_package({item_of("kernel", plain, 9)});
  pkg_open_item item;
  sparse_source src;
  ASSERT_EQ(sparse_pkg_item_open(pkgread(), strpool(), rotcodec(), package_path.c_str(), "kernel", &item, &src), 0);
  // The partition writer sends the plain bytes padded with zeros to whole sectors.
  bytes sent = plain;
  // Rounds up to whole sectors: 100000 bytes become 196 * 512 = 100352, so 352 zero bytes follow
  // the data. The recorded sum must be taken after this step.
  sent.resize((plain.size() + 511) / 512 * 512, 0);
  ASSERT_EQ(pom_cmd_xfer(&dev, sent.data(), part_start, 0, static_cast<uint32_t>(sent.size()), 0, target, 0, 0, 0x4000),
            0);
  burn_sum_entry entry{};
  memcpy(entry.name, "kernel", 6);
  entry.hash = check_sum(sent.data(), static_cast<uint32_t>(sent.size()));
  verify_job check = check_job(&entry, 1);
  EXPECT_EQ(verify_plain_partition(&check, "kernel", part_start, item.stored_len, 0, item.codec, item.hash, 0), 0)
      << compat::debug_take();

  uint32_t back = 0;
  ASSERT_EQ(verify_readback_sum(&check, part_start, item.stored_len, 512, 0, item.codec, 1, 0, &back), 0);
  EXPECT_EQ(back, item.hash) << "read back and encoded again, the stored bytes' sum";

  // One flipped bit is enough. The job points at this entry, so it sees the new value, and
  // item.hash stays correct, which leaves the record as the only cause of the mismatch.
  entry.hash ^= 1;
  EXPECT_EQ(verify_plain_partition(&check, "kernel", part_start, item.stored_len, 0, item.codec, item.hash, 0),
            VERIFY_MISMATCH);
  pkg_item_close(&item);
}

TEST_F(sparse_burn, the_crc_helpers_give_the_standard_crc_32) {
  const crcsum_if *crc = module<crcsum_if>(CRCSUM_GUID);
  ASSERT_NE(crc, nullptr);
  uint32_t out = 0;
  ASSERT_EQ(cal_buf_crc(crc, "123456789", 9, &out), 0);
  // 0xCBF43926 is the published check value of CRC-32 for the digits 1 to 9. The refused value
  // further down differs from it in the lowest bit only.
  EXPECT_EQ(out, 0xCBF43926u);
  EXPECT_EQ(check_buf_crc(crc, "123456789", 9, 0xCBF43926u), 0);
  EXPECT_NE(check_buf_crc(crc, "123456789", 9, 0xCBF43927u), 0);
  // out still holds the previous CRC here, so reading 0 afterwards shows that empty input really
  // writes a result.
  ASSERT_EQ(cal_buf_crc(crc, "", 0, &out), 0);
  EXPECT_EQ(out, 0u);
  // A null module and a null buffer with a non-zero length must both come back as errors.
  EXPECT_NE(cal_buf_crc(nullptr, "1", 1, &out), 0);
  EXPECT_NE(check_buf_crc(crc, nullptr, 1, 0), 0);
}

// Covers two ways for the open to fail: an item that exists but is gzip coded, and a name the
// package does not hold. Neither open succeeds, so there is no item to close.
TEST_F(sparse_burn, a_gzip_coded_item_is_refused_as_a_sparse_source) {
  write_package({item_of("rootfs", pattern(5000, 1), 5, true)});
  pkg_open_item item;
  sparse_source src;
  EXPECT_NE(sparse_pkg_item_open(pkgread(), strpool(), rotcodec(), package_path.c_str(), "rootfs", &item, &src), 0);
  EXPECT_NE(sparse_pkg_item_open(pkgread(), strpool(), rotcodec(), package_path.c_str(), "absent", &item, &src), 0);
  EXPECT_NE(compat::debug_take().find("Err: item name absent not found\n"), std::string::npos);
}

// Makes an entry that counts as in use; start and length are in 512-byte sectors. The entry is
// zeroed first, so a name shorter than the field stays terminated, whereas one that fills the
// field would not.
burn_imbr_partition table_entry(const char *name, uint32_t flags, uint32_t start, uint32_t length) {
  burn_imbr_partition part{};
  part.in_use = 1;
  strncpy(part.name, name, sizeof part.name);
  part.flags = flags;
  part.start = start;
  part.length = length;
  return part;
}

// Runs the table walk three times over the same burn: intact, with only rootfs damaged, and with
// boot damaged as well. The order of the damage matters, because the second run needs boot to pass
// first and the third needs it to fail.
TEST_F(sparse_burn, the_table_walk_checks_burned_partitions_skips_the_others_and_sends_218_only_first) {
  bytes simg;
  ASSERT_NO_FATAL_FAILURE(make_sparse(raw_image(), simg));
  const bytes boot = pattern(20000, 11);
  write_package({item_of("boot", boot, 4), item_of("rootfs", simg, 6)});
  burn_window_recorder window;
  // Messages meant for the tool's window go to the recorder, so the test can count them and read
  // their text.
  para.hWnd = window.value();

  burn_imbr_record table{};
  memcpy(table.magic, "IMBR", 4);
  table.part[0] = table_entry("boot", IMBR_FLAG_HAS_IMAGE, 0x800, 0x100);
  // fatfs and spare have no item in the package, so the walk can only succeed by skipping them:
  // the first for its FAT flag, the second for lacking the image flag.
  table.part[1] = table_entry("fatfs", IMBR_FLAG_HAS_IMAGE | IMBR_FLAG_FAT, 0x900, 0x100);
  table.part[2] = table_entry("spare", 0, 0xA00, 0x100);
  table.part[3] = table_entry("rootfs", IMBR_FLAG_HAS_IMAGE | 3 << 2, 0x1000, 0x1000);
  // part[4] stays zeroed and so is not in use, which is where the walk must stop.
  table.part[5] = table_entry("unused", IMBR_FLAG_HAS_IMAGE, 0x3000, 0x100);  // after the first unused entry

  // Burn both as the writers do: boot padded to whole sectors, rootfs through the sparse writer.
  bytes sent = boot;
  sent.resize((boot.size() + 511) / 512 * 512, 0);
  ASSERT_EQ(
      pom_cmd_xfer(&dev, sent.data(), 0x800 * 512, 0, static_cast<uint32_t>(sent.size()), 0, target, 0, 0, 0x4000), 0);
  pkg_open_item item;
  sparse_source src;
  ASSERT_EQ(sparse_pkg_item_open(pkgread(), strpool(), rotcodec(), package_path.c_str(), "rootfs", &item, &src), 0);
  sparse_header hdr{};
  ASSERT_EQ(sparse_header_read(simg.data(), 28, &hdr), 0);
  uint64_t done = 0;
  // These values have to match the rootfs table entry: start and size are both 0x1000 sectors of
  // 512 bytes, or 2 MiB, and the mode comes from the same 3 << 2 flag bits.
  sparse_job job{nullptr,         &dev,        &src, 0x4000, target, sparse_transfer_mode(3 << 2, 0), 0x1000ull * 512,
                 0x1000ull * 512, simg.size(), &done};
  burn_sum_entry entries[2] = {};
  memcpy(entries[0].name, "boot", 4);
  entries[0].hash = check_sum(sent.data(), static_cast<uint32_t>(sent.size()));
  memcpy(entries[1].name, "rootfs", 6);
  uint32_t rootfs_sum = 0;
  ASSERT_EQ(down_sparse_partition_item_to_dev(&job, &hdr, &rootfs_sum), 0) << compat::debug_take();
  entries[1].hash = rootfs_sum;
  // The walk needs no open item from the test; it gets the reader modules and the package path
  // through verify_pkg.
  pkg_item_close(&item);

  verify_pkg pkg{pkgread(), strpool(), rotcodec(), package_path.c_str()};
  verify_job check = check_job(entries, 2);
  // Discards the log of the burn, so the searches below see only what the walk itself wrote.
  compat::debug_take();
  ASSERT_EQ(check_partition_sum(&para, &check, &pkg, &table, 0), 0) << compat::debug_take();
  std::string log = compat::debug_take();
  EXPECT_NE(log.find("Warn skip verify fatfs\n"), std::string::npos);
  EXPECT_NE(log.find("Warn skip verify spare\n"), std::string::npos);
  EXPECT_NE(log.find("INFO: start to verify the partition file of boot\n"), std::string::npos);
  EXPECT_NE(log.find("Verify sparse part rootfs success\n"), std::string::npos);
  EXPECT_EQ(log.find("unused"), std::string::npos) << "the walk ends at the first unused entry";
  EXPECT_TRUE(window.received.empty());

  // rootfs changed on the device: it fails after boot passed, and nothing is sent.
  uint8_t changed[4] = {9, 9, 9, 9};
  // Byte 16 falls in the first data block of the raw image, a part the writer did send.
  ASSERT_EQ(pom_cmd_xfer(&dev, changed, 0x1000 * 512 + 16, 0, 4, 0, target, 0, 1, 0x4000), 0);
  EXPECT_NE(check_partition_sum(&para, &check, &pkg, &table, 0), 0);
  EXPECT_TRUE(window.received.empty()) << "a later partition failing sends nothing";

  // boot changed too: the first partition fails, 218 goes to the tool.
  ASSERT_EQ(pom_cmd_xfer(&dev, changed, 0x800 * 512 + 16, 0, 4, 0, target, 0, 0, 0x4000), 0);
  EXPECT_NE(check_partition_sum(&para, &check, &pkg, &table, 0), 0);
  // Exactly one message, although rootfs is still damaged too: the earlier runs sent none, and the
  // failure of boot is reported once.
  ASSERT_EQ(window.received.size(), 1u);
  EXPECT_EQ(window.received[0].msg_type, DORVAT_ERROR);
  // rfind with position 0 can only match at the very start, so this tests that the text begins
  // with the code.
  EXPECT_EQ(window.received[0].info.rfind("[218]", 0), 0u) << window.received[0].info;
}

// Writes three copies of one item, breaks the first two and expects the check to go on until it
// reaches the good one. The cases after that cover no good copy, no copies at all and an item
// missing from the package.
TEST_F(sparse_burn, boot_item_copies_pass_when_one_copy_does) {
  const bytes prevoke = pattern(3000, 12);
  write_package({item_of("prevoke_item", prevoke, 2)});
  bytes sent = prevoke;
  // 3000 bytes padded to six whole sectors. The recorded sum covers the padding as well, and it is
  // taken before the copies are damaged.
  sent.resize(3072, 0);
  uint32_t recorded = check_sum(sent.data(), 3072);
  for (uint32_t i = 0; i < 3; ++i) {
    bytes copy = sent;
    if (i < 2) copy[100] ^= 0x40;  // only the last copy is intact
    // The copies start at sectors 0x40, 0x50 and 0x60. The start and the step of 0x10 are the same
    // numbers given to check_pkg_item_copies below.
    ASSERT_EQ(pom_cmd_xfer(&dev, copy.data(), (0x40 + i * 0x10) * 512, 0, 3072, 0, target, 0, 0, 0x4000), 0);
  }
  burn_sum_entry entry{};
  // The record is named prevoke while the item is prevoke_item, and it must still be applied:
  // without a record the damaged copies would not be told apart.
  memcpy(entry.name, "prevoke", 7);
  entry.hash = recorded;
  verify_pkg pkg{pkgread(), strpool(), rotcodec(), package_path.c_str()};
  verify_job check = check_job(&entry, 1);
  compat::debug_take();
  EXPECT_EQ(check_pkg_item_copies(&check, &pkg, "prevoke_item", 0x40, 0x10, 3, 0), 0);
  std::string log = compat::debug_take();
  EXPECT_NE(log.find("INFO: start to verify the pkg item file of prevoke_item\n"), std::string::npos);
  EXPECT_NE(log.find("check prevoke_item 1 failed, try next one!"), std::string::npos);
  EXPECT_NE(log.find("Warn: check prevoke_item success_cnt 1 total_cnt 3\n"), std::string::npos);
  // A count of 2 stops short of the intact third copy, so nothing is left that could pass.
  EXPECT_NE(check_pkg_item_copies(&check, &pkg, "prevoke_item", 0x40, 0x10, 2, 0), 0) << "both copies broken";
  EXPECT_EQ(check_pkg_item_copies(&check, &pkg, "prevoke_item", 0x40, 0x10, 0, 0), 0) << "no copies to check";
  EXPECT_NE(check_pkg_item_copies(&check, &pkg, "other_item", 0x40, 0x10, 1, 0), 0);
  EXPECT_NE(compat::debug_take().find("err: can not find the item other_item\n"), std::string::npos);
}

// Runs the update check three times with different lists and records: all selected items pass,
// then the boot item fails with 206, then a partition fails with 218. kernel is in the package and
// the table but is never burned, so each run shows whether the list's selection was followed.
TEST_F(sparse_burn, an_update_check_follows_the_list_and_sends_206_for_a_failed_boot_item) {
  const bytes boot = pattern(6000, 21), kernel = pattern(9000, 22), prevoke = pattern(1024, 23);
  write_package({item_of("boot", boot, 1), item_of("kernel", kernel, 2), item_of("prevoke_item", prevoke, 3)});
  burn_window_recorder window;
  para.hWnd = window.value();
  burn_imbr_record table{};
  memcpy(table.magic, "IMBR", 4);
  table.part[0] = table_entry("boot", IMBR_FLAG_HAS_IMAGE, 0x800, 0x100);
  table.part[1] = table_entry("kernel", IMBR_FLAG_HAS_IMAGE, 0x900, 0x100);
  // Pads as the partition writer does: 6000 bytes become 6144, while 1024 are already whole
  // sectors and stay as they are. An ASSERT failing in here leaves only the lambda, not the test.
  auto burn_plain = [&](const bytes &data, uint64_t sector) {
    bytes sent = data;
    sent.resize((data.size() + 511) / 512 * 512, 0);
    ASSERT_EQ(pom_cmd_xfer(&dev, sent.data(), static_cast<uint32_t>(sector * 512), 0,
                           static_cast<uint32_t>(sent.size()), 0, target, 0, 0, 0x4000),
              0);
  };
  burn_plain(boot, 0x800);  // kernel is left unwritten: only the list's selection is checked
  burn_plain(prevoke, 0x40);
  // An entry with value 1 is selected and one with value 0 is left out, even though it is named.
  update_cfg_t list{};
  strcpy(list.entry[0].name, "boot");
  list.entry[0].value = 1;
  strcpy(list.entry[1].name, "kernel");
  list.entry[1].value = 0;
  strcpy(list.entry[2].name, "prevoke_item");
  list.entry[2].value = 1;
  // Start sector, step and copy count come in the order check_pkg_item_copies takes them. The list
  // names no tailgon item and the package has none, yet the check must pass with tailgon_at
  // supplied.
  const verify_copies prevoke_at{0x40, 0x10, 1, 0}, tailgon_at{0x100, 0x10, 1, 0};
  verify_pkg pkg{pkgread(), strpool(), rotcodec(), package_path.c_str()};
  // No record: every device check that answers passes; then a wrong record for the boot item.
  verify_job check = check_job(nullptr, 0);
  compat::debug_take();
  EXPECT_EQ(check_update_partition_sum(&para, &check, &pkg, &table, &list, 0, &prevoke_at, &tailgon_at), 0);
  std::string log = compat::debug_take();
  EXPECT_NE(log.find("INFO: start to verify the partition file of boot\n"), std::string::npos);
  EXPECT_EQ(log.find("INFO: start to verify the partition file of kernel\n"), std::string::npos);
  EXPECT_NE(log.find("INFO: start to verify the pkg item file of prevoke_item\n"), std::string::npos);
  EXPECT_TRUE(window.received.empty());

  burn_sum_entry wrong{};
  // Only prevoke has a record, so boot still passes on the device's answer and the single message
  // must come from the boot item.
  memcpy(wrong.name, "prevoke", 7);
  wrong.hash = 1;
  check = check_job(&wrong, 1);
  EXPECT_NE(check_update_partition_sum(&para, &check, &pkg, &table, &list, 0, &prevoke_at, &tailgon_at), 0);
  ASSERT_EQ(window.received.size(), 1u);
  EXPECT_EQ(window.received[0].info.rfind("[206]", 0), 0u) << window.received[0].info;

  list.entry[1].value = 1;  // kernel selected but never written: 218, as no partition passed before it
  list.entry[0].value = 0;
  // Without this the message from the previous run would still be counted below.
  window.clear();
  check = check_job(nullptr, 0);
  burn_sum_entry kernel_entry{};
  // kernel needs a record here, because with none the device's answer alone would let the
  // unwritten partition pass. boot was deselected above, so no partition passes ahead of it.
  memcpy(kernel_entry.name, "kernel", 6);
  check = check_job(&kernel_entry, 1);
  EXPECT_NE(check_update_partition_sum(&para, &check, &pkg, &table, &list, 0, &prevoke_at, &tailgon_at), 0);
  ASSERT_EQ(window.received.size(), 1u);
  EXPECT_EQ(window.received[0].info.rfind("[218]", 0), 0u) << window.received[0].info;
}

TEST(tailgon_copy_step, the_items_sectors_rounded_up_to_the_alignment) {
  struct case_s {
    uint64_t len;
    uint32_t align;
    uint64_t step;
  };
  // The length is in bytes, the alignment and the step in sectors. 4097 bytes take 9 sectors,
  // which round up to 16 at alignment 8. A length of 0 gives a step of 0, and an alignment of 0
  // leaves the sector count alone, so 1000 bytes give 2.
  const case_s cases[] = {{1, 8, 8}, {512, 1, 1}, {513, 1, 2}, {4096, 8, 8}, {4097, 8, 16}, {0, 8, 0}, {1000, 0, 2}};
  for (const case_s &c : cases) EXPECT_EQ(tailgon_copy_step(c.len, c.align), c.step) << c.len << "/" << c.align;
}

}  // namespace
