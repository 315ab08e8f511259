// The package tool's library: a tiny package checked byte by byte, item coding (both codecs,
// gzip forms, hashes), the tool's own reader, and signatures as the burn engine checks them.
#include <pkgtool_lib.h>

#include <gtest/gtest.h>
#include <mbedtls/pk.h>
#include <mbedtls/sha256.h>
#include <zlib.h>

#include <cstring>

#include "random_bytes.h"

namespace {

using pkgtool::bytes;
using test_support::random_bytes;

pkgtool::item_spec item(const std::string &name, bytes data, uint32_t param = 5) {
  pkgtool::item_spec spec;
  spec.name = name;
  spec.data = std::move(data);
  spec.param = param;
  return spec;
}

TEST(pkgtool_build, a_one_item_package_has_exactly_these_bytes) {
  pkgtool::package_spec spec;
  spec.attr_a = 1;
  spec.attr_b = 2;
  spec.header_text = "HDR";
  spec.package_name = "P";
  spec.items = {item("a", {0x34, 0x12, 0x01}, 4)};
  bytes package;
  std::string error;
  ASSERT_TRUE(pkgtool::build_package(spec, package, &error)) << error;

  // Every byte not listed here is zero.
  bytes want(256, 0);
  auto put = [&want](size_t at, std::initializer_list<uint8_t> values) {
    for (uint8_t v : values) want[at++] = v;
  };
  put(0, {' ', 'P', 'K', ' ', 0});          // magic
  put(8, {0x10});                           // version: rotcodec
  put(12, {1, 0, 2, 0});                    // attributes A and B
  put(40, {'H', 'D', 'R'});                 // header text
  put(76, {0});                             // package name at string offset 0
  put(100, {1});                            // one item
  put(104, {160});                          // item table at 160
  put(112, {240});                          // data base 240
  put(120, {4});                            // string table of 4 bytes
  put(124, {2});                            // two texts
  put(128, {144});                          // string table at 144
  put(144, {'P', 0, 'a', 0});               // string table
  put(160 + 16, {'a'});                     // item name
  put(160 + 40, {4});                       // codec parameter
  put(160 + 44, {0x41, 0x23, 0x10, 0x00});  // hash: the stored word 0x00102341
  put(160 + 48, {3});                       // file length
  put(160 + 56, {16});                      // stored length
  put(160 + 64, {0});                       // data offset
  put(160 + 72, {2});                       // name at string offset 2
  put(240, {0x41, 0x23, 0x10, 0x00});       // words 0x1234 and 0x0001 rotated left by 4
  EXPECT_EQ(package, want);
}

TEST(pkgtool_build, names_and_parameters_beyond_the_format_are_refused) {
  struct row {
    const char *what;
    pkgtool::package_spec spec;
  };
  std::vector<row> rows;
  auto base = [] {
    pkgtool::package_spec spec;
    spec.items = {item("a", {1})};
    return spec;
  };
  rows.push_back({"24-character item name", base()});
  rows.back().spec.items[0].name = std::string(24, 'n');
  rows.push_back({"empty item name", base()});
  rows.back().spec.items[0].name = "";
  rows.push_back({"codec parameter 16", base()});
  rows.back().spec.items[0].param = 16;
  rows.push_back({"36-character header text", base()});
  rows.back().spec.header_text = std::string(36, 'h');
  rows.push_back({"260-character table name", base()});
  rows.back().spec.items[0].table_name = std::string(260, 't');
  rows.push_back({"duplicate item", base()});
  rows.back().spec.items.push_back(item("a", {2}));
  rows.push_back({"empty package name", base()});
  rows.back().spec.package_name = "";
  for (const row &r : rows) {
    bytes package;
    std::string error;
    EXPECT_FALSE(pkgtool::build_package(r.spec, package, &error)) << r.what;
    EXPECT_FALSE(error.empty()) << r.what;
  }
}

TEST(pkgtool_items, every_item_form_comes_back_through_the_tools_reader) {
  const size_t lengths[] = {0, 1, 15, 16, 17, 16383, 16384, 16385, 100000};
  for (pkgtool::codec_kind codec : {pkgtool::codec_kind::rotation, pkgtool::codec_kind::substitution}) {
    pkgtool::package_spec spec;
    spec.codec = codec;
    for (size_t i = 0; i < std::size(lengths); ++i) {
      for (int form = 0; form < 3; ++form) {
        // Half random, half repeated, so that gzip has something to compress.
        bytes data = random_bytes(lengths[i] / 2, uint32_t(i));
        data.resize(lengths[i], uint8_t(i));
        spec.items.push_back(
            item("i" + std::to_string(i) + "f" + std::to_string(form), data, uint32_t((i + form) % 16)));
        spec.items.back().gzip = form > 0;
        spec.items.back().gzip_decode_after = form == 2;
      }
    }
    bytes package;
    ASSERT_TRUE(pkgtool::build_package(spec, package, nullptr));
    pkgtool::package_info info;
    std::string error;
    ASSERT_TRUE(pkgtool::read_package(package, info, &error)) << error;
    ASSERT_EQ(info.items.size(), spec.items.size());
    for (size_t i = 0; i < spec.items.size(); ++i) {
      SCOPED_TRACE(spec.items[i].name);
      const pkgtool::item_spec &in = spec.items[i];
      const pkgtool::item_info &out = info.items[i];
      bytes plain;
      ASSERT_TRUE(pkgtool::extract_item(package, info, i, plain, &error)) << error;
      EXPECT_EQ(plain, in.data);
      EXPECT_EQ(out.file_len, in.data.size());
      EXPECT_EQ(out.item_len % 16, 0u);
      EXPECT_EQ(out.codec, (in.param & 0xF) | (in.gzip ? 0x10u : 0u) | (in.gzip_decode_after ? 0x200u : 0u));
      const uint8_t *stored = package.data() + info.data_base + out.data_offset;
      bytes padded = in.data;
      padded.resize((padded.size() + 15) / 16 * 16, 0);
      auto encode = [&](bytes &data) {
        if (codec == pkgtool::codec_kind::rotation)
          pkgtool::rot_encode(data.data(), data.size(), in.param);
        else
          pkgtool::sub_encode(data.data(), data.size(), in.param);
      };
      if (!in.gzip) {
        // Stored: the padded file, coded; hash: the word sum of the stored bytes.
        encode(padded);
        EXPECT_EQ(bytes(stored, stored + out.item_len), padded);
        EXPECT_EQ(out.hash, pkgtool::word_sum(stored, out.item_len));
      } else {
        // Stored: a gzip member (coded before or after compression); hash: the word sum of the
        // padded file as it lies on the device, encoded for the decode-after form.
        bytes member(stored, stored + out.item_len);
        if (!in.gzip_decode_after) {
          if (codec == pkgtool::codec_kind::rotation)
            pkgtool::rot_decode(member.data(), member.size(), in.param);
          else
            pkgtool::sub_decode(member.data(), member.size(), in.param);
        }
        EXPECT_EQ(member[0], 0x1F);
        EXPECT_EQ(member[1], 0x8B);
        EXPECT_EQ(member[2], 8);
        if (in.gzip_decode_after) encode(padded);
        EXPECT_EQ(out.hash, pkgtool::word_sum(padded.data(), padded.size()));
      }
    }
  }
}

TEST(pkgtool_items, the_tools_reader_refuses_what_lies_outside_the_file) {
  pkgtool::package_spec spec;
  spec.items = {item("a", random_bytes(50, 1))};
  bytes good;
  ASSERT_TRUE(pkgtool::build_package(spec, good, nullptr));
  pkgtool::package_info info;
  for (size_t cut : {size_t(0), size_t(143), size_t(150), good.size() - 1}) {
    std::string error;
    EXPECT_FALSE(pkgtool::read_package(bytes(good.begin(), good.begin() + cut), info, &error)) << cut;
    EXPECT_FALSE(error.empty());
  }
  bytes bad = good;
  bad[4] = 'x';
  EXPECT_FALSE(pkgtool::read_package(bad, info, nullptr));
  bad = good;
  bad[124] = 5;  // string count
  EXPECT_FALSE(pkgtool::read_package(bad, info, nullptr));
}

TEST(pkgtool_items, helpers_agree_with_the_published_values) {
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(pkgtool::crc32(digits, 9), 0xCBF43926u);
  const uint8_t words[] = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 9, 9};
  EXPECT_EQ(pkgtool::word_sum(words, sizeof words), 2u);  // wraps; the last two bytes are no word
  bytes data = random_bytes(3001, 4);
  bytes gz = pkgtool::gzip_compress(data), back;
  EXPECT_TRUE(pkgtool::gzip_decompress(gz, back, nullptr));
  EXPECT_EQ(back, data);
  gz[gz.size() - 6] ^= 1;  // trailer CRC
  EXPECT_FALSE(pkgtool::gzip_decompress(gz, back, nullptr));

