// The sparse image writer against a scripted device: where each chunk lands, what is not
// written, how the pieces are cut, the word sum, and the malformed images that send nothing.
#include "burn_window_recorder.h"
#include "cbw_fake_device.h"
#include "sparse_test_image.h"

#include "burn_usb.h"
#include "burn_watchdog.h"
#include "check_sum.h"
#include "data_items.h"
#include "sparse_writer.h"

#include <compat/compat.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using burn_test::csw;
using burn_test::le32;
using burn_test::le64;
using sparse_test::bytes;
using sparse_test::chunk_s;
using sparse_test::image_s;
using sparse_test::memory_source;
using sparse_test::pattern;

// The fixture opens this path; the refused-write test appends a suffix so that its own fake device
// has a distinct path.
const char *const device_path =
    "\\\\?\\usb#vid_6c1d&pid_2018#sparse_writer_test#{d21b9083-2a1b-4e22-bf72-af1400e962fa}";
// A non-zero start proves that the writer adds it to each chunk's offset. landed() subtracts it
// again, so a write below it would wrap to a huge unsigned offset and fail the comparison.
constexpr uint64_t part_start = 0x200000;
constexpr uint8_t target = 3;

// One storage write, decoded by writes() from a 31-byte command and the data transfer right behind
// it.
struct write_s {
  uint64_t address;
  bytes data;
  uint8_t target;
  uint16_t mode;
};

class sparse_writer : public testing::Test {
 protected:
  void SetUp() override {
    compat_debug_capture(1);
    ASSERT_EQ(usb_dev_open(device_path, &dev), 0);
    // Queues far more success statuses than a test here uses up: every_kind() at 1024-byte pieces
    // takes twelve writes. A test that needs a failing status therefore cannot use this fixture.
    for (int i = 0; i < 4000; ++i) fake.script(csw(0));
  }
  void TearDown() override {
    EXPECT_EQ(usb_dev_close(&dev), 0);
    compat_debug_capture(0);
  }

  // Writes the image through the job; returns the result and fills sum.
  int burn(const bytes &image, uint32_t xfer_len, uint64_t room, uint32_t &sum, memory_source **kept = nullptr) {
    // The fixture owns the source because the job holds a pointer into it; the next burn()
    // replaces and frees it.
    source = std::make_unique<memory_source>(image);
    if (kept) *kept = source.get();
    sparse_header hdr{};
    // This exit leaves sum as the caller set it. The malformed-image test expects sum to become 0,
    // so its images have to get past this read and be refused by the job itself.
    if (sparse_header_read(image.data(), static_cast<uint32_t>(image.size()), &hdr) != 0) return -1;
    sparse_job job{};
    job.dev = &dev;
    job.src = &source->src;
    job.xfer_len = xfer_len;
    job.target = target;
    // The kind sits above the two low flag bits, so 3 << 2 is kind 3; with the second argument
    // set, the mode comes out as 0x101.
    job.mode = sparse_transfer_mode(3 << 2, 1);
    job.start = part_start;
    job.room = room;
    job.total = 1 << 30;
    job.done = &done;
    return down_sparse_partition_item_to_dev(&job, &hdr, &sum);
  }

  // The storage writes the device received.
  std::vector<write_s> writes() const {
    // Pairs each write command with the transfer that follows it. The loop bound guarantees that
    // such a transfer exists, so a command at the very end of the list is not decoded.
    std::vector<write_s> out;
    std::vector<bytes> outs = fake.outs();
    for (size_t i = 0; i + 1 < outs.size(); ++i) {
      // Commands are recognised by their 31-byte length and the operation code at byte 15; other
      // transfers are passed over. In a write command the address is at 16, the length at 24, the
      // target at 28 and a nine-bit mode at 29 and 30.
      if (outs[i].size() != 31 || outs[i][15] != 33) continue;
      write_s w{le64(outs[i], 16), outs[i + 1], outs[i][28],
                static_cast<uint16_t>(outs[i][29] | (outs[i][30] & 1) << 8)};
      // The length announced in the command must equal the bytes really transferred.
      EXPECT_EQ(le32(outs[i], 24), w.data.size());
      out.push_back(std::move(w));
      // Steps over the payload, so data that happens to be 31 bytes long is not taken for a
      // command.
      ++i;
    }
    return out;
  }
  // Rebases the writes to the partition start and joins neighbours in sending order. Piece
  // boundaries disappear, which lets the result be compared directly with image_s::written().
  std::map<uint64_t, bytes> landed() const {
    std::vector<std::pair<uint64_t, bytes>> pairs;
    for (const write_s &w : writes()) pairs.emplace_back(w.address, w.data);
    return sparse_test::merge(pairs, part_start);
  }

