// Process-wide settings of the library.
#pragma once

#include <string>

namespace gpupixel {

class GPUPixel {
 public:
  // The folder that holds "res" (look-up tables, makeup textures) and "models" (face and
  // portrait models), UTF-8. Detectors, filters and segmenters created later read from it.
  static void SetResourcePath(const std::string &path);
  static std::string GetResourcePath();
};

}  // namespace gpupixel
