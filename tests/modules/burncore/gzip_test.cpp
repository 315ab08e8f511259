// Gzip image reader: files made by gzip (and by zlib for the optional header fields) inflate
// piece by piece, as the partition writers read them from a package, to the original bytes;
// damaged headers, data and trailers fail.
#include <gtest/gtest.h>
#include <zlib.h>

#include <compat/compat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gz_stream.h"
#include "random_bytes.h"
#include "tool_run.h"

namespace {

using burncore_test::quote;
using burncore_test::run;

// ---- the package side the reader meets: one stored item, read as the package reader does ----

struct stored_item {
  std::vector<uint8_t> bytes;
};

int item_get_section_data(pkg_handle *, pkg_section *item, void *buffer, uint32_t length, uint32_t offset_low,
                          uint32_t offset_high) {
  const auto *it = reinterpret_cast<const stored_item *>(item);
  uint64_t offset = offset_low | (static_cast<uint64_t>(offset_high) << 32);
  // The package reader's own rules: aligned offsets, ranges inside the item.
  if (offset % 16 != 0) return __LINE__;
  if (offset >= it->bytes.size() || length > it->bytes.size() - offset) return __LINE__;
  memcpy(buffer, it->bytes.data() + offset, length);
  return 0;
}

// The package's rotation codec: 16-bit little-endian words rotated by the key's low byte.
void rotate_words(void *buffer, uint32_t length, uint32_t parameter, bool left) {
  auto *p = static_cast<uint8_t *>(buffer);
  unsigned n = parameter & 0xFF;
  for (uint32_t i = 0; i + 1 < length; i += 2) {
    uint16_t w = static_cast<uint16_t>(p[i] | (p[i + 1] << 8));
    if (w != 0 && n % 16 != 0)
      w = left ? static_cast<uint16_t>((w << n) | (w >> (16 - n))) : static_cast<uint16_t>((w >> n) | (w << (16 - n)));
    p[i] = static_cast<uint8_t>(w);
    p[i + 1] = static_cast<uint8_t>(w >> 8);
  }
}
int rot_encode(void *b, uint32_t len, uint32_t key) { return rotate_words(b, len, key, true), 0; }
int rot_decode(void *b, uint32_t len, uint32_t key) { return rotate_words(b, len, key, false), 0; }

pkgread_if make_pkgread() {
  pkgread_if t;
  memset(&t, 0, sizeof(t));
  t.unpack_get_section_data = item_get_section_data;
  return t;
}

rotcodec_if make_rotcodec() {
  rotcodec_if t;
  memset(&t, 0, sizeof(t));
  t.encode_buffer = rot_encode;
  t.decode_buffer = rot_decode;
  return t;
}

struct piece_plan {
  uint32_t xfer = 64 * 1024;  // the writers' transfer piece
  uint32_t margin = GZ_JOB_MARGIN;
  uint32_t key = 0;
  bool decode_after = false;
};

struct drive_result {
  int ret = 0;
  std::vector<uint8_t> out;
  bool ended = false;
  uint32_t out_sum = 0;  // the job's sum of the inflated bytes, as they were before decoding
};

// The word sum of bytes padded with zeros to a multiple of 16: a gzip item's hash.
uint32_t padded_word_sum(std::vector<uint8_t> bytes) {
  bytes.resize((bytes.size() + 15) & ~size_t{15});
  uint32_t sum = 0;
  for (size_t i = 0; i < bytes.size(); i += 4)
    sum += bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24;
  return sum;
}

// Reads file_len bytes out of the stored item the way the partition writers do: full pieces of
// the transfer size, then a tail asked for with its exact length and a length rounded to 16.
drive_result drive(const stored_item &item, uint64_t file_len, const piece_plan &plan) {
  drive_result r;
  static const pkgread_if pkg = make_pkgread();
  static const rotcodec_if rot = make_rotcodec();
  gz_stream *gz = gz_stream_new();
  if (gz == nullptr) {
    r.ret = -1;
    return r;
  }
  gz_job job;
  memset(&job, 0, sizeof(job));
  job.margin = plan.margin;
  job.in_total = item.bytes.size();
  job.decode_after = plan.decode_after ? 1 : 0;
  job.key = plan.key;
  std::vector<uint8_t> in(plan.xfer + plan.margin);
  std::vector<uint8_t> piece(plan.xfer);
  auto *pkg_h = reinterpret_cast<pkg_handle *>(const_cast<stored_item *>(&item));
  auto *item_h = reinterpret_cast<pkg_section *>(const_cast<stored_item *>(&item));
  uint64_t offset = 0;
  while (offset + plan.xfer < file_len && r.ret == 0) {
    std::fill(piece.begin(), piece.end(), 0);
    r.ret = gz_buf_uncompress(&pkg, &rot, pkg_h, item_h, gz, &job, piece.data(), plan.xfer, in.data());
    r.out.insert(r.out.end(), piece.begin(), piece.end());
    offset += plan.xfer;
  }
  uint64_t rest = file_len - offset;
  if (r.ret == 0 && rest != 0) {
    std::fill(piece.begin(), piece.end(), 0);
    job.exact_len = static_cast<uint32_t>(rest);
    uint32_t rounded = static_cast<uint32_t>((rest + 15) & ~15ull);
    r.ret = gz_buf_uncompress(&pkg, &rot, pkg_h, item_h, gz, &job, piece.data(), rounded, in.data());
    r.out.insert(r.out.end(), piece.begin(), piece.begin() + rest);
  }
  r.ended = gz_stream_ended(gz) != 0;
  r.out_sum = job.out_sum;
  gz_stream_free(gz);
  return r;
}

// The stored form of a gzip file: encoded with the key unless decoded after inflation, padded
// with zeros to a multiple of 16 as package items are.
stored_item store(std::vector<uint8_t> gz, const piece_plan &plan) {
  if (!plan.decode_after) rot_encode(gz.data(), static_cast<uint32_t>(gz.size()), plan.key);
  gz.resize((gz.size() + 15) & ~size_t{15});
  return stored_item{gz};
}

std::vector<uint8_t> gzip_tool(const std::vector<uint8_t> &data, const std::string &flags) {
  std::string gzip = burncore_test::find_tool("gzip");
  EXPECT_FALSE(gzip.empty()) << "gzip is not installed (scripts/setup installs it)";
  std::string path = burncore_test::work_dir() + "/image.raw";
  burncore_test::write_file(path, data);
  auto r = run(gzip + " " + flags + " " + quote(path));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  return burncore_test::read_file(path + ".gz");
}

// An image with long runs and random stretches, like a file-system image.
std::vector<uint8_t> image_bytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> out = test_support::random_bytes(size, seed);
  for (size_t at = 0; at < size; at += 8192)
    std::fill(out.begin() + at, out.begin() + std::min(size, at + 5000), static_cast<uint8_t>(at >> 13));
  return out;
}