  burn_test::cbw_fake_device fake{device_path};
  burn_dev dev{0, BURN_DEV_USB, 0};
  std::unique_ptr<memory_source> source;
  uint64_t done = 0;
};

// Every chunk kind and the piece edges, in one image with 4-byte blocks: a chunk header that
// crosses byte 512 of its window, a zero fill followed by raw data, a non-zero fill longer than a
// piece and not a multiple of it, a raw chunk that ends one word past a multiple of 512, a raw
// chunk longer than three pieces, don't-care and CRC chunks.
image_s every_kind() {
  image_s img;
  img.blk_sz = 4;
  // The first chunk header takes bytes 500 to 511 and its data starts at 512. Further on, the
  // 3600-byte chunk has its header at 1140 and its data at 1152; the piece sizes expected below
  // depend on these places.
  img.file_hdr_sz = 500;
  // In the output the chunks start at 0, 40, 1240, 1756, 5756, 9756, 9756 and 13356. Three written
  // ranges result: 40 bytes at 0, 516 at 1240, and 7604 at 5756, where the fill and the last two
  // raw chunks touch.
  img.chunks = {
      {SPARSE_CHUNK_RAW, 10, pattern(40, 1)},
      {SPARSE_CHUNK_FILL, 300, bytes(4, 0)},
      {SPARSE_CHUNK_RAW, 129, pattern(516, 2)},
      {SPARSE_CHUNK_DONT_CARE, 1000, {}},
      {SPARSE_CHUNK_FILL, 1000, {0xAB, 0xCD, 0x00, 0x12}},
      {SPARSE_CHUNK_CRC32, 0, {1, 2, 3, 4}},
      {SPARSE_CHUNK_RAW, 900, pattern(3600, 3)},
      {SPARSE_CHUNK_RAW, 1, pattern(4, 4)},
  };
  return img;
}

TEST_F(sparse_writer, every_chunk_lands_at_its_output_offset_and_passed_over_ranges_get_no_write) {
  const image_s img = every_kind();
  uint32_t sum = 0;
  ASSERT_EQ(burn(img.build(), 1024, 1 << 20, sum), 0) << compat::debug_take();
  EXPECT_EQ(landed(), img.written());
  uint32_t expected = 0;
  // Summing merged ranges gives the same total as summing the pieces sent, because the pieces are
  // whole 4-byte words and the additions wrap alike in 32 bits.
  for (const auto &[at, data] : img.written()) expected += check_sum(data.data(), static_cast<uint32_t>(data.size()));
  EXPECT_EQ(sum, expected) << "the word sum of every byte sent";
  for (const write_s &w : writes()) {
    EXPECT_EQ(w.target, target);
    EXPECT_EQ(w.mode, 0x101) << "kind 3 goes as 1, not formatted sets bit 8";
    EXPECT_LE(w.data.size(), 1024u);
  }
  // The log can still be read here: the message of the ASSERT above is evaluated only when that
  // check fails.
  EXPECT_NE(compat::debug_take().find("MAGIC:0xed26ff3a, blk_sz:0x00000004, total_chunks:0x00000008\n"),
            std::string::npos);
}

TEST_F(sparse_writer, raw_pieces_are_whole_sectors_until_the_last_and_fills_repeat_one_piece) {
  const image_s img = every_kind();
  uint32_t sum = 0;
  ASSERT_EQ(burn(img.build(), 1024, 1 << 20, sum), 0) << compat::debug_take();
  std::vector<size_t> sizes;
  for (const write_s &w : writes()) sizes.push_back(w.data.size());
  // raw 40 and raw 516 end inside their first read: one write of their data each; the fill of
  // 4000 bytes goes as 3 x 1024 + 928; the raw 3600 (header at place 116 of its window) sends the
  // 512 whole bytes of its first piece, two full pieces, then the 1040 carried and last bytes,
  // which the transfer splits into 1024 + 16; the raw 4 goes in one write.
  const std::vector<size_t> expected_sizes = {40, 516, 1024, 1024, 1024, 928, 512, 1024, 1024, 1024, 16, 4};
  // Compares order as well as sizes. The final 16 and 4 stay two writes although their output
  // ranges touch, since they come from different chunks.
  EXPECT_EQ(sizes, expected_sizes);
}

