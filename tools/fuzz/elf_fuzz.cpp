// libFuzzer target of the burn engine's ELF program reader: every input is written to a file,
// opened, and every section's facts and bytes are read as the program loaders do.
#include "Elfile.h"
#include "fuzz_scratch.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_scratch::write(data, size);

  uint8_t cls = 0;
  ELFile_GetType(fuzz_scratch::path(), &cls);
  elf_handle *elf = ELFile_Open(fuzz_scratch::path());
  if (!elf) return 0;
  uint16_t count = 0;
  uint32_t entry = 0;
  if (ELFile_GetEInfo(elf, &count, &entry) == 0) {
    std::vector<uint8_t> buffer;
    for (int i = 0; i < count && i < 256; ++i) {
      uint32_t length = 0, address = 0, offset = 0, type = 0;
      if (ELFile_GetSInfo(elf, &length, &address, &offset, i) != 0) continue;
      ELFile_GetSType(elf, &type, i);
      if (length > (1u << 20)) length = 1u << 20;
      buffer.resize(length ? length : 1);
      ELFile_GetSectionData(elf, offset, buffer.data(), length);
    }
  }
  ELFile_Close(elf);
  return 0;
}
