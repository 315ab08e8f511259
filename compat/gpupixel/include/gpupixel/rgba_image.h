// A picture as it travels along a chain: tightly packed RGBA rows, top row first.
#pragma once

#include <cstdint>
#include <vector>

namespace gpupixel {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes

  bool Empty() const { return width <= 0 || height <= 0 || pixels.empty(); }
};

}  // namespace gpupixel