TEST_F(sparse_writer, an_image_of_dont_care_chunks_writes_nothing_and_later_chunks_land_past_4_gib) {
  image_s img;
  img.chunks = {{SPARSE_CHUNK_DONT_CARE, 0x100000, {}},     // 4 GiB
                {SPARSE_CHUNK_FILL, 0x80000, bytes(4, 0)},  // 2 GiB of zeros
                {SPARSE_CHUNK_RAW, 1, pattern(4096, 9)}};
  // Starts at 1 to show that the job sets the sum instead of adding to the caller's value.
  uint32_t sum = 1;
  ASSERT_EQ(burn(img.build(), 4096, 8ull << 30, sum), 0) << compat::debug_take();
  const std::map<uint64_t, bytes> w = landed();
  // Only the raw chunk may leave a range, at 4 GiB + 2 GiB = 6 GiB, an offset that no longer fits
  // in 32 bits.
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w.begin()->first, 6ull << 30);
  EXPECT_EQ(w.begin()->second, img.chunks[2].data);
  EXPECT_EQ(sum, check_sum(img.chunks[2].data.data(), 4096));
  const size_t sent = fake.outs().size();

  image_s empty;
  // 0x200000 blocks of 4096 bytes are exactly the 8 GiB of room, so an image that ends right at
  // the limit must be accepted.
  empty.chunks = {{SPARSE_CHUNK_DONT_CARE, 0x200000, {}}};
  sum = 7;
  ASSERT_EQ(burn(empty.build(), 4096, 8ull << 30, sum), 0) << compat::debug_take();
  EXPECT_EQ(sum, 0u);
  EXPECT_EQ(fake.outs().size(), sent) << "nothing more was sent";
}

TEST_F(sparse_writer, a_fill_header_in_the_last_bytes_of_a_sector_still_gets_its_whole_value) {
  image_s img;
  img.blk_sz = 4;
  img.file_hdr_sz = 512 - 14;  // header at 498..509, its value at 510..513
  // Two bytes of the value lie before byte 512 and two after it. If the second half were lost, the
  // 32 output bytes would not repeat 1, 2, 3, 4 as written() expects.
  img.chunks = {{SPARSE_CHUNK_FILL, 8, {1, 2, 3, 4}}};
  uint32_t sum = 0;
  ASSERT_EQ(burn(img.build(), 1024, 1 << 20, sum), 0) << compat::debug_take();
  EXPECT_EQ(landed(), img.written());
}

struct malformed_s {
  const char *name;
  image_s image;
  int cut = 0;  // bytes taken off the end of the item
  uint64_t room = 1 << 20;
};

std::vector<malformed_s> malformed_images() {
  // The unchanged image is 1080 bytes long: a 28-byte header, a raw chunk of 12 + 1024 and a fill
  // chunk of 12 + 4. It expands to three blocks, 1536 bytes.
  image_s good;
  good.blk_sz = 512;
  good.chunks = {{SPARSE_CHUNK_RAW, 2, pattern(1024, 5)}, {SPARSE_CHUNK_FILL, 1, {9, 9, 9, 9}}};
  std::vector<malformed_s> out;
  // Each case changes a fresh copy of the good image, so changes do not add up. Counts left at -1
  // are computed in build(), after the change.
  auto add = [&](const char *name, auto change, int cut = 0, uint64_t room = 1 << 20) {
    image_s img = good;
    change(img);
    out.push_back({name, img, cut, room});
  };
  add("bad magic", [](image_s &i) { i.magic = 0xED26FF3B; });
  // Changes just the header field; build() still lays the chunks out with 12-byte headers.
  add("chunk header not of 12 bytes", [](image_s &i) { i.chunk_hdr_sz = 16; });
  add("file header shorter than 28 bytes", [](image_s &i) { i.file_hdr_sz = 24; });
  add("block size not a multiple of 4", [](image_s &i) { i.blk_sz = 510; });
  add("total size below the chunk header", [](image_s &i) { i.chunks[1].total_sz = 8; });
  add("fill chunk of the wrong size", [](image_s &i) { i.chunks[1].data = {9, 9, 9, 9, 9, 9, 9, 9}; });
  add("unknown chunk type", [](image_s &i) { i.chunks[1].type = 0xCAC5; });
  // The computed block total follows to 4, so the header agrees with the chunks and the fault is
  // the raw chunk itself: 1024 bytes for 1536 bytes of blocks.
  add("raw data shorter than its blocks", [](image_s &i) { i.chunks[0].chunk_sz = 3; });
  add("chunks adding up to more blocks than the header", [](image_s &i) { i.total_blks = 2; });
  add("chunks adding up to fewer blocks than the header", [](image_s &i) { i.total_blks = 4; });
  add("more chunks than the item holds", [](image_s &i) { i.total_chunks = 3; });
  add(
      "truncated item", [](image_s &) {}, 1);
  // The fill chunk's header occupies bytes 1064 to 1075; cutting 10 bytes leaves 1070, in the
  // middle of it.
  add(
      "truncated inside a chunk header", [](image_s &) {}, 10);
  // A room of 1024 bytes holds the raw chunk but not the fill block after it.
  add(
      "image past the partition end", [](image_s &) {}, 0, 1024);
  return out;
}

