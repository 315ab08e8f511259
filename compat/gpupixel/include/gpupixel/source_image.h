// A still picture at the head of a chain. Render sends it once, synchronously, through the chain.
#pragma once

#include <memory>

#include "gpupixel/source.h"

namespace gpupixel {

class SourceImage : public Source {
 public:
  // channel_count 4 takes RGBA bytes, 3 takes RGB bytes; rows are tightly packed. Null for an
  // empty or negative size, another channel count or no bytes.
  static std::shared_ptr<SourceImage> CreateFromBuffer(int width, int height, int channel_count,
                                                       const unsigned char *pixels);

  void Render();
  const RgbaImage &GetImage() const { return *picture_; }

 private:
  std::shared_ptr<const RgbaImage> picture_;
};

}  // namespace gpupixel