  // The item codecs' known answers (the codec modules' tests hold the full tables of them).
  const bytes plain = {0x34, 0x12, 0x01, 0x80, 0x00, 0x00, 0x77};
  bytes rot = plain;
  pkgtool::rot_encode(rot.data(), rot.size(), 4);
  EXPECT_EQ(rot, (bytes{0x41, 0x23, 0x18, 0x00, 0x00, 0x00, 0x77}));
  const bytes text = {0x54, 0x61, 0x72, 0x6E, 0x77, 0x69, 0x63, 0x6B};  // "Tarnwick"
  bytes sub = text;
  pkgtool::sub_encode(sub.data(), sub.size(), 0xF);
  EXPECT_EQ(sub, (bytes{0x7C, 0x7D, 0xC2, 0x1A, 0x91, 0x01, 0x9B, 0x9C}));
  pkgtool::sub_decode(sub.data(), sub.size(), 0xF);
  EXPECT_EQ(sub, text);
}

class pkgtool_signing : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(pkgtool::generate_key_pair(private_pem_, public_der_, &error)) << error;
  }
  static std::string private_pem_;
  static bytes public_der_;

  bytes signed_package(bytes prevoke_data = {}) {
    pkgtool::package_spec spec;
    spec.items = {item("dorvat", random_bytes(1000, 1)), item("prevoke_item", prevoke_data, 3)};
    std::string error;
    EXPECT_TRUE(pkgtool::embed_public_key(spec, public_der_, &error)) << error;
    bytes package;
    EXPECT_TRUE(pkgtool::build_package(spec, package, &error)) << error;
    EXPECT_TRUE(pkgtool::sign_package(package, private_pem_, &error)) << error;
    return package;
  }
};

