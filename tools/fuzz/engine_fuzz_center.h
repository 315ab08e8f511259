// Shared pieces of the burn engine's configuration fuzzers: the run's scratch file and an
// interface center whose rows hold tables of module code compiled into the fuzzer.
#pragma once

#include <if_center.h>

#include "fuzz_scratch.h"

#include <cstring>

namespace engine_fuzz {

// Adds a row for identifier whose interface is table, as a loaded module would.
inline void add_row(interface_center *center, const char *identifier, const void *table) {
  static plug_handle loaded{};
  interface_entry *entry = &center->entry[center->count++];
  std::strcpy(entry->guid, identifier);
  entry->plug = &loaded;
  entry->ops = const_cast<void *>(table);
}

}  // namespace engine_fuzz
