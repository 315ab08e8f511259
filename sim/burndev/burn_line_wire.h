// The bytes both line front ends of the simulated burn device read and write: little-endian
// fields of the command blocks, the 13-byte status block and the lines' check code.
#pragma once

#include "burndev/le_bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace burndev::line_wire {

using le::put32;
using le::u32;
using le::u64;

// Little-endian words, then the trailing bytes one by one, modulo 2^32.
inline std::uint32_t check_code(const std::string &data) {
  std::uint32_t sum = 0;
  const auto *bytes = reinterpret_cast<const std::uint8_t *>(data.data());
  const std::size_t words = data.size() / 4;
  for (std::size_t i = 0; i < words; ++i) sum += u32(bytes + 4 * i);
  for (std::size_t i = words * 4; i < data.size(); ++i) sum += bytes[i];
  return sum;
}

// Signature 0, the check code at byte 8, the status at byte 12.
inline std::string status_block(std::uint32_t code, std::uint8_t status) {
  std::string csw(13, '\0');
  put32(csw, 8, code);
  csw[12] = static_cast<char>(status);
  return csw;
}

}  // namespace burndev::line_wire