std::string pkgtool_signing::private_pem_;
bytes pkgtool_signing::public_der_;

uint16_t u16(const bytes &data, size_t at) { return uint16_t(data[at] | (data[at + 1] << 8)); }

TEST_F(pkgtool_signing, the_key_sits_in_prevoke_item_where_the_engine_reads_it) {
  ASSERT_EQ(public_der_.size(), 294u);
  bytes original = random_bytes(700, 8);
  bytes package = signed_package(original);
  pkgtool::package_info info;
  ASSERT_TRUE(pkgtool::read_package(package, info, nullptr));
  ASSERT_EQ(info.items[1].name, "prevoke_item");
  bytes prevoke;
  ASSERT_TRUE(pkgtool::extract_item(package, info, 1, prevoke, nullptr));
  EXPECT_EQ(u16(prevoke, 76), 2);  // 700 bytes of data: the key starts at sector 2
  EXPECT_EQ(u16(prevoke, 80), 294);
  EXPECT_EQ(u16(prevoke, 64), 2);
  EXPECT_EQ(u16(prevoke, 68), 294);
  ASSERT_EQ(prevoke.size(), 1024u + 294u);
  EXPECT_TRUE(std::equal(public_der_.begin(), public_der_.end(), prevoke.begin() + 1024));
  // The item's own bytes stay, apart from the four key fields.
  for (size_t i = 0; i < original.size(); ++i)
    if (!(i >= 64 && i < 70) && !(i >= 76 && i < 82)) {
      ASSERT_EQ(prevoke[i], original[i]) << i;
    }
  // An empty prevoke item gets the key at sector 1.
  bytes small = signed_package();
  ASSERT_TRUE(pkgtool::read_package(small, info, nullptr));
  ASSERT_TRUE(pkgtool::extract_item(small, info, 1, prevoke, nullptr));
  EXPECT_EQ(u16(prevoke, 76), 1);
  EXPECT_EQ(prevoke.size(), 512u + 294u);
}

