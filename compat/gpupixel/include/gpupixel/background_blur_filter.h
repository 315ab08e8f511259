// Blurs the background that a portrait mask marks (mask 0) and keeps the person (mask 255).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gpupixel/filter.h"

namespace gpupixel {

class BackgroundBlurFilter : public Filter {
 public:
  // The picture is blurred at 1 / downsample of its size (at least 1).
  static std::shared_ptr<BackgroundBlurFilter> Create(float downsample);

  void SetBlurRadius(float radius);  // 0 to 20 pixels of the frame
  // One byte per mask pixel, copied; a run without a mask fails.
  void SetMaskBuffer(const unsigned char *mask, int width, int height);

  const char *Name() const override { return "BackgroundBlurFilter"; }

 protected:
  bool Apply(const RgbaImage &in, RgbaImage &out) override;

 private:
  explicit BackgroundBlurFilter(float downsample) : downsample_(downsample) {}
  float downsample_;
  float radius_ = 0.f;
  std::vector<uint8_t> mask_;
  int mask_width_ = 0;
  int mask_height_ = 0;
  RgbaImage small_;  // the reduced copy, kept from frame to frame
};

}  // namespace gpupixel