struct tool_case {
  const char *name;
  size_t size;
  const char *flags;
  piece_plan plan;
};

void PrintTo(const tool_case &c, std::ostream *os) { *os << c.name; }

class burncore_gzip_tool : public testing::TestWithParam<tool_case> {};

TEST_P(burncore_gzip_tool, inflates_to_the_original) {
  const tool_case &c = GetParam();
  std::vector<uint8_t> original = image_bytes(c.size, static_cast<uint32_t>(c.size));
  std::vector<uint8_t> plain = original;
  if (c.plan.decode_after) rot_encode(plain.data(), static_cast<uint32_t>(plain.size()), c.plan.key);
  std::vector<uint8_t> gz = gzip_tool(plain, c.flags);
  ASSERT_FALSE(gz.empty());
  drive_result r = drive(store(gz, c.plan), original.size(), c.plan);
  ASSERT_EQ(r.ret, 0);
  EXPECT_TRUE(r.out == original) << "inflated bytes differ";
  EXPECT_TRUE(r.ended) << "the member's end and trailer were reached";
  EXPECT_EQ(r.out_sum, padded_word_sum(plain)) << "the sum the item's hash is compared with";
}

INSTANTIATE_TEST_SUITE_P(
    files, burncore_gzip_tool,
    testing::Values(tool_case{"with_name", 200000, "-6", {}}, tool_case{"without_name", 200000, "-n -6", {}},
                    tool_case{"fastest", 150001, "-1", {16 * 1024, GZ_JOB_MARGIN, 0, false}},
                    tool_case{"key_before_inflation", 120000, "-9", {32 * 1024, GZ_JOB_MARGIN, 4, false}},
                    tool_case{"key_after_inflation", 120000, "-n", {32 * 1024, GZ_JOB_MARGIN, 9, true}},
                    tool_case{"smaller_than_one_piece", 1000, "", {}},
                    tool_case{"multi_megabyte", 6 * 1024 * 1024 + 7, "-6", {128 * 1024, GZ_JOB_MARGIN, 3, false}}),
    [](const testing::TestParamInfo<tool_case> &info) { return info.param.name; });

