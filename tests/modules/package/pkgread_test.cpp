// The package reader, through its table, on packages made by the package tool: round trips with
// both codecs, the reader's edge cases, and packages that are cut, oversized or inconsistent.
#include <pkgread_if.h>
#include <rotcodec_if.h>
#include <strpool_if.h>
#include <subcodec_if.h>

#include <compat/compat.h>

#include "module_table.h"
#include "package_files.h"
#include "random_bytes.h"

#include <cstring>
#include <functional>

namespace {

using package_test::item;
using package_test::module_table;
using pkgtool::bytes;
using test_support::random_bytes;

struct pkgread_test : testing::Test {
  module_table<strpool_if> strpool{"strpool.dll", STRPOOL_GUID};
  module_table<pkgread_if> pkgread{"pkgread.dll", PKGREAD_GUID};
  module_table<rotcodec_if> rot{"rotcodec.dll", ROTCODEC_GUID};
  module_table<subcodec_if> sub{"subcodec.dll", SUBCODEC_GUID};
  void SetUp() override { ASSERT_TRUE(strpool.table && pkgread.table && rot.table && sub.table); }

  pkg_handle *open(const std::string &path) { return pkgread->unpack_init(path.c_str(), strpool.table); }
  pkg_handle *open_bytes(const bytes &package) {
    std::string path = package_test::test_file("raw.pkg");
    EXPECT_TRUE(pkgtool::write_file(path, package));
    return open(path);
  }

