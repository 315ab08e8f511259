// libFuzzer target of the burn engine's IMBR partition-table reader: every input is read as a
// table file with its copies (from memory and from a file), then walked by the checks that the
// main stage runs on a table that passed.
#include "engine_fuzz_center.h"
#include "imbr_record.h"
#include "storage_prep.h"

#include <crc32_fold.h>
#include <crcsum_if.h>

// The CRC-32 module's table over the common library's CRC (the module itself is of the other
// common-library generation).
struct crc32_handle {
  uint32_t crc;
};

namespace {

uint32_t crc_table[256];

crc32_handle *fuzz_crc_init() {
  if (crc_table[1] == 0)
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      crc_table[i] = c;
    }
  return new crc32_handle{0xFFFFFFFFu};
}
int fuzz_crc_cal(crc32_handle *h, const uint8_t *data, uint32_t length) {
  h->crc = crc32_fold_update(h->crc, data, length, crc_table);
  return 0;
}
int fuzz_crc_get(crc32_handle *h, uint32_t *out) {
  *out = ~h->crc;
  return 0;
}
int fuzz_crc_uninit(crc32_handle *h) {
  delete h;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const crcsum_if table = {fuzz_crc_init, fuzz_crc_cal, fuzz_crc_get, fuzz_crc_uninit};
  const crcsum_if *crcsum = &table;
  burn_imbr_record record;
  int ret = imbr_parse(crcsum, data, size, &record);
  fuzz_scratch::write(data, size);
  // The file reader takes the same table as the memory reader.
  burn_imbr_record from_file;
  int file_ret = pom_get_imbr_para(crcsum, fuzz_scratch::path(), &from_file);
  if ((ret == 0) != (file_ret == 0) || (ret == 0 && std::memcmp(&record, &from_file, sizeof record) != 0)) std::abort();
  uint32_t count = 0, start = 0;
  get_imbr_part_count(&record, &count);
  get_nftl_start(&record, &start);
  for (uint32_t type = 1; type < 9; ++type) pom_check_imbr_para(type, size > 4 ? data[0] << 16 : 0, &record);
  pom_check_ubifs(&record);
  return 0;
}
