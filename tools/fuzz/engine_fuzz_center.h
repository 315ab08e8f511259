// Shared pieces of the burn engine's configuration fuzzers: a scratch file per run and an
// interface center whose rows hold tables of module code compiled into the fuzzer.
#pragma once

#include <if_center.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace engine_fuzz {

inline const char *scratch_path() {
  static char name[] = "/tmp/engine-cfg-fuzz-XXXXXX";
  static const bool made = [] {
    int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    std::atexit([] { unlink(name); });
    return true;
  }();
  (void)made;
  return name;
}

inline void write_scratch(const uint8_t *data, size_t size) {
  FILE *file = std::fopen(scratch_path(), "wb");
  if (!file) std::abort();
  if (size) std::fwrite(data, 1, size, file);
  std::fclose(file);
}

// Adds a row for identifier whose interface is table, as a loaded module would.
inline void add_row(interface_center *center, const char *identifier, const void *table) {
  static plug_handle loaded{};
  interface_entry *entry = &center->entry[center->count++];
  std::strcpy(entry->guid, identifier);
  entry->plug = &loaded;
  entry->ops = const_cast<void *>(table);
}

}  // namespace engine_fuzz