// ---- the header's optional fields, written by zlib ----

std::vector<uint8_t> gzip_with_header(const std::vector<uint8_t> &data, bool extra, const char *name,
                                      const char *comment, bool hcrc) {
  z_stream zs;
  memset(&zs, 0, sizeof(zs));
  EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  gz_header h;
  memset(&h, 0, sizeof(h));
  static Bytef extra_field[] = {'A', 'B', 4, 0, 1, 2, 3, 4};
  if (extra) {
    h.extra = extra_field;
    h.extra_len = sizeof(extra_field);
  }
  h.name = reinterpret_cast<Bytef *>(const_cast<char *>(name));
  h.comment = reinterpret_cast<Bytef *>(const_cast<char *>(comment));
  h.hcrc = hcrc ? 1 : 0;
  h.os = 3;
  EXPECT_EQ(deflateSetHeader(&zs, &h), Z_OK);
  std::vector<uint8_t> out(deflateBound(&zs, static_cast<uLong>(data.size())) + 256);
  zs.next_in = const_cast<Bytef *>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

TEST(burncore_gzip, optional_header_fields) {
  const std::vector<uint8_t> original = image_bytes(70000, 5);
  struct header_case {
    bool extra;
    const char *name;
    const char *comment;
    bool hcrc;
    size_t header_len;
  } cases[] = {
      {false, "image.bin1", nullptr, true, 10 + 11 + 2},  // a 10-character name and a header CRC
      {false, nullptr, "made for the camera", false, 10 + 20},
      {true, nullptr, nullptr, false, 10 + 2 + 8},
      {true, "n", "c", true, 10 + 2 + 8 + 2 + 2 + 2},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> gz = gzip_with_header(original, c.extra, c.name, c.comment, c.hcrc);
    ASSERT_GT(gz.size(), c.header_len);
    // The deflate data starts right after the header: inflating from there alone must work.
    z_stream check;
    memset(&check, 0, sizeof(check));
    ASSERT_EQ(inflateInit2(&check, -MAX_WBITS), Z_OK);
    std::vector<uint8_t> probe(16);
    check.next_in = gz.data() + c.header_len;
    check.avail_in = static_cast<uInt>(gz.size() - c.header_len);
    check.next_out = probe.data();
    check.avail_out = static_cast<uInt>(probe.size());
    EXPECT_EQ(inflate(&check, Z_NO_FLUSH), Z_OK) << "header length " << c.header_len;
    inflateEnd(&check);

    piece_plan plan;
    plan.xfer = 16 * 1024;
    drive_result r = drive(store(gz, plan), original.size(), plan);
    ASSERT_EQ(r.ret, 0) << c.header_len;
    EXPECT_TRUE(r.out == original) << c.header_len;
    EXPECT_TRUE(r.ended);
  }
}

TEST(burncore_gzip, empty_file_ends_at_once) {
  std::vector<uint8_t> gz = gzip_tool({}, "");
  ASSERT_FALSE(gz.empty());
  gz_stream *gz_reader = gz_stream_new();
  ASSERT_NE(gz_reader, nullptr);
  uint8_t out[16] = {};
  uint32_t window = static_cast<uint32_t>(gz.size());
  EXPECT_EQ(gz_stream_inflate(gz_reader, gz.data(), out, sizeof(out), &window, 0), 16) << "nothing to produce";
  EXPECT_TRUE(gz_stream_ended(gz_reader));
  EXPECT_EQ(window, gz.size());
  window = 0;
  EXPECT_EQ(gz_stream_inflate(gz_reader, nullptr, out, sizeof(out), &window, 1), 0) << "after the end";
  EXPECT_EQ(gz_stream_free(gz_reader), Z_OK);
  EXPECT_EQ(gz_stream_free(nullptr), Z_STREAM_ERROR);
}

// gzip -n of random bytes whose trailer starts within the last 8 bytes of the reader's first
// 16 KB window, so that reading it needs a refill from the source.
std::vector<uint8_t> trailer_at_window_end(std::vector<uint8_t> *original) {
  const uint64_t window = GZ_WINDOW_SIZE;
  std::vector<uint8_t> data = test_support::random_bytes(window, 77);
  for (int attempt = 0; attempt < 8; attempt++) {
    std::vector<uint8_t> gz = gzip_tool(data, "-n");
    if (gz.empty()) return gz;
    uint64_t trailer = gz.size() - GZ_TRAILER_SIZE;
    if (trailer < window && trailer > window - GZ_TRAILER_SIZE) {
      *original = data;
      return gz;
    }
    // Stored blocks: the output grows byte for byte with the input.
    int64_t shift = static_cast<int64_t>(window - 4) - static_cast<int64_t>(trailer);
    data.resize(static_cast<size_t>(static_cast<int64_t>(data.size()) + shift));
  }
  return {};
}

TEST(burncore_gzip, trailer_across_the_readers_window) {
  std::vector<uint8_t> original;
  std::vector<uint8_t> gz = trailer_at_window_end(&original);
  ASSERT_FALSE(gz.empty()) << "no gzip file with its trailer at the window's end";
  piece_plan plan;  // one piece reads the whole item: the source holds more than the window
  drive_result r = drive(store(gz, plan), original.size(), plan);
  ASSERT_EQ(r.ret, 0);
  EXPECT_TRUE(r.out == original);
  EXPECT_TRUE(r.ended);

  // The same file with its trailer's CRC damaged fails in the call that reaches the end.
  std::vector<uint8_t> bad = gz;
  bad[bad.size() - 8] ^= 0x01;
  gz_stream *reader = gz_stream_new();
  ASSERT_NE(reader, nullptr);
  std::vector<uint8_t> out(original.size());
  uint32_t window = static_cast<uint32_t>(bad.size());
  EXPECT_EQ(gz_stream_inflate(reader, bad.data(), out.data(), static_cast<uint32_t>(out.size()), &window, 0), -1);
  EXPECT_EQ(window, bad.size()) << "the refill took the rest of the source";
  window = 0;
  EXPECT_EQ(gz_stream_inflate(reader, nullptr, out.data(), 1, &window, 1), -1) << "and stays failed";
  gz_stream_free(reader);
}

TEST(burncore_gzip, trailer_across_package_windows) {
  // One piece whose package window (len + margin, at 16-byte offsets) ends inside the trailer
  // after the deflate data: the trailer is completed from the next window of the item.
  for (size_t length = 5000; length < 5040; length++) {
    std::vector<uint8_t> original = test_support::random_bytes(length, static_cast<uint32_t>(length));
    std::vector<uint8_t> gz = gzip_tool(original, "-n");
    ASSERT_FALSE(gz.empty());
    const uint64_t trailer = gz.size() - GZ_TRAILER_SIZE;
    const uint64_t cut = (trailer + 16) & ~uint64_t{15};  // first 16-byte boundary after its start
    const uint32_t rounded = static_cast<uint32_t>((length + 15) & ~size_t{15});
    if (cut >= gz.size() || cut < rounded) continue;
    piece_plan plan;
    plan.xfer = rounded;
    plan.margin = static_cast<uint32_t>(cut - rounded);
    compat_debug_capture(1);
    drive_result r = drive(store(gz, plan), original.size(), plan);
    std::string log = compat::debug_take();
    compat_debug_capture(0);
    ASSERT_EQ(r.ret, 0) << log;
    EXPECT_TRUE(r.out == original);
    EXPECT_TRUE(r.ended);
    EXPECT_NE(log.find("trailer continues"), std::string::npos) << log;

    // The same cut with a damaged trailer fails that piece rather than reporting it written.
    std::vector<uint8_t> bad = gz;
    bad[bad.size() - 1] ^= 0x10;
    compat_debug_capture(1);
    r = drive(store(bad, plan), original.size(), plan);
    compat_debug_capture(0);
    EXPECT_NE(r.ret, 0);
    return;
  }
  FAIL() << "no length put a 16-byte boundary inside the trailer";
}

TEST(burncore_gzip, damaged_items_fail) {
  const std::vector<uint8_t> original = image_bytes(100000, 9);
  const std::vector<uint8_t> gz = gzip_tool(original, "-n");
  ASSERT_GT(gz.size(), 100u);
  struct damage_case {
    const char *name;
    std::vector<uint8_t> bytes;
    uint64_t file_len;
    bool pad;
  };
  std::vector<damage_case> cases;
  auto flipped = [&](size_t at) {
    std::vector<uint8_t> b = gz;
    b[at] ^= 0x40;
    return b;
  };
  cases.push_back({"trailer CRC", flipped(gz.size() - 6), original.size(), true});
  cases.push_back({"trailer length", flipped(gz.size() - 2), original.size(), true});
  cases.push_back({"deflate data", flipped(gz.size() / 2), original.size(), true});
  cases.push_back({"trailer cut", std::vector<uint8_t>(gz.begin(), gz.end() - 3), original.size(), false});
  cases.push_back({"trailer cut, zero padding", std::vector<uint8_t>(gz.begin(), gz.end() - 3), original.size(), true});
  cases.push_back({"data cut", std::vector<uint8_t>(gz.begin(), gz.begin() + gz.size() / 2), original.size(), true});
  cases.push_back({"longer than the member", gz, original.size() + 5000, true});
  {
    // A member that holds more than the item's length: its data does not end where the last
    // piece does.
    std::vector<uint8_t> longer = original;
    longer.insert(longer.end(), original.begin(), original.begin() + 3000);
    cases.push_back({"member longer than the item", gzip_tool(longer, "-n"), original.size(), true});
  }
  for (const auto &c : cases) {
    piece_plan plan;
    plan.xfer = 32 * 1024;
    stored_item item{c.bytes};
    if (c.pad) item.bytes.resize((item.bytes.size() + 15) & ~size_t{15});
    compat_debug_capture(1);
    drive_result r = drive(item, c.file_len, plan);
    std::string log = compat::debug_take();
    compat_debug_capture(0);
    EXPECT_NE(r.ret, 0) << c.name;
    EXPECT_NE(log.find("err : uncompress file fail! out_res = "), std::string::npos) << c.name << "\n" << log;
    EXPECT_NE(log.find("Err gz_buf_uncompress"), std::string::npos) << c.name << "\n" << log;
  }
}

TEST(burncore_gzip, header_checks) {
  auto header = [](uint8_t method, uint8_t flags) {
    std::vector<uint8_t> h = {0x1F, 0x8B, method, flags, 0, 0, 0, 0, 0, 3};
    return h;
  };
  struct header_case {
    const char *name;
    std::vector<uint8_t> bytes;
    const char *log;
  };
  std::vector<header_case> cases;
  {
    std::vector<uint8_t> b = header(8, 0);
    b[0] = 'P', b[1] = 'K';
    b.insert(b.end(), 32, 0xFF);  // a reserved block type: inflation fails
    cases.push_back({"not gzip but method 8", b, "Error: is not compress file"});
  }
  {
    std::vector<uint8_t> b = header(7, 0);
    b.insert(b.end(), 32, 0);
    cases.push_back({"method 7", b, ""});
  }
  {
    std::vector<uint8_t> b = header(8, 0x20);
    b.insert(b.end(), 32, 0);
    cases.push_back({"reserved flag", b, ""});
  }
  {
    std::vector<uint8_t> b = header(8, GZ_FLAG_NAME);
    b.insert(b.end(), 40, 'a');  // a name without its end
    cases.push_back({"unterminated name", b, "Error: gunzip out of data in header"});
  }
  {
    std::vector<uint8_t> b = header(8, GZ_FLAG_EXTRA);
    b.push_back(0xFF), b.push_back(0x7F);  // an extra field longer than everything there is
    b.insert(b.end(), 40, 0);
    cases.push_back({"extra beyond the data", b, "Error: gunzip out of data in header"});
  }
  {
    std::vector<uint8_t> b = header(8, 0);
    b.insert(b.end(), {0x03, 0x00, 0, 0});  // no room for the trailer
    cases.push_back({"no room for the trailer", b, "Error: gunzip out of data in header"});
  }
  cases.push_back({"shorter than a header", {0x1F, 0x8B, 8}, "Error: gunzip out of data in header"});
  for (const auto &c : cases) {
    gz_stream *reader = gz_stream_new();
    ASSERT_NE(reader, nullptr);
    std::vector<uint8_t> out(64, 0);
    uint32_t window = static_cast<uint32_t>(c.bytes.size());
    compat_debug_capture(1);
    int first = gz_stream_inflate(reader, c.bytes.data(), out.data(), 64, &window, 0);
    std::string log = compat::debug_take();
    compat_debug_capture(0);
    EXPECT_EQ(first, -1) << c.name;
    EXPECT_NE(log.find(c.log), std::string::npos) << c.name << ": " << log;
    window = static_cast<uint32_t>(c.bytes.size());
    EXPECT_EQ(gz_stream_inflate(reader, c.bytes.data(), out.data(), 64, &window, 1), -1) << c.name;
    gz_stream_free(reader);
  }
}

TEST(burncore_gzip, exact_length_limits_the_output) {
  static const pkgread_if pkg = make_pkgread();
  static const rotcodec_if rot = make_rotcodec();
  piece_plan plan;
  plan.xfer = 2048;
  struct exact_case {
    const char *name;
    size_t image;
    uint32_t exact;
    bool good;
  } cases[] = {
      {"the whole item in one short piece", 100, 100, true},
      {"an exact length short of the item's output", 10000, 100, false},
      {"an exact length beyond the piece buffer", 10000, 4096, false},
  };
  for (const auto &c : cases) {
    const std::vector<uint8_t> original = image_bytes(c.image, 13);
    stored_item item = store(gzip_tool(original, "-n"), plan);
    gz_stream *gz = gz_stream_new();
    ASSERT_NE(gz, nullptr);
    gz_job job;
    memset(&job, 0, sizeof(job));
    job.margin = GZ_JOB_MARGIN;
    job.in_total = item.bytes.size();
    job.exact_len = c.exact;
    std::vector<uint8_t> in(2048 + GZ_JOB_MARGIN), out(2048, 0);
    auto *h = reinterpret_cast<pkg_section *>(&item);
    compat_debug_capture(1);
    int ret =
        gz_buf_uncompress(&pkg, &rot, reinterpret_cast<pkg_handle *>(&item), h, gz, &job, out.data(), 2048, in.data());
    compat_debug_capture(0);
    if (c.good) {
      EXPECT_EQ(ret, 0) << c.name;
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + c.exact, original.begin())) << c.name;
      EXPECT_TRUE(std::all_of(out.begin() + c.exact, out.end(), [](uint8_t b) { return b == 0; })) << c.name;
      EXPECT_TRUE(gz_stream_ended(gz)) << c.name;
    } else {
      EXPECT_NE(ret, 0) << c.name;
      EXPECT_FALSE(gz_stream_ended(gz)) << c.name;
    }
    gz_stream_free(gz);
  }
}

