// A picture as it travels along a chain: tightly packed RGBA rows, top row first.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace gpupixel {

// Growing a pixel vector leaves the new bytes as they are: every picture is written whole before
// anyone reads it, so zeroing a frame first would be one more pass over it for nothing.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U> &) noexcept {}
  template <typename U>
  void construct(U *at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void *>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U *at, Args &&...args) {
    ::new (static_cast<void *>(at)) U(std::forward<Args>(args)...);
  }
};

using PixelBytes = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

struct RgbaImage {
  int width = 0;
  int height = 0;
  PixelBytes pixels;  // width * height * 4 bytes

  bool Empty() const { return width <= 0 || height <= 0 || pixels.empty(); }
};

}  // namespace gpupixel
