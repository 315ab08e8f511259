// Shows a background picture wherever a portrait mask marks background (mask 0) and keeps the
// person (mask 255). The background is stretched to the frame.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gpupixel/filter.h"

namespace gpupixel {

class BackgroundReplaceFilter : public Filter {
 public:
  static std::shared_ptr<BackgroundReplaceFilter> Create();

  // A SourceImage; any other source leaves the filter without a background, and its runs fail.
  void SetBackgroundSource(std::shared_ptr<Source> background);
  void SetMaskBuffer(const unsigned char *mask, int width, int height);

  const char *Name() const override { return "BackgroundReplaceFilter"; }

 protected:
  bool Apply(const RgbaImage &in, RgbaImage &out) override;

 private:
  BackgroundReplaceFilter() = default;
  std::shared_ptr<Source> background_;
  std::vector<uint8_t> mask_;
  int mask_width_ = 0;
  int mask_height_ = 0;
};

}  // namespace gpupixel
