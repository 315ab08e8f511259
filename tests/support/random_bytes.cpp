#include "random_bytes.h"

#include <random>

namespace test_support {

std::vector<std::uint8_t> random_bytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> data(size);
  for (auto &b : data) b = static_cast<std::uint8_t>(generator());
  return data;
}

}  // namespace test_support
