// Skin smoothing (edge-preserving), sharpening and whitening over the whole picture. Smoothing
// and whitening act on skin-coloured pixels, weighted by the skin map "res/lookup_gray.png";
// whitening follows the look-up tables "res/lookup_origin.png", "lookup_skin.png" and
// "lookup_light.png".
#pragma once

#include <memory>

#include "gpupixel/filter.h"

namespace gpupixel {

class LookupTables;

class BeautyFaceFilter : public Filter {
 public:
  // Null when the look-up tables cannot be read from the resource folder.
  static std::shared_ptr<BeautyFaceFilter> Create();
  ~BeautyFaceFilter() override;

  void SetBlurAlpha(float alpha);  // 0 to 1
  void SetSharpen(float amount);   // 0 to 4
  void SetWhite(float amount);     // 0 to 1

  const char *Name() const override { return "BeautyFaceFilter"; }

 protected:
  bool Apply(const RgbaImage &in, RgbaImage &out) override;

 private:
  BeautyFaceFilter();
  struct Scratch;  // working pictures kept from frame to frame, so that no frame allocates them anew
  std::unique_ptr<LookupTables> tables_;
  std::unique_ptr<Scratch> scratch_;
  float blur_alpha_ = 0.f;
  float sharpen_ = 0.f;
  float white_ = 0.f;
};

}  // namespace gpupixel
