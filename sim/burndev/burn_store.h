// A burn-mode device's byte stores: its memory (unwritten bytes read as 0) and its storage
// targets (unwritten or erased bytes read as 0xFF), sparse, in 64 KiB pages (few enough that a
// megabyte moves in a handful of copies), with a bound. A page exists once bytes other than the
// blank one were written into it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace burndev {

class byte_store {
 public:
  byte_store(std::uint64_t capacity, std::uint8_t blank) : capacity_(capacity), blank_(blank) {}

  // False when the range does not lie inside the capacity.
  bool write(std::uint64_t address, const std::uint8_t *data, std::size_t length);
  bool read(std::uint64_t address, std::uint8_t *data, std::size_t length) const;
  bool erase(std::uint64_t address, std::uint64_t length);
  // The 32-bit wrapping sum of the little-endian words of the range (a last partial word is
  // zero-padded); false outside the capacity.
  bool word_sum(std::uint64_t address, std::uint64_t length, std::uint32_t &sum) const;

  std::uint64_t capacity() const { return capacity_; }

 private:
  static constexpr std::uint64_t page_size = 64 * 1024;
  bool inside(std::uint64_t address, std::uint64_t length) const;
  bool all_blank(const std::uint8_t *data, std::size_t length) const;

  mutable std::mutex lock_;
  std::uint64_t capacity_;
  std::uint8_t blank_;
  std::map<std::uint64_t, std::vector<std::uint8_t>> pages_;
};

}  // namespace burndev