TEST_F(pkgtool_signing, the_signature_is_pss_sha256_over_all_but_its_own_256_bytes) {
  bytes package = signed_package();
  std::string error;
  EXPECT_TRUE(pkgtool::verify_package(package, &error)) << error;

  // Checked independently with Mbed TLS's generic verifier and explicit PSS options.
  uint8_t digest[32];
  ASSERT_EQ(mbedtls_sha256_ret(package.data(), package.size() - 256, digest, 0), 0);
  mbedtls_pk_context pk;
  mbedtls_pk_init(&pk);
  ASSERT_EQ(mbedtls_pk_parse_public_key(&pk, public_der_.data(), public_der_.size()), 0);
  mbedtls_pk_rsassa_pss_options options{MBEDTLS_MD_SHA256, MBEDTLS_RSA_SALT_LEN_ANY};
  EXPECT_EQ(mbedtls_pk_verify_ext(MBEDTLS_PK_RSASSA_PSS, &options, &pk, MBEDTLS_MD_SHA256, digest, 32,
                                  package.data() + package.size() - 256, 256),
            0);
  mbedtls_pk_free(&pk);

  // Any change, a byte more or a byte less fails the check.
  bytes altered = package;
  altered[200] ^= 0x01;
  EXPECT_FALSE(pkgtool::verify_package(altered, nullptr));
  altered = package;
  altered.push_back(0);
  EXPECT_FALSE(pkgtool::verify_package(altered, nullptr));
  altered = package;
  altered[altered.size() - 1] ^= 0x80;
  EXPECT_FALSE(pkgtool::verify_package(altered, nullptr));
  // Another key's signature does not verify against the embedded key.
  std::string other_pem;
  bytes other_der;
  ASSERT_TRUE(pkgtool::generate_key_pair(other_pem, other_der, nullptr));
  bytes unsigned_part(package.begin(), package.end() - 256);
  ASSERT_TRUE(pkgtool::sign_package(unsigned_part, other_pem, nullptr));
  EXPECT_FALSE(pkgtool::verify_package(unsigned_part, &error));
}

TEST_F(pkgtool_signing, keys_that_are_not_rsa_2048_der_are_refused) {
  pkgtool::package_spec spec;
  bytes short_key(public_der_.begin(), public_der_.end() - 1);
  EXPECT_FALSE(pkgtool::embed_public_key(spec, short_key, nullptr));
  bytes bad_prefix = public_der_;
  bad_prefix[5] ^= 1;
  EXPECT_FALSE(pkgtool::embed_public_key(spec, bad_prefix, nullptr));
  bytes derived;
  ASSERT_TRUE(pkgtool::public_key_of(private_pem_, derived, nullptr));
  EXPECT_EQ(derived, public_der_);
  bytes package;
  ASSERT_TRUE(pkgtool::build_package(spec, package, nullptr));
  EXPECT_FALSE(pkgtool::sign_package(package, "not a key", nullptr));
}

}  // namespace
