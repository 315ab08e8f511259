// Sparse images for the writer and check tests: a builder for hand-made images (including the
// malformed ones), an item source over memory, the expanded image a sparse image stands for, and
// the storage writes a scripted device received.
#pragma once

#include "sparse_format.h"
#include "sparse_source.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace sparse_test {

using bytes = std::vector<std::uint8_t>;

struct chunk_s {
  std::uint16_t type;
  std::uint32_t chunk_sz;      // blocks
  bytes data;                  // raw data, fill value or CRC
  std::int64_t total_sz = -1;  // -1: 12 + data size
};

inline void put16(bytes &out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(bytes &out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline bytes le32_bytes(std::uint32_t v) {
  bytes out;
  put32(out, v);
  return out;
}

struct image_s {
  std::uint32_t magic = SPARSE_HEADER_MAGIC;
  std::uint16_t file_hdr_sz = SPARSE_HEADER_LEN;
  std::uint16_t chunk_hdr_sz = SPARSE_CHUNK_HEADER_LEN;
  std::uint32_t blk_sz = 4096;
  std::int64_t total_blks = -1;    // -1: the chunks' sum
  std::int64_t total_chunks = -1;  // -1: the chunks' count
  std::vector<chunk_s> chunks;

  bytes build() const {
    std::uint64_t blocks = 0;
    for (const chunk_s &c : chunks) blocks += c.chunk_sz;
    bytes out;
    put32(out, magic);
    put16(out, 1);
    put16(out, 0);
    put16(out, file_hdr_sz);
    put16(out, chunk_hdr_sz);
    put32(out, blk_sz);
    put32(out, static_cast<std::uint32_t>(total_blks < 0 ? blocks : total_blks));
    put32(out, static_cast<std::uint32_t>(total_chunks < 0 ? chunks.size() : total_chunks));
    put32(out, 0);
    out.resize(file_hdr_sz, 0);
    for (const chunk_s &c : chunks) {
      put16(out, c.type);
      put16(out, 0);
      put32(out, c.chunk_sz);
      put32(out, static_cast<std::uint32_t>(c.total_sz < 0 ? 12 + c.data.size() : c.total_sz));
      out.insert(out.end(), c.data.begin(), c.data.end());
    }
    return out;
  }

  // The written ranges of the expanded image: output offset -> bytes (raw and non-zero fill).
  std::map<std::uint64_t, bytes> written() const {
    std::map<std::uint64_t, bytes> out;
    std::uint64_t at = 0;
    for (const chunk_s &c : chunks) {
      const std::uint64_t len = static_cast<std::uint64_t>(c.chunk_sz) * blk_sz;
      bytes data;
      if (c.type == SPARSE_CHUNK_RAW) data = c.data;
      if (c.type == SPARSE_CHUNK_FILL && c.data != bytes(4, 0)) {
        data.resize(len);
        for (std::uint64_t i = 0; i < len; ++i) data[i] = c.data[i % 4];
      }
      if (!data.empty()) {
        auto last = out.empty() ? out.end() : std::prev(out.end());
        if (last != out.end() && last->first + last->second.size() == at)
          last->second.insert(last->second.end(), data.begin(), data.end());
        else
          out[at] = data;
      }
      at += len;
    }
    return out;
  }
};

inline bytes pattern(std::size_t n, std::uint32_t seed) {
  bytes out(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<std::uint8_t>(x >> 16);
  }
  return out;
}

// An item source over a buffer.
struct memory_source {
  explicit memory_source(bytes data) : data_(std::move(data)) {
    src.read = &memory_source::read;
    src.ctx = this;
    src.length = data_.size();
  }
  memory_source(const memory_source &) = delete;
  memory_source &operator=(const memory_source &) = delete;
  static int read(void *ctx, std::uint64_t offset, void *buf, std::uint32_t len) {
    auto *self = static_cast<memory_source *>(ctx);
    ++self->reads;
    std::memcpy(buf, self->data_.data() + offset, len);
    return 0;
  }
  sparse_source src{};
  int reads = 0;

 private:
  bytes data_;
};

// Merges contiguous writes into ranges, so the result compares with written().
inline std::map<std::uint64_t, bytes> merge(const std::vector<std::pair<std::uint64_t, bytes>> &writes,
                                            std::uint64_t base) {
  std::map<std::uint64_t, bytes> out;
  for (const auto &[address, data] : writes) {
    const std::uint64_t at = address - base;
    if (!out.empty()) {
      auto last = std::prev(out.end());
      if (last->first + last->second.size() == at) {
        last->second.insert(last->second.end(), data.begin(), data.end());
        continue;
      }
    }
    out[at] = data;
  }
  return out;
}

}  // namespace sparse_test
