// Whether an address lies in memory this process can only read: the constant data of a loaded
// module, after its relocations, as /proc/self/maps lists it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace module_test {

inline bool in_read_only_memory(const void *address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long long start = 0, end = 0;
    char perms[8] = {};
    if (std::sscanf(line.c_str(), "%llx-%llx %7s", &start, &end, perms) != 3) continue;
    if (at >= start && at < end) return perms[0] == 'r' && perms[1] != 'w';
  }
  return false;
}

}  // namespace module_test