TEST_F(sparse_writer, malformed_images_fail_before_anything_is_sent) {
  for (const malformed_s &c : malformed_images()) {
    bytes image = c.image.build();
    image.resize(image.size() - c.cut);
    uint32_t sum = 5;
    EXPECT_NE(burn(image, 1024, c.room, sum), 0) << c.name;
    EXPECT_EQ(sum, 0u) << c.name;
    // Several cases have a valid raw chunk ahead of the bad one, so an empty list means that the
    // whole image is checked before the first write. The device is shared by all cases, so one
    // stray write also fails those that follow.
    EXPECT_TRUE(fake.outs().empty()) << c.name << ": nothing reaches the device";
    EXPECT_NE(compat::debug_take().find("err: "), std::string::npos) << c.name << " is logged";
  }
}

TEST_F(sparse_writer, a_piece_length_below_1024_or_off_the_sector_grid_is_refused) {
  image_s img = every_kind();
  // 512 is a whole sector but too short, 1000 fails both conditions, and 1540 is long enough but
  // not a multiple of 512.
  for (uint32_t xfer : {0u, 512u, 1000u, 1536u + 4}) {
    uint32_t sum = 0;
    EXPECT_NE(burn(img.build(), xfer, 1 << 20, sum), 0) << xfer;
  }
  EXPECT_TRUE(fake.outs().empty());
}

TEST(sparse_writer_refused, a_refused_write_ends_the_image_with_what_was_sent_so_far_kept_in_the_sum) {
  compat_debug_capture(1);
  burn_test::cbw_fake_device fake{std::string(device_path) + "refused"};
  burn_dev dev{0, BURN_DEV_USB, 0};
  ASSERT_EQ(usb_dev_open(fake.path().c_str(), &dev), 0);
  fake.script(csw(0));
  // The first write succeeds and the second gets a failing status, so the sum must cover the first
  // chunk's 512 bytes alone.
  fake.script(csw(1));
  image_s img;
  img.blk_sz = 512;
  img.chunks = {{SPARSE_CHUNK_RAW, 1, pattern(512, 1)}, {SPARSE_CHUNK_RAW, 1, pattern(512, 2)}};
  const bytes image = img.build();
  memory_source src(image);
  sparse_header hdr{};
  ASSERT_EQ(sparse_header_read(image.data(), static_cast<uint32_t>(image.size()), &hdr), 0);
  uint64_t done = 0;
  // Positional, in field order: thread parameters, device, source, piece length, target, mode,
  // start, room, total and the done counter.
  sparse_job job{nullptr, &dev, &src.src, 1024, target, 0, 0, 1 << 20, 1 << 20, &done};
  uint32_t sum = 0;
  EXPECT_NE(down_sparse_partition_item_to_dev(&job, &hdr, &sum), 0);
  EXPECT_EQ(sum, check_sum(img.chunks[0].data.data(), 512));
  EXPECT_NE(compat::debug_take().find("err: down_sparse_partition_item_to_dev"), std::string::npos);
  EXPECT_EQ(usb_dev_close(&dev), 0);
  compat_debug_capture(0);
}

