// Little-endian fields of the simulated burn device's blocks, records and registers: read from
// bytes, and written into a byte string at an offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace burndev::le {

inline std::uint16_t u16(const std::uint8_t *at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }
inline std::uint32_t u32(const std::uint8_t *at) { return u16(at) | static_cast<std::uint32_t>(u16(at + 2)) << 16; }
inline std::uint64_t u64(const std::uint8_t *at) { return u32(at) | static_cast<std::uint64_t>(u32(at + 4)) << 32; }

inline void put16(std::string &out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}
inline void put32(std::string &out, std::size_t at, std::uint32_t v) {
  put16(out, at, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, at + 2, static_cast<std::uint16_t>(v >> 16));
}

inline void put32(std::uint8_t *at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace burndev::le
