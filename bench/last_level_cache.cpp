#include "last_level_cache.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace bench {

namespace {

// The C library's answer: the highest level it knows of.
std::size_t sysconf_bytes() {
  for (int name : {_SC_LEVEL4_CACHE_SIZE, _SC_LEVEL3_CACHE_SIZE, _SC_LEVEL2_CACHE_SIZE}) {
    const long size = sysconf(name);
    if (size > 0) return static_cast<std::size_t>(size);
  }
  return 0;
}

// lscpu's answer: the size of one cache of the highest level ("LEVEL ONE-SIZE" in bytes).
std::size_t lscpu_bytes() {
  FILE *out = popen("lscpu -B -C=LEVEL,ONE-SIZE 2>/dev/null", "r");
  if (!out) return 0;
  int best_level = 0;
  std::size_t best = 0;
  char line[256];
  while (fgets(line, sizeof line, out)) {
    char *end = nullptr;
    const long level = strtol(line, &end, 10);
    if (end == line) continue;  // the heading
    const unsigned long long size = strtoull(end, nullptr, 10);
    if (level > best_level || (level == best_level && size > best)) {
      best_level = static_cast<int>(level);
      best = static_cast<std::size_t>(size);
    }
  }
  pclose(out);
  return best;
}

}  // namespace

std::size_t last_level_cache_bytes() {
  static const std::size_t size = [] {
    const std::size_t a = sysconf_bytes(), b = lscpu_bytes();
    const std::size_t larger = a > b ? a : b;
    return larger ? larger : std::size_t{32} << 20;
  }();
  return size;
}

}  // namespace bench