TEST_F(sparse_writer, raw_reads_stamp_the_tick_and_send_rising_progress_even_for_a_burn_below_98_bytes) {
  burn_window_recorder window;
  dorvat_thread_para para{};
  para.hWnd = window.value();
  data_item_list *items = data_item_init();
  ASSERT_NE(items, nullptr);
  void *tick = data_item_add(items, DATA_ITEM_TICK, 8);
  ASSERT_NE(data_item_add(items, DATA_ITEM_EXIT, 4), nullptr);
  // The list must be attached before the job runs, since the job reaches the tick through para.
  ASSERT_EQ(data_item_attach(&para, items), 0);

  const image_s img = every_kind();
  const bytes image = img.build();
  memory_source src(image);
  sparse_header hdr{};
  ASSERT_EQ(sparse_header_read(image.data(), static_cast<uint32_t>(image.size()), &hdr), 0);
  // Totals of 0 and 50 divide by 98 to zero and need the minimum step of 1; the real size, 4768,
  // gives a step of 48.
  for (uint64_t total : {uint64_t{0}, uint64_t{50}, static_cast<uint64_t>(image.size())}) {
    window.clear();
    // Tick, counter and Step are reset for each total; left-over values would hide a missing stamp
    // or hold back the progress of the next run.
    watchdog_tick_store(tick, 0);
    uint64_t burned = 0;
    para.Step = 0;
    sparse_job job{&para, &dev, &src.src, 1024, target, 0, part_start, 1 << 20, total, &burned};
    uint32_t sum = 0;
    ASSERT_EQ(down_sparse_partition_item_to_dev(&job, &hdr, &sum), 0) << total << compat::debug_take();
    EXPECT_GT(burned, 4000u) << "every raw read counts, the window bytes before the data included";
    EXPECT_GT(watchdog_tick_load(tick), 1u) << "raw reads stamp the tick";
    int last = 5;
    for (const burn_window_record &r : window.received) {
      // Strictly greater: sending the same value twice fails too.
      EXPECT_GT(r.step, last) << total << ": progress only rises, from above 5";
      EXPECT_LE(r.step, 98) << total;
      last = r.step;
    }
    if (total == 0 || total == 50) {
      EXPECT_EQ(last, 98) << total << ": a step of 1 byte, capped at 98";
    }
  }
  // Detaching hands the list back, and it is then released before para goes out of scope.
  EXPECT_EQ(data_item_uninit(data_item_detach(&para)), 0);
}

TEST(sparse_progress, the_step_is_at_least_1_and_the_value_never_passes_98) {
  struct case_s {
    uint64_t done, total;
    unsigned value;
  };
  // The value is done divided by a step of total / 98, at least 1, and capped at 98. For 980 of
  // 9800 the step is 100 and 9.8 is cut to 9; for 49 of 97 the step is 1, which gives 49.
  const case_s cases[] = {{0, 0, 0},
                          {5, 0, 5},
                          {500, 0, 98},
                          {40, 50, 40},
                          {49, 97, 49},
                          {98, 98, 98},
                          {980, 9800, 9},
                          {1ull << 40, 1ull << 40, 98},
                          {(1ull << 40) / 2, 1ull << 40, 49}};
  for (const case_s &c : cases) EXPECT_EQ(sparse_progress_value(c.done, c.total), c.value) << c.done << "/" << c.total;
}

TEST(sparse_modes, the_kind_travels_in_the_low_byte_kinds_3_and_4_as_1_and_bit_8_marks_unformatted) {
  struct case_s {
    uint32_t flags;
    int not_formatted;
    uint16_t mode;
  };
  // The last case mixes kind 7 with the flag bits 0, 1 and 7, none of which may reach the mode:
  // 0x9F gives 7, plus bit 8.
  const case_s cases[] = {{0, 0, 0},      {1 << 2, 0, 1}, {2 << 2, 1, 0x102},       {3 << 2, 0, 1},
                          {4 << 2, 0, 1}, {5 << 2, 0, 5}, {7 << 2 | 0x83, 1, 0x107}};
  for (const case_s &c : cases) EXPECT_EQ(sparse_transfer_mode(c.flags, c.not_formatted), c.mode) << c.flags;
}

TEST(sparse_fill, nonzero_stops_at_the_first_non_zero_byte) {
  // Starts at 7 so that the zero result proves the output was written. The last call ends one byte
  // before the 1 and must not see it.
  int out = 7;
  EXPECT_EQ(sparse_fill_nonzero("\0\0\0\0", 4, &out), 0);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(sparse_fill_nonzero("\0\0\0\1", 4, &out), 0);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(sparse_fill_nonzero("\0\0\0\1", 3, &out), 0);
  EXPECT_EQ(out, 0);
}

}  // namespace
