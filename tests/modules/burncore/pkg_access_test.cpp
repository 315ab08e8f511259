// Package access of the engine: items taken out into files of exactly their real length, the
// storage-type tables, and the public key and signature check of secure packages.
#include "engine_package_fixture.h"
#include "pkg_access.h"
#include "pkg_signature.h"
#include "storage_types.h"

#include <random_bytes.h>

#include <fstream>

namespace {

using pkgtool::bytes;

// A failed read is recorded but does not stop the test; the caller then compares whatever bytes
// were read.
bytes read_all(const std::string &path) {
  bytes out;
  EXPECT_TRUE(pkgtool::read_file(path, out)) << path;
  return out;
}

// Fixture that reaches the engine through the same module interfaces a stage uses. Each handle
// from open() must go back through close(), and a test that rewrites the package file opens it
// again to see the new bytes.
class package_access : public engine_package_fixture {
 protected:
  // Opens package_path; the test fails when it cannot.
  pkg_handle *open() {
    // A missing file opens with result 0 and a null handle, so the result alone does not prove
    // that a package is open; both are checked.
    pkg_handle *handle = nullptr;
    EXPECT_EQ(pkg_file_open(pkgread(), strpool(), package_path.c_str(), &handle), 0);
    EXPECT_NE(handle, nullptr);
    return handle;
  }
  void close(pkg_handle *handle) { EXPECT_EQ(pkg_file_close(pkgread(), handle), 0); }
  const pkgread_if *pkgread() { return module<pkgread_if>(PKGREAD_GUID); }
  const strpool_if *strpool() { return module<strpool_if>(STRPOOL_GUID); }
  const rotcodec_if *rotcodec() { return module<rotcodec_if>(ROTCODEC_GUID); }