// What the standard gzip format accepts, judged by zlib itself: the member's data ends, its
// trailer's CRC and length match, and the bytes equal the original.
bool zlib_accepts(const std::vector<uint8_t> &gz, const std::vector<uint8_t> &original) {
  z_stream zs;
  memset(&zs, 0, sizeof(zs));
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return false;
  std::vector<uint8_t> out(original.size() + 1);
  zs.next_in = const_cast<Bytef *>(gz.data());
  zs.avail_in = static_cast<uInt>(gz.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  int ret = inflate(&zs, Z_FINISH);
  size_t produced = zs.total_out;
  inflateEnd(&zs);
  return ret == Z_STREAM_END && produced == original.size() &&
         std::equal(original.begin(), original.end(), out.begin());
}

// Raw inflation of the damaged deflate data alone fills the wanted length without an error:
// the kind of damage only the member's end and trailer can show.
bool fills_the_wanted_length(const std::vector<uint8_t> &gz, size_t wanted) {
  z_stream zs;
  memset(&zs, 0, sizeof(zs));
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
  std::vector<uint8_t> out(wanted);
  zs.next_in = const_cast<Bytef *>(gz.data() + 10);  // gzip -n: a bare 10-byte header
  zs.avail_in = static_cast<uInt>(gz.size() - 10);
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  int ret = inflate(&zs, Z_NO_FLUSH);
  inflateEnd(&zs);
  return (ret == Z_OK || ret == Z_STREAM_END) && zs.avail_out == 0;
}

TEST(burncore_gzip, every_single_byte_damage_of_the_data_or_trailer_that_zlib_refuses_fails) {
  const std::vector<uint8_t> original = image_bytes(24000, 21);
  const std::vector<uint8_t> gz = gzip_tool(original, "-n");
  ASSERT_GT(gz.size(), 200u);
  ASSERT_TRUE(zlib_accepts(gz, original));
  piece_plan plan;
  plan.xfer = 8 * 1024;
  int refused = 0;
  int filled_but_damaged = 0;
  // About 400 positions spread over the deflate data and the trailer, two changes each.
  const size_t step = std::max<size_t>(1, (gz.size() - 10) / 200);
  std::vector<size_t> positions;
  for (size_t at = 10; at < gz.size(); at += step) positions.push_back(at);
  for (size_t at = gz.size() - GZ_TRAILER_SIZE; at < gz.size(); at++) positions.push_back(at);
  for (size_t at : positions) {
    for (uint8_t change : {uint8_t{0x01}, uint8_t{0x80}}) {
      std::vector<uint8_t> bad = gz;
      bad[at] ^= change;
      const bool good = zlib_accepts(bad, original);
      compat_debug_capture(1);
      drive_result r = drive(store(bad, plan), original.size(), plan);
      compat::debug_take();
      compat_debug_capture(0);
      if (good) {
        EXPECT_EQ(r.ret, 0) << "byte " << at << " ^ " << int(change) << " is accepted by zlib";
        EXPECT_TRUE(r.out == original) << "byte " << at;
        continue;
      }
      refused++;
      if (fills_the_wanted_length(bad, original.size())) filled_but_damaged++;
      EXPECT_NE(r.ret, 0) << "byte " << at << " ^ " << int(change) << " is refused by zlib but was written";
      EXPECT_FALSE(r.ended) << "byte " << at;
    }
  }
  EXPECT_GT(refused, 300);
  // The table holds damage that still inflates to the full length: only the end and the
  // trailer tell it apart.
  EXPECT_GT(filled_but_damaged, 10);
}

}  // namespace
