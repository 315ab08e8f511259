// The readers that take a path get each fuzz input through one scratch file per run, removed
// when the run ends.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz_scratch {

inline const char *path() {
  static char name[] = "/tmp/fuzz-scratch-XXXXXX";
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

// Replaces the scratch file's bytes with the input's.
inline void write(const uint8_t *data, size_t size) {
  FILE *file = std::fopen(path(), "wb");
  if (!file) std::abort();
  if (size) std::fwrite(data, 1, size, file);
  std::fclose(file);
}

}  // namespace fuzz_scratch