  // Reads an item's stored bytes in pieces of `piece` bytes, decodes them with the codec the
  // version flags choose and cuts the result at the real length: what every reader does.
  bytes read_item(pkg_handle *package, pkg_section *section, uint32_t piece) {
    uint32_t version = 0, codec = 0, low = 0, high = 0;
    EXPECT_EQ(pkgread->unpack_get_ver(package, &version), 0);
    EXPECT_EQ(pkgread->unpack_get_item_codec(package, section, &codec), 0);
    EXPECT_EQ(pkgread->unpack_get_item_len(package, section, &low, &high), 0);
    uint64_t stored = (uint64_t(high) << 32) | low;
    EXPECT_EQ(pkgread->unpack_get_item_filelen(package, section, &low, &high), 0);
    uint64_t file_len = (uint64_t(high) << 32) | low;
    bytes out;
    for (uint64_t at = 0; at < stored; at += piece) {
      uint32_t n = uint32_t(std::min<uint64_t>(piece, stored - at));
      bytes buffer(n);
      EXPECT_EQ(pkgread->unpack_get_section_data(package, section, buffer.data(), n, uint32_t(at), uint32_t(at >> 32)),
                0);
      if (version & PKG_VERSION_ROTCODEC)
        rot->decode_buffer(buffer.data(), n, codec);
      else
        sub->decode_buffer(buffer.data(), n, codec);
      out.insert(out.end(), buffer.begin(), buffer.end());
    }
    EXPECT_LE(file_len, out.size());
    out.resize(std::min<uint64_t>(file_len, out.size()));
    return out;
  }
};

TEST_F(pkgread_test, items_come_back_byte_for_byte_with_both_codecs) {
  const size_t lengths[] = {0, 1, 15, 16, 17, 4095, 4096, 4097, 16383, 16384, 16385, 40000};
  for (pkgtool::codec_kind kind : {pkgtool::codec_kind::rotation, pkgtool::codec_kind::substitution}) {
    pkgtool::package_spec spec;
    spec.codec = kind;
    spec.header_text = "round trip";
    spec.package_name = "firmware_v1";
    for (size_t i = 0; i < std::size(lengths); ++i) {
      spec.items.push_back(
          item("item" + std::to_string(i), random_bytes(lengths[i], uint32_t(i + 1)), uint32_t(i % 16)));
      spec.items.back().table_name = "file_" + std::to_string(i) + ".bin";
    }
    pkg_handle *package = open(package_test::write_package(spec));
    ASSERT_NE(package, nullptr);
    ASSERT_EQ(pkgread->unpack_isvalid(package), 0);
    uint32_t count = 0;
    EXPECT_EQ(pkgread->unpack_get_item_cnt(package, &count), 0);
    EXPECT_EQ(count, std::size(lengths));
    for (size_t i = 0; i < std::size(lengths); ++i) {
      SCOPED_TRACE("item " + std::to_string(i) + (kind == pkgtool::codec_kind::rotation ? " rot" : " sub"));
      pkg_section *section = pkgread->unpack_get_item_byname(package, 1, spec.items[i].name.c_str());
      ASSERT_NE(section, nullptr);
      uint32_t codec = 0, low = 0, high = 0, hash = 0;
      pkgread->unpack_get_item_codec(package, section, &codec);
      EXPECT_EQ(codec, i % 16);
      pkgread->unpack_get_item_len(package, section, &low, &high);
      EXPECT_EQ(low, (lengths[i] + 15) / 16 * 16);
      EXPECT_EQ(high, 0u);
      char name[PKG_NAME_TEXT_MAX];
      EXPECT_EQ(pkgread->unpack_get_item_name(package, section, name), 0);
      EXPECT_EQ(name, *spec.items[i].table_name);
      for (uint32_t piece : {0x4000u, 0x10u, 0x1230u})
        EXPECT_EQ(read_item(package, section, piece), spec.items[i].data);
      // The hash is the word sum of the stored bytes.
      bytes stored(low);
      if (low) pkgread->unpack_get_section_data(package, section, stored.data(), low, 0, 0);
      pkgread->unpack_get_item_hash(package, section, &hash);
      EXPECT_EQ(hash, pkgtool::word_sum(stored.data(), stored.size()));
    }
    EXPECT_EQ(pkgread->unpack_uninit(package), 0);
  }
}

TEST_F(pkgread_test, header_values_are_handed_out_as_stored) {
  pkgtool::package_spec spec;
  spec.version = 0x1234500;
  spec.attr_a = 0xBEEF;
  spec.attr_b = 0x0102;
  spec.header_text = "H0123456789abcdefghijklmnopqrstuvw";  // 35 characters
  spec.package_name = "pkgname";
  spec.items.push_back(item("a", {1, 2, 3}));
  pkg_handle *package = open(package_test::write_package(spec));
  ASSERT_NE(package, nullptr);
  uint32_t value = 7;
  EXPECT_EQ(pkgread->unpack_get_ver(package, &value), 0);
  EXPECT_EQ(value, 0x1234510u);
  for (auto get : {pkgread->unpack_get_attr1, pkgread->unpack_get_attr2, pkgread->unpack_get_attr3}) {
    value = 0;
    EXPECT_EQ(get(package, &value), 0);
    EXPECT_EQ(value, 0x0102u);
  }
  EXPECT_EQ(pkgread->unpack_get_attr0(package, &value), 0);
  EXPECT_EQ(value, 0xBEEFu);
  value = 9;
  EXPECT_EQ(pkgread->unpack_get_reserved(package, &value), 0);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(pkgread->unpack_get_align(package, &value), 0);
  EXPECT_EQ(value, 16u);
  EXPECT_EQ(pkgread->unpack_dummy(package), 0);
  char text[PKG_NAME_TEXT_MAX];
  EXPECT_EQ(pkgread->unpack_get_hdr_string(package, text), 0);
  EXPECT_EQ(std::string(text), spec.header_text);
  EXPECT_EQ(pkgread->unpack_get_pkg_name(package, text), 0);
  EXPECT_STREQ(text, "pkgname");
  pkgread->unpack_uninit(package);
}

TEST_F(pkgread_test, lookup_is_exact_and_the_item_handle_is_shared) {
  pkgtool::package_spec spec;
  spec.items = {item("dorvat", {1}), item("boot", {2, 2}), item("Dorvat2", {3, 3, 3})};
  pkg_handle *package = open(package_test::write_package(spec));
  ASSERT_NE(package, nullptr);
  EXPECT_EQ(pkgread->unpack_get_item_byname(package, 1, "DORVAT"), nullptr);
  EXPECT_EQ(pkgread->unpack_get_item_byname(package, 1, "dorva"), nullptr);
  EXPECT_EQ(pkgread->unpack_get_item_byname(package, 1, "nothing"), nullptr);
  pkg_section *first = pkgread->unpack_get_item_byname(package, 0, "boot");
  pkg_section *second = pkgread->unpack_get_item_byindex(package, 2);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  uint32_t low = 0, high = 0;
  pkgread->unpack_get_item_filelen(package, first, &low, &high);
  EXPECT_EQ(low, 3u);
  EXPECT_EQ(pkgread->unpack_get_item_byindex(package, 3), nullptr);
  pkgread->unpack_uninit(package);
}

TEST_F(pkgread_test, pieces_must_be_aligned_and_inside_the_stored_length) {
  pkgtool::package_spec spec;
  spec.items = {item("big", random_bytes(0x4010, 5))};
  pkg_handle *package = open(package_test::write_package(spec));
  ASSERT_NE(package, nullptr);
  pkg_section *section = pkgread->unpack_get_item_byindex(package, 0);
  bytes buffer(0x4000);
  struct row {
    uint32_t length, offset;
    bool ok;
  };
  const row rows[] = {{0x4000, 0, true}, {0x4000, 0x4000, false}, {0x10, 0x4000, true},
                      {0x10, 8, false},  {0x10, 0x4010, false},   {0x11, 0x4000, false}};
  for (const row &r : rows) {
    compat_debug_capture(1);
    int ret = pkgread->unpack_get_section_data(package, section, buffer.data(), r.length, r.offset, 0);
    std::string log = compat::debug_take();
    EXPECT_EQ(ret == 0, r.ok) << std::hex << r.offset << " " << r.length;
    if (!r.ok) {
      EXPECT_NE(log.find("Err:unpack_get_section_data"), std::string::npos) << log;
    }
  }
  compat_debug_capture(1);
  EXPECT_NE(pkgread->unpack_get_section_data(package, section, buffer.data(), 0x10, 0, 1), 0);
  EXPECT_NE(compat::debug_take().find("item_len=4010"), std::string::npos);
  pkgread->unpack_uninit(package);
}

// Patches a built package's header or first item record.
bytes patched(const bytes &package, const std::function<void(pkg_header &, pkg_item &)> &change) {
  bytes out = package;
  pkg_header header;
  std::memcpy(&header, out.data(), sizeof header);
  pkg_item record;
  std::memcpy(&record, out.data() + header.item_table_offset, sizeof record);
  uint64_t table = header.item_table_offset;
  change(header, record);
  std::memcpy(out.data(), &header, sizeof header);
  std::memcpy(out.data() + table, &record, sizeof record);
  return out;
}

bytes small_package() {
  pkgtool::package_spec spec;
  spec.items = {item("dorvat", random_bytes(100, 1)), item("boot", random_bytes(40, 2))};
  bytes package;
  std::string error;
  EXPECT_TRUE(pkgtool::build_package(spec, package, &error)) << error;
  return package;
}

TEST_F(pkgread_test, a_wrong_magic_or_string_count_fails_the_validity_check) {
  bytes good = small_package();
  struct row {
    const char *what;
    std::function<void(pkg_header &, pkg_item &)> change;
    const char *log;
  };
  const row rows[] = {
      {"fifth magic byte", [](pkg_header &h, pkg_item &) { h.magic[4] = 'X'; }, "magic error  PK X"},
      {"lower-case magic", [](pkg_header &h, pkg_item &) { h.magic[1] = 'p'; }, "magic error  pK "},
      {"count of 3 for 3 items",
       [](pkg_header &h, pkg_item &) {
         h.section_cnt = 3;
         h.str_cnt = 3;
       },
       "item_cnt=3 str_cnt=3 "},
      {"count plus two", [](pkg_header &h, pkg_item &) { h.str_cnt = 4; }, "item_cnt=2 str_cnt=4 "},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    bytes bad = patched(good, r.change);
    if (std::string(r.what) == "count of 3 for 3 items") bad.resize(bad.size() + 80, 0);
    pkg_handle *package = open_bytes(bad);
    ASSERT_NE(package, nullptr);
    compat_debug_capture(1);
    EXPECT_NE(pkgread->unpack_isvalid(package), 0);
    std::string log = compat::debug_take();
    EXPECT_NE(log.find(r.log), std::string::npos) << log;
    pkgread->unpack_uninit(package);
  }
}

TEST_F(pkgread_test, truncated_packages_are_refused_at_opening_or_checking) {
  bytes good = small_package();
  pkg_header header;
  std::memcpy(&header, good.data(), sizeof header);
  for (size_t size : {size_t(0), size_t(10), size_t(143), size_t(144), size_t(150),
                      size_t(header.item_table_offset + 79), size_t(header.data_base + 50), good.size() - 1}) {
    SCOPED_TRACE(size);
    compat_debug_capture(1);
    pkg_handle *package = open_bytes(bytes(good.begin(), good.begin() + size));
    if (package) {
      // Everything the reader's tables hold is inside; only item data are missing.
      EXPECT_GE(size, header.item_table_offset + 160);
      EXPECT_NE(pkgread->unpack_isvalid(package), 0);
      pkg_section *section = pkgread->unpack_get_item_byindex(package, 1);
      bytes buffer(48);
      EXPECT_NE(pkgread->unpack_get_section_data(package, section, buffer.data(), 48, 0, 0), 0);
      pkgread->unpack_uninit(package);
    }
    EXPECT_NE(compat::debug_take().find("Err"), std::string::npos);
  }
}

TEST_F(pkgread_test, offsets_and_lengths_outside_the_file_are_refused) {
  bytes good = small_package();
  using change_fn = std::function<void(pkg_header &, pkg_item &)>;
  struct row {
    const char *what;
    change_fn change;
    bool opens;
  };
  const row rows[] = {
      {"string table offset past the end", [](pkg_header &h, pkg_item &) { h.strtab_offset = 0xFFFFFFFFFFFFFFF0ull; },
       false},
      {"string table length past the end", [](pkg_header &h, pkg_item &) { h.strtab_len = 0xFFFFFFFFu; }, false},
      {"item table offset past the end", [](pkg_header &h, pkg_item &) { h.item_table_offset = 1ull << 40; }, false},
      {"huge item count",
       [](pkg_header &h, pkg_item &) {
         h.section_cnt = 0xFFFFFFFFu;
         h.str_cnt = 0;
       },
       false},
      {"item count past the table",
       [](pkg_header &h, pkg_item &) {
         h.section_cnt = 0x01000000u;
         h.str_cnt = 0x01000001u;
       },
       false},
      {"data base past the end", [](pkg_header &h, pkg_item &) { h.data_base = 0xFFFFFFFFFFFFFF00ull; }, true},
      {"data offset that wraps", [](pkg_header &, pkg_item &i) { i.data_offset = 0xFFFFFFFFFFFFFFF0ull; }, true},
      {"stored length past the end", [](pkg_header &, pkg_item &i) { i.item_len = 0x10000; }, true},
      {"stored length that wraps", [](pkg_header &, pkg_item &i) { i.item_len = 0xFFFFFFFFFFFFFFF0ull; }, true},
      {"item name outside the table", [](pkg_header &, pkg_item &i) { i.name_offset = 0x7FFFFFFF; }, true},
      {"package name outside the table", [](pkg_header &h, pkg_item &) { h.pkg_name_offset = h.strtab_len; }, true},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    compat_debug_capture(1);
    pkg_handle *package = open_bytes(patched(good, r.change));
    EXPECT_EQ(package != nullptr, r.opens);
    if (package) {
      EXPECT_NE(pkgread->unpack_isvalid(package), 0);
      // A caller that skips the check still gets refusals, never bytes from outside: here it
      // reads the last piece of the stored length the record claims.
      char text[PKG_NAME_TEXT_MAX];
      pkg_section *section = pkgread->unpack_get_item_byindex(package, 0);
      ASSERT_NE(section, nullptr);
      uint32_t low = 0, high = 0;
      pkgread->unpack_get_item_len(package, section, &low, &high);
      uint64_t last = ((((uint64_t(high) << 32) | low) - 16) & ~uint64_t(15));
      uint8_t buffer[16];
      int data = pkgread->unpack_get_section_data(package, section, buffer, 16, uint32_t(last), uint32_t(last >> 32));
      int name = pkgread->unpack_get_item_name(package, section, text);
      int pkg_name = pkgread->unpack_get_pkg_name(package, text);
      EXPECT_TRUE(data != 0 || name != 0 || pkg_name != 0);
      pkgread->unpack_uninit(package);
    }
    EXPECT_NE(compat::debug_take().find("Err"), std::string::npos);
  }
}

TEST_F(pkgread_test, texts_without_their_zero_stay_bounded) {
  bytes good = small_package();
  // A header text of 36 characters is handed out cut to 35 and its zero; an inline name of 24
  // characters never matches.
  bytes bad = patched(good, [](pkg_header &h, pkg_item &i) {
    std::memset(h.hdr_string, 'T', sizeof h.hdr_string);
    std::memset(i.name, 'N', sizeof i.name);
  });
  pkg_handle *package = open_bytes(bad);
  ASSERT_NE(package, nullptr);
  char text[PKG_NAME_TEXT_MAX];
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(pkgread->unpack_get_hdr_string(package, text), 0);
  EXPECT_EQ(std::string(text), std::string(35, 'T'));
  EXPECT_EQ(pkgread->unpack_get_item_byname(package, 1, std::string(24, 'N').c_str()), nullptr);
  EXPECT_EQ(pkgread->unpack_get_item_byname(package, 1, std::string(23, 'N').c_str()), nullptr);
  pkgread->unpack_uninit(package);

  // A string-table text that runs to the table's end without its zero, or that would not fit a
  // 260-byte buffer, makes the package invalid.
  {
    pkgtool::package_spec spec;
    spec.package_name = std::string(259, 'p');
    spec.items = {item("a", {1})};
    bytes package_bytes;
    ASSERT_TRUE(pkgtool::build_package(spec, package_bytes, nullptr));
    pkg_header header;
    std::memcpy(&header, package_bytes.data(), sizeof header);
    package_bytes[header.strtab_offset + 259] = 'p';  // the package name runs into the item's name
    package = open_bytes(package_bytes);
    ASSERT_NE(package, nullptr);
    compat_debug_capture(1);
    EXPECT_NE(pkgread->unpack_isvalid(package), 0);
    EXPECT_NE(pkgread->unpack_get_pkg_name(package, text), 0);
    EXPECT_NE(compat::debug_take().find("too long"), std::string::npos);
    pkgread->unpack_uninit(package);
  }
  pkgtool::package_spec spec;
  spec.items = {item("a", {1})};
  spec.items[0].table_name = std::string(259, 'n');
  bytes package_bytes;
  ASSERT_TRUE(pkgtool::build_package(spec, package_bytes, nullptr));
  pkg_header header;
  std::memcpy(&header, package_bytes.data(), sizeof header);
  package_bytes[header.strtab_offset + header.strtab_len - 1] = 'n';  // the last name loses its zero
  package = open_bytes(package_bytes);
  ASSERT_NE(package, nullptr);
  EXPECT_NE(pkgread->unpack_isvalid(package), 0);
  EXPECT_NE(pkgread->unpack_get_item_name(package, pkgread->unpack_get_item_byindex(package, 0), text), 0);
  pkgread->unpack_uninit(package);
}

TEST_F(pkgread_test, missing_handles_and_outputs_are_refused) {
  compat_debug_capture(1);
  uint32_t value = 0;
  EXPECT_EQ(pkgread->unpack_init(nullptr, strpool.table), nullptr);
  EXPECT_EQ(pkgread->unpack_init(package_test::test_file("absent.pkg").c_str(), strpool.table), nullptr);
  EXPECT_NE(compat::debug_take().find("fopen"), std::string::npos);
  EXPECT_NE(pkgread->unpack_isvalid(nullptr), 0);
  EXPECT_NE(pkgread->unpack_get_ver(nullptr, &value), 0);
  EXPECT_NE(pkgread->unpack_uninit(nullptr), 0);
  pkgtool::package_spec spec;
  spec.items = {item("a", {1})};
  pkg_handle *package = open(package_test::write_package(spec));
  ASSERT_NE(package, nullptr);
  EXPECT_NE(pkgread->unpack_get_item_codec(package, nullptr, &value), 0);
  EXPECT_NE(pkgread->unpack_get_ver(package, nullptr), 0);
  EXPECT_NE(pkgread->unpack_get_section_data(package, pkgread->unpack_get_item_byindex(package, 0), nullptr, 16, 0, 0),
            0);
  pkgread->unpack_uninit(package);
}

}  // namespace
