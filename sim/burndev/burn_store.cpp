/*
 * Serves bounded ranges from a sparse map of 64 KiB pages. Write, read and erase first check the
 * whole range, so a refused call changes nothing, then take the lock and walk the range piece by
 * piece, each piece ending at a page border at the latest. A page missing from the map stands for
 * blank bytes: read fills them in and erase passes over them. The word sum goes through read
 * instead of touching the map itself.
 */
#include "burndev/burn_store.h"

#include <algorithm>
#include <cstring>

namespace burndev {

bool byte_store::inside(std::uint64_t address, std::uint64_t length) const {
  // The length is compared with the room left because address + length could wrap around 64 bits.
  // An empty range at exactly the capacity still counts as inside.
  return address <= capacity_ && length <= capacity_ - address;
}

bool byte_store::all_blank(const std::uint8_t *data, std::size_t length) const {
  return std::all_of(data, data + length, [this](std::uint8_t b) { return b == blank_; });
}

bool byte_store::write(std::uint64_t address, const std::uint8_t *data, std::size_t length) {
  if (!inside(address, length)) return false;
  std::lock_guard<std::mutex> guard(lock_);
  while (length) {
    std::uint64_t page = address / page_size, offset = address % page_size;
    // With 100 bytes to move at address 65500, the first piece is 36 bytes at the end of page 0
    // and the second is 64 bytes at the start of page 1.
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(length, page_size - offset));
    auto found = pages_.find(page);
    // Blank bytes into a page never written leave it unmade: clearing a large block (a program's
    // .bss) costs no memory.
    if (found != pages_.end()) {
      memcpy(found->second.data() + offset, data, count);
    } else if (!all_blank(data, count)) {
      auto &bytes = pages_[page];
      bytes.assign(page_size, blank_);
      memcpy(bytes.data() + offset, data, count);
    }
    address += count, data += count, length -= count;
  }
  return true;
}

bool byte_store::read(std::uint64_t address, std::uint8_t *data, std::size_t length) const {
  if (!inside(address, length)) return false;
  std::lock_guard<std::mutex> guard(lock_);
  while (length) {
    std::uint64_t page = address / page_size, offset = address % page_size;
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(length, page_size - offset));
    auto found = pages_.find(page);
    if (found == pages_.end())
      memset(data, blank_, count);
    else
      memcpy(data, found->second.data() + offset, count);
    address += count, data += count, length -= count;
  }
  return true;
}

bool byte_store::erase(std::uint64_t address, std::uint64_t length) {
  if (!inside(address, length)) return false;
  std::lock_guard<std::mutex> guard(lock_);
  while (length) {
    std::uint64_t page = address / page_size, offset = address % page_size;
    std::uint64_t count = std::min<std::uint64_t>(length, page_size - offset);
    auto found = pages_.find(page);
    if (found != pages_.end()) {
      // Only a piece covering a full page frees its memory; a partly erased page stays in the map
      // even if it now holds nothing but blank bytes.
      if (count == page_size)
        pages_.erase(found);
      else
        memset(found->second.data() + offset, blank_, static_cast<std::size_t>(count));
    }
    address += count, length -= count;
  }
  return true;
}

bool byte_store::word_sum(std::uint64_t address, std::uint64_t length, std::uint32_t &sum) const {
  if (!inside(address, length)) return false;
  sum = 0;
  std::vector<std::uint8_t> piece(page_size);
  std::uint64_t done = 0;
  while (done < length) {
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, page_size));
    // Read takes the lock, which is not recursive, so this method must not hold it. A write from
    // another thread can therefore land between two pieces of one sum.
    read(address + done, piece.data(), count);
    // Only the last piece can have a length that is no multiple of 4. The padding overwrites bytes
    // left from the piece before and fits, since the buffer's size is a multiple of 4.
    if (count % 4) memset(piece.data() + count, 0, 4 - count % 4);
    for (std::size_t i = 0; i < count; i += 4)
      sum += static_cast<std::uint32_t>(piece[i] | piece[i + 1] << 8 | piece[i + 2] << 16 |
                                        static_cast<std::uint32_t>(piece[i + 3]) << 24);
    done += count;
  }
  return true;
}

}  // namespace burndev
