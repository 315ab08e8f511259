// libFuzzer target of the package reader: every input is written to a file and opened, checked,
// listed and read item by item through the reader's table, exactly as the engine extractor does.
#include <pkgread_if.h>
#include <string_table.h>
#include <unpack.h>

#include "fuzz_scratch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static strpool_if strpool;
  static pkgread_if pkgread;
  static bool filled = [] {
    strtab_fill_if(&strpool);
    unpack_fill_if(&pkgread);
    return true;
  }();
  (void)filled;

  // Header byte 5 is not read by the reader: its low bit asks for a valid magic and string
  // count, so that mutated offsets and lengths reach the code behind the validity check.
  std::vector<uint8_t> input(data, data + size);
  if (size >= PKG_HEADER_SIZE && (input[5] & 1)) {
    pkg_header header;
    std::memcpy(&header, input.data(), sizeof header);
    std::memcpy(header.magic, PKG_MAGIC, sizeof(PKG_MAGIC));
    header.str_cnt = header.section_cnt + 1;
    std::memcpy(input.data(), &header, sizeof header);
  }
  fuzz_scratch::write(input.data(), size);

  pkg_handle *package = pkgread.unpack_init(fuzz_scratch::path(), &strpool);
  if (!package) return 0;
  char text[PKG_NAME_TEXT_MAX];
  uint32_t value = 0, low = 0, high = 0;
  pkgread.unpack_get_hdr_string(package, text);
  pkgread.unpack_get_ver(package, &value);
  pkgread.unpack_get_attr0(package, &value);
  if (pkgread.unpack_isvalid(package) == 0) {
    pkgread.unpack_get_pkg_name(package, text);
    uint32_t count = 0;
    pkgread.unpack_get_item_cnt(package, &count);
    for (uint32_t i = 0; i < count && i < 64; ++i) {
      pkg_section *item = pkgread.unpack_get_item_byindex(package, i);
      if (!item) break;
      pkgread.unpack_get_item_name(package, item, text);
      pkgread.unpack_get_item_codec(package, item, &value);
      pkgread.unpack_get_item_filelen(package, item, &low, &high);
      pkgread.unpack_get_item_len(package, item, &low, &high);
      uint64_t length = (uint64_t(high) << 32) | low;
      uint8_t piece[4096];
      for (uint64_t at = 0; at < length && at < 65536; at += sizeof piece) {
        uint32_t n = uint32_t(length - at < sizeof piece ? length - at : sizeof piece);
        pkgread.unpack_get_section_data(package, item, piece, n, uint32_t(at), uint32_t(at >> 32));
      }
    }
    pkgread.unpack_get_item_byname(package, 1, "dorvat");
  } else {
    // An invalid package is still asked for everything a careless caller might ask for.
    pkgread.unpack_get_pkg_name(package, text);
    pkg_section *item = pkgread.unpack_get_item_byindex(package, 0);
    if (item) {
      uint8_t piece[64];
      pkgread.unpack_get_item_name(package, item, text);
      pkgread.unpack_get_section_data(package, item, piece, sizeof piece, 0, 0);
    }
  }
  pkgread.unpack_uninit(package);
  return 0;
}