  // The key comes from the open handle, while the signed bytes are read from the path. Here both
  // name the same file, and it is opened anew so that a package changed on disk is judged as it
  // now stands.
  int verify() {
    pkg_handle *handle = open();
    int ret = rsa_verify_pkg(package_path.c_str(), pkgread(), rotcodec(), handle);
    close(handle);
    return ret;
  }
};

// An item's real length and the codec count it is built with.
struct item_length_case {
  size_t length;
  uint32_t param;
};

// googletest calls this to name the parameter in its failure messages.
void PrintTo(const item_length_case &c, std::ostream *out) { *out << "length " << c.length << " param " << c.param; }

class item_lengths : public package_access, public ::testing::WithParamInterface<item_length_case> {};

TEST_P(item_lengths, an_item_is_written_with_exactly_its_real_length_and_bytes) {
  const bytes data = test_support::random_bytes(GetParam().length, 7);
  // A second item follows the payload, so reading too far would pick up foreign bytes instead of
  // meeting the end of the file.
  write_package({pkgtool::data_item("payload", data, GetParam().param), pkgtool::data_item("after", bytes(40, 0x5A))});
  pkg_handle *handle = open();
  const std::string out = work_file("payload");
  ASSERT_EQ(save_pkg_item_to_file(pkgread(), rotcodec(), handle, PKG_ITEM_SELECTOR, "payload", out.c_str()), 0);
  close(handle);
  // The length is checked apart from the content, because stored items are padded: 100 bytes
  // occupy 112, and the padding must not reach the file.
  EXPECT_EQ(get_file_length(out.c_str()), GetParam().length);
  EXPECT_EQ(read_all(out), data);
}

// 100 real bytes stored as 112; 16380 in one last piece of 16384; 16384 and 32768 as whole pieces
// and a last piece; lengths around the piece size and several pieces.
INSTANTIATE_TEST_SUITE_P(piece_boundaries, item_lengths,
                         ::testing::Values(item_length_case{0, 5}, item_length_case{1, 3}, item_length_case{100, 5},
                                           item_length_case{16380, 9}, item_length_case{16384, 1},
                                           item_length_case{16385, 15}, item_length_case{32768, 5},
                                           item_length_case{32769, 2}, item_length_case{50000, 0}),
                         [](const auto &info) { return "length_" + std::to_string(info.param.length); });

// The item is looked for before the output is created, or the output is removed again; either way
// a caller finds no empty file left behind.
TEST_F(package_access, a_missing_item_fails_and_creates_no_file) {
  write_package({pkgtool::data_item("present", bytes(10, 1))});
  pkg_handle *handle = open();
  const std::string out = work_file("absent");
  EXPECT_NE(save_pkg_item_to_file(pkgread(), rotcodec(), handle, PKG_ITEM_SELECTOR, "absent", out.c_str()), 0);
  close(handle);
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(package_access, an_item_whose_real_length_exceeds_its_stored_bytes_fails) {
  write_package({pkgtool::data_item("payload", bytes(100, 3))});
  bytes package = read_all(package_path);
  pkgtool::package_info info;
  ASSERT_TRUE(pkgtool::read_package(package, info, nullptr));
  // The item record lies in the item table; its file length is at byte 48 of the record.
  const auto *header = reinterpret_cast<const pkg_header *>(package.data());
  // The package has a single item, so its record is the first in the table and no index has to be
  // added.
  size_t file_len_at = header->item_table_offset + offsetof(pkg_item, file_len);
  // 100 bytes are stored as 112, so 113 is the smallest length that the stored bytes cannot
  // supply.
  uint64_t too_long = 113;
  memcpy(package.data() + file_len_at, &too_long, sizeof too_long);
  ASSERT_TRUE(pkgtool::write_file(package_path, package));
  pkg_handle *handle = open();
  EXPECT_NE(
      save_pkg_item_to_file(pkgread(), rotcodec(), handle, PKG_ITEM_SELECTOR, "payload", work_file("payload").c_str()),
      0);
  close(handle);
}

// Codec words beside the plain counts 0 to 15: the rotation takes the word's low byte (counts up
// to 16, 16 leaving words as they are), the bits above it name other codings. The item's hash is
// the word sum of its stored bytes whatever the word, so every word is taken out and checked.
struct codec_word_case {
  const char *name;
  uint32_t param;  // the count the package is built with
  uint32_t codec;  // the word the item then carries, its bytes coded again under it
};

void PrintTo(const codec_word_case &c, std::ostream *out) { *out << c.name; }

class codec_words : public package_access, public ::testing::WithParamInterface<codec_word_case> {};

// Builds the item with a plain count, codes it again under the word being tested, and expects the
// original bytes back. Then one stored byte is changed and the same extraction must fail.
TEST_P(codec_words, the_item_is_taken_out_decoded_and_a_changed_stored_byte_is_refused) {
  const bytes data = test_support::random_bytes(20000, 11);  // a whole piece and a last one
  write_package({pkgtool::data_item("payload", data, GetParam().param)});
  bytes package = read_all(package_path);
  std::string error;
  // The package in memory is changed in place and has to be written back before the engine can see
  // it.
  ASSERT_TRUE(pkgtool::recode_item(package, "payload", GetParam().codec, &error)) << error;
  ASSERT_TRUE(pkgtool::write_file(package_path, package));
  pkg_handle *handle = open();
  const std::string out = work_file("payload");
  EXPECT_EQ(save_pkg_item_to_file(pkgread(), rotcodec(), handle, PKG_ITEM_SELECTOR, "payload", out.c_str()), 0);
  close(handle);
  EXPECT_EQ(read_all(out), data);

  pkgtool::package_info info;
  ASSERT_TRUE(pkgtool::read_package(package, info, &error)) << error;
  ASSERT_EQ(info.items[0].codec, GetParam().codec);
  package[info.data_base + info.items[0].data_offset + 16400] ^= 0x01;  // in the last piece
  // Offset 16400 is 16 bytes into the second piece, so the damage lies behind a whole piece of
  // 16384 bytes that is still intact.
  ASSERT_TRUE(pkgtool::write_file(package_path, package));
  handle = open();
  EXPECT_NE(save_pkg_item_to_file(pkgread(), rotcodec(), handle, PKG_ITEM_SELECTOR, "payload", out.c_str()), 0);
  close(handle);
  // The first extraction left a file at this path, so its absence shows that the failed one also
  // clears an earlier result.
  EXPECT_FALSE(std::filesystem::exists(out)) << "a damaged item leaves no file";
}

// For example, 0x20F is count 15 with bit 9 set, and 0x300 is count 0 with bits 8 and 9 set. In
// 0x105 the low byte equals the count the package was built with, so only the higher bit differs.
INSTANTIATE_TEST_SUITE_P(
    whole_words, codec_words,
    ::testing::Values(codec_word_case{"count_16", 0, 0x10}, codec_word_case{"bit_8_count_3", 3, 0x103},
                      codec_word_case{"bit_8_same_count", 5, 0x105}, codec_word_case{"bit_8_count_16", 0, 0x110},
                      codec_word_case{"bit_9_count_15", 15, 0x20F}, codec_word_case{"bits_8_and_9_count_0", 0, 0x300}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(package_access, the_package_version_is_read_after_the_package_is_checked) {
  write_package({pkgtool::data_item("a", bytes(16, 1))});
  pkg_handle *handle = open();
  uint32_t version = 0;
  EXPECT_EQ(get_pkg_ver(pkgread(), handle, &version), 0);
  // Only the codec bits are compared; other bits of the version may be set.
  EXPECT_EQ(version & pkgtool::version_rotcodec, pkgtool::version_rotcodec);
  EXPECT_EQ(pkg_file_isvalid(pkgread(), handle), 0);
  close(handle);
}

TEST_F(package_access, a_missing_package_opens_as_a_null_handle_without_failing) {
  // The handle starts out non-null, so the test shows that opening a missing file really clears
  // it. Callers must therefore test the handle as well as the result.
  pkg_handle *handle = reinterpret_cast<pkg_handle *>(1);
  EXPECT_EQ(pkg_file_open(pkgread(), strpool(), work_file("none.pkg").c_str(), &handle), 0);
  EXPECT_EQ(handle, nullptr);
  // A missing file alone would return 0, so this failure is due to the null interface.
  EXPECT_NE(pkg_file_open(nullptr, strpool(), package_path.c_str(), &handle), 0);
}

// The three lookups must agree on which types exist. Types can share items: 8 uses the boot and
// format items of 3 and 4 but has a driver item of its own.
TEST(storage_items, every_storage_type_names_its_items_and_others_have_none) {
  struct row {
    uint32_t type;
    const char *imbr, *fmt, *drv;
  };
  const row rows[] = {
      {1, "imbr_spi_nand", "spi_fmt_item", "pod_spi_item"}, {2, "imbr_mmc", "nand_fmt_item", "pod_nand_item"},
      {3, "imbr_mmc", "mmc_fmt_item", "pod_mmc_item"},      {4, "imbr_mmc", "mmc_fmt_item", "pod_mmc_item"},
      {6, "imbr_spi_nor", "spi_fmt_item", "pod_spi_item"},  {7, "imbr_spi_nand", "spi_fmt_item", "pod_spi_item"},
      {8, "imbr_mmc", "mmc_fmt_item", "pod_efuse_item"}};
  for (const row &r : rows) {
    char imbr[32], fmt[32], drv[32];
    ASSERT_EQ(get_imbr_item_name(r.type, imbr), 0) << r.type;
    ASSERT_EQ(get_fmt_item_name(r.type, fmt), 0) << r.type;
    ASSERT_EQ(get_drv_item_name(r.type, drv), 0) << r.type;
    EXPECT_STREQ(imbr, r.imbr);
    EXPECT_STREQ(fmt, r.fmt);
    EXPECT_STREQ(drv, r.drv);
  }
  char out[32];
  // 0 and 9 lie just outside the known range and 5 is a gap within it, so a plain range check
  // would not be enough.
  for (uint32_t type : {0u, 5u, 9u, 0xFFu}) {
    EXPECT_NE(get_imbr_item_name(type, out), 0) << type;
    EXPECT_NE(get_fmt_item_name(type, out), 0) << type;
    EXPECT_NE(get_drv_item_name(type, out), 0) << type;
  }
}

TEST(storage_items, partition_defaults_exist_for_six_types) {
  const mbr_para_t *row = nullptr;
  ASSERT_EQ(get_mbr_item(7, &row), 0);
  // The first word of a row repeats its storage type, which the loop below uses to show that each
  // lookup returns its own row.
  EXPECT_EQ((std::vector<uint32_t>(row->word, row->word + 10)),
            (std::vector<uint32_t>{7, 0, 32, 0, 2048, 4, 32, 0, 2048, 2}));
  ASSERT_EQ(get_mbr_item(1, &row), 0);
  EXPECT_EQ(row->word[3], 1638400u);
  for (uint32_t type : {2u, 3u, 4u, 6u}) {
    ASSERT_EQ(get_mbr_item(type, &row), 0) << type;
    EXPECT_EQ(row->word[0], type);
  }
  // Type 8 has item names but no partition defaults, so success in one table does not promise a
  // row in the other.
  for (uint32_t type : {0u, 5u, 8u}) EXPECT_NE(get_mbr_item(type, &row), 0) << type;
}

TEST_F(package_access, the_partition_table_of_a_storage_type_is_extracted_and_dram_has_none) {
  pkgtool::imbr_table table;
  table.parts = {{"boot", 2, 0, 2048}};
  // The second table is empty, so taking the wrong item would give different file content.
  write_package({pkgtool::imbr_item("imbr_spi_nand", table), pkgtool::imbr_item("imbr_mmc", {})});
  const std::string out = work_file("imbr");
  // Types 1 and 7 share the item name imbr_spi_nand, and the package holds that item. Type 1 still
  // succeeds without output, so a caller cannot take result 0 as proof that the file exists.
  EXPECT_EQ(save_imbr_by_storage_type(&para, &center, package_path.c_str(), out.c_str(), 1), 0);
  EXPECT_FALSE(std::filesystem::exists(out)) << "type 1 writes nothing";
  EXPECT_EQ(save_imbr_by_storage_type(&para, &center, package_path.c_str(), out.c_str(), 7), 0);
  EXPECT_EQ(read_all(out), pkgtool::imbr_file(table));
  EXPECT_NE(save_imbr_by_storage_type(&para, &center, package_path.c_str(), out.c_str(), 6), 0)
      << "no imbr_spi_nor in the package";
  // Type 5 has no item name at all, whereas type 6 above has one that the package lacks; both are
  // failures.
  EXPECT_NE(save_imbr_by_storage_type(&para, &center, package_path.c_str(), out.c_str(), 5), 0);
}

// ---- public key and signature ----

TEST_F(package_access, a_self_signed_package_verifies) {
  write_package({pkgtool::data_item("tailgon_item", test_support::random_bytes(70000, 3))}, true);
  EXPECT_EQ(verify(), 0);
}

// The signature fills the last 256 bytes, so size minus 257 is the last signed byte and size minus
// 1 the last byte of the signature itself.
TEST_F(package_access, a_changed_byte_anywhere_fails_the_check) {
  write_package({pkgtool::data_item("tailgon_item", test_support::random_bytes(300000, 4))}, true);
  const bytes signed_package = read_all(package_path);
  // In the header, in the second digest piece, in the last byte before the signature, in the signature.
  for (size_t at : {size_t{20}, size_t{140000}, signed_package.size() - 257, signed_package.size() - 1}) {
    // Each round starts from the intact package, so exactly one byte differs at a time.
    bytes changed = signed_package;
    changed[at] ^= 0x01;
    ASSERT_TRUE(pkgtool::write_file(package_path, changed));
    EXPECT_NE(verify(), 0) << "byte " << at;
  }
}

// The signature is taken from the end of the file. One extra byte shifts that window, so the 256
// bytes read there are no longer the signature and its first byte counts as signed data.
TEST_F(package_access, one_byte_more_after_the_signature_fails_the_check) {
  write_package({pkgtool::data_item("tailgon_item", bytes(1000, 9))}, true);
  bytes package = read_all(package_path);
  package.push_back(0);
  ASSERT_TRUE(pkgtool::write_file(package_path, package));
  EXPECT_NE(verify(), 0);
}

// The package is built by hand so that it carries the public key but no signature. The failure
// therefore comes from the signature and not from a missing key.
TEST_F(package_access, an_unsigned_package_fails_the_check) {
  pkgtool::package_spec spec;
  spec.items = {pkgtool::data_item("tailgon_item", bytes(1000, 9))};
  std::string error;
  ASSERT_TRUE(pkgtool::embed_public_key(spec, public_key(), &error)) << error;
  bytes package;
  ASSERT_TRUE(pkgtool::build_package(spec, package, &error)) << error;
  ASSERT_TRUE(pkgtool::write_file(package_path, package));
  EXPECT_NE(verify(), 0);
}

// The handle stays on a good signed package, which supplies the key, while the path names the
// small file being checked.
TEST_F(package_access, a_file_shorter_than_a_signature_fails_and_one_of_exactly_256_bytes_signs_nothing) {
  write_package({pkgtool::data_item("tailgon_item", bytes(64, 1))}, true);
  pkg_handle *handle = open();
  const std::string small = work_file("small.pkg");
  // 255 bytes is one less than a signature, the longest file that must be refused for its length.
  ASSERT_TRUE(pkgtool::write_file(small, bytes(255, 0)));
  EXPECT_NE(rsa_verify_pkg(small.c_str(), pkgread(), rotcodec(), handle), 0);
  ASSERT_TRUE(pkgtool::write_file(small, bytes()));
  EXPECT_NE(rsa_verify_pkg(small.c_str(), pkgread(), rotcodec(), handle), 0);
  // A signature over the empty input is the whole file.
  bytes only_signature;
  std::string error;
  // Signing appends to the buffer, so an empty one ends up holding the signature alone, 256 bytes.
  ASSERT_TRUE(pkgtool::sign_package(only_signature, private_key(), &error)) << error;
  ASSERT_EQ(only_signature.size(), 256u);
  ASSERT_TRUE(pkgtool::write_file(small, only_signature));
  EXPECT_EQ(rsa_verify_pkg(small.c_str(), pkgread(), rotcodec(), handle), 0);
  close(handle);
}

// The selector arguments 0 and 1 both lead to the same key in this package.
TEST_F(package_access, the_key_is_taken_by_the_selector_fields_of_prevoke_item) {
  write_package({pkgtool::data_item("x", bytes(16, 1))}, true);
  pkg_handle *handle = open();
  uint8_t key[PKG_PUBKEY_LEN] = {};
  int key_len = 0;
  ASSERT_EQ(get_pubkey_str(pkgread(), rotcodec(), handle, 0, key, &key_len), 0);
  EXPECT_EQ(key_len, PKG_PUBKEY_LEN);
  EXPECT_EQ(bytes(key, key + sizeof key), public_key());
  // The buffer is cleared so that the key from the first call cannot make the second one pass.
  memset(key, 0, sizeof key);
  // The length pointer is optional; null is accepted and the key is still delivered.
  EXPECT_EQ(get_pubkey_str(pkgread(), rotcodec(), handle, 1, key, nullptr), 0);
  EXPECT_EQ(bytes(key, key + sizeof key), public_key());
  close(handle);
}

// Where the key item says its key lies: the sector counts units of 512 bytes from the start of the
// item, the length is the one it states, and item_size is how many bytes the item really has.
struct key_case {
  const char *name;
  uint16_t sector;
  uint16_t length;
  size_t item_size;
  bool valid;
};

void PrintTo(const key_case &c, std::ostream *out) { *out << c.name; }

class key_places : public package_access, public ::testing::WithParamInterface<key_case> {};

// The key item is made by hand and the package signed without putting the key in again.
TEST_P(key_places, the_key_must_be_294_bytes_inside_the_item) {
  const key_case &c = GetParam();
  pkgtool::package_spec spec;
  // The key bytes are right in every case; only the place, the stated length and the item size
  // vary.
  spec.items = {pkgtool::prevoke_key_item(public_key(), c.sector, c.length, c.item_size)};
  bytes package;
  std::string error;
  ASSERT_TRUE(pkgtool::build_package(spec, package, &error)) << error;
  ASSERT_TRUE(pkgtool::sign_package(package, private_key(), &error)) << error;
  ASSERT_TRUE(pkgtool::write_file(package_path, package));
  pkg_handle *handle = open();
  uint8_t key[PKG_PUBKEY_LEN];
  EXPECT_EQ(get_pubkey_str(pkgread(), rotcodec(), handle, 0, key, nullptr) == 0, c.valid);
  // The package is signed with the matching private key, so verification can fail only because the
  // key is not accepted. Both calls must therefore give the same verdict.
  EXPECT_EQ(rsa_verify_pkg(package_path.c_str(), pkgread(), rotcodec(), handle) == 0, c.valid);
  close(handle);
}

// Sector 1 needs 512 + 294 = 806 bytes: an item of 806 just fits and one of 805 is a byte short.
// Sector 3 ends at 1536 + 294 = 1830, well within 4096, and sector 200 starts at 102400, far past
// the end.
INSTANTIATE_TEST_SUITE_P(key_checks, key_places,
                         ::testing::Values(key_case{"at_sector_one", 1, 294, 512 + 294, true},
                                           key_case{"at_sector_three_with_bytes_after", 3, 294, 4096, true},
                                           key_case{"length_270", 1, 270, 512 + 294, false},
                                           key_case{"one_byte_past_the_item_end", 1, 294, 512 + 293, false},
                                           key_case{"sector_past_the_item_end", 200, 294, 512 + 294, false},
                                           key_case{"sector_zero_over_the_index_fields", 0, 294, 512 + 294, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// Unlike verify(), this call gets no handle or interfaces: it finds the package through the path
// in the parameter block and the modules through center.
TEST_F(package_access, the_blocks_package_is_checked_through_the_stage_modules) {
  write_package({pkgtool::data_item("tailgon_item", bytes(5000, 6))}, true);
  EXPECT_EQ(check_pkg_signature(&para, &center), 0);
  bytes package = read_all(package_path);
  package[200] ^= 0x40;
  ASSERT_TRUE(pkgtool::write_file(package_path, package));
  EXPECT_NE(check_pkg_signature(&para, &center), 0);
  // Opening a missing package gives a null handle and no error, so the check has to turn that case
  // into a failure itself.
  strcpy(para.PKGPath, work_file("missing.pkg").c_str());
  EXPECT_NE(check_pkg_signature(&para, &center), 0);
}

// Written without the signing argument, the package has no prevoke_item, so there is no key to
// check against.
TEST_F(package_access, a_package_without_prevoke_item_fails_before_hashing) {
  write_package({pkgtool::data_item("tailgon_item", bytes(100, 1))});
  EXPECT_NE(verify(), 0);
}

}  // namespace
