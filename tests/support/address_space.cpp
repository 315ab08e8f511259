/*
 * Scans the kernel's status text line by line and stops at the first match.
 */
#include "address_space.h"

#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

std::uint64_t peak_address_space_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmPeak:", 0) != 0) continue;
    // Drops the 7-character label; the extraction below skips the padding and stops before the
    // unit.
    std::istringstream words(line.substr(7));
    std::uint64_t kib = 0;
    words >> kib;
    return kib;
  }
  return 0;
}

}  // namespace test_support
