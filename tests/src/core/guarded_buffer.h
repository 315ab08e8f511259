// Memory that ends right before a page nobody may read or write: a converter that reads or
// writes one byte past the end faults at once, in any build.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace core_test {

class guarded_buffer {
 public:
  // `bytes` writable bytes (zero-filled).
  explicit guarded_buffer(size_t bytes) : size_(bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    mapped_ = ((bytes + page - 1) / page + 1) * page;
    void *base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return;
    base_ = static_cast<uint8_t *>(base);
    uint8_t *guard = base_ + mapped_ - page;
    if (mprotect(guard, page, PROT_NONE) == 0) data_ = guard - bytes;
  }
  // A copy of `content`.
  explicit guarded_buffer(const QByteArray &content) : guarded_buffer(static_cast<size_t>(content.size())) {
    if (data_) std::memcpy(data_, content.constData(), size_);
  }
  ~guarded_buffer() {
    if (base_) munmap(base_, mapped_);
  }
  guarded_buffer(const guarded_buffer &) = delete;
  guarded_buffer &operator=(const guarded_buffer &) = delete;

  // Null when the memory could not be set up.
  uint8_t *data() const { return data_; }
  // The bytes, not copied: the array points at the guarded memory.
  QByteArray bytes() const {
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data_), static_cast<qsizetype>(size_));
  }

 private:
  uint8_t *base_ = nullptr;
  uint8_t *data_ = nullptr;
  size_t mapped_ = 0;
  size_t size_ = 0;
};

}  // namespace core_test
