// Makeup painted at one face: a colour or texture from "res" laid where the face's landmarks put
// the lips or the cheeks, blended over the picture with the blend level.
#pragma once

#include <memory>
#include <vector>

#include "gpupixel/filter.h"
#include "gpupixel/rgba_image.h"

namespace gpupixel {

class FaceMakeupFilter : public Filter {
 public:
  // One face's landmark array (face_landmarks.h); a shorter array paints nothing.
  void SetFaceLandmarks(const std::vector<float> &landmarks);
  // 0 to 1; 0 paints nothing.
  void SetBlendLevel(float level);
  float GetBlendLevel() const { return blend_level_; }

 protected:
  bool Apply(const RgbaImage &in, RgbaImage &out) override;
  // Paints the texture onto out (a copy of the input) at the stored face.
  virtual void Paint(RgbaImage &out) const = 0;
  bool LoadTexture(const char *file_name);

  RgbaImage texture_;
  std::vector<float> landmarks_;
  float blend_level_ = 0.f;
};

// Tints the lips, between their outer edge and the mouth opening of the landmarks, with the colour
// of "res/mouth.png"; the lips keep their own shading, and the teeth stay as they are.
class LipstickFilter : public FaceMakeupFilter {
 public:
  static std::shared_ptr<LipstickFilter> Create();
  const char *Name() const override { return "LipstickFilter"; }

 protected:
  void Paint(RgbaImage &out) const override;

 private:
  float colour_[3] = {0.f, 0.f, 0.f};
  float strength_ = 0.f;  // how much of the colour a blend level of 1 lays on
};

// Tints both cheeks with "res/blusher.png", stretched to an oval round each cheek centre of the
// landmarks, sized by the face's width and turned with the eyes' line.
class BlusherFilter : public FaceMakeupFilter {
 public:
  static std::shared_ptr<BlusherFilter> Create();
  const char *Name() const override { return "BlusherFilter"; }

 protected:
  void Paint(RgbaImage &out) const override;
};

}  // namespace gpupixel
