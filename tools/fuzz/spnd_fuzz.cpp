// libFuzzer target of the burn engine's SPI-NAND chip library reader: the input's first nine
// bytes choose the device's ids and whether a model name is asked for, the rest is the library
// item, searched from memory. A chosen record is unpacked, its ECC layout computed, and a page
// built from the input is compared with its flipped copy; the check words run over the input.
#include "spnd_chip.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 9) return 0;
  uint32_t id0, id1;
  memcpy(&id0, data, 4);
  memcpy(&id1, data + 4, 4);
  const char *model = (data[8] & 1) ? "W25N01GV" : nullptr;
  std::vector<uint8_t> item(data + 9, data + size);

  FILE *file = item.empty() ? fopen("/dev/null", "rb") : fmemopen(item.data(), item.size(), "rb");
  if (file == nullptr) std::abort();
  spnd_lib_record record;
  int ret = spnd_lib_find(file, id0, id1, model, &record);
  fclose(file);
  if (ret == 0) {
    spnd_chip_info chip{};
    if (fill_spnd_chip_info(&record, &chip) != 0) std::abort();
    if (calc_spnd_ecc_layout(&chip) == 0) {
      size_t unit = (size_t)SPND_CHIP_PAGE_SIZE(&chip) + SPND_CHIP_OOB_SIZE(&chip);
      std::vector<uint8_t> ref(unit), read(unit);
      for (size_t i = 0; i < unit; ++i) ref[i] = item[i % item.size()];
      read = ref;
      read[unit / 2] ^= 0x5A;
      count_page_bit_flips(&chip, read.data(), ref.data(), data[8]);
    }
    // Arbitrary geometry with the layout left as the record gave it.
    chip.main_ecc_len = data[0];
    chip.meta_ecc_len = data[1];
    std::vector<uint8_t> page_a(SPND_PAGE_MAX + 65536), page_b(SPND_PAGE_MAX + 65536, 0xFF);
    count_page_bit_flips(&chip, page_a.data(), page_b.data(), 0);
  }
  std::vector<uint8_t> copy(data, data + size);
  get_check_data_for_spnd(copy.data(), (uint32_t)copy.size());
  get_check_data(copy.data(), (uint32_t)copy.size());
  check_data(copy.data(), (uint32_t)copy.size());
  is_page_written(copy.data(), (uint32_t)copy.size());
  return 0;
}
