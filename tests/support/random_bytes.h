// Reproducible test data: the same size and seed always give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

// size bytes from a Mersenne Twister (std::mt19937) seeded with seed, one byte per draw.
std::vector<std::uint8_t> random_bytes(std::size_t size, std::uint32_t seed);

}  // namespace test_support
