// Slims the face and enlarges the eyes of one face by local warps around its landmarks.
#pragma once

#include <memory>
#include <vector>

#include "gpupixel/filter.h"

namespace gpupixel {

class FaceReshapeFilter : public Filter {
 public:
  static std::shared_ptr<FaceReshapeFilter> Create();

  void SetFaceLandmarks(const std::vector<float> &landmarks);
  void SetFaceSlimLevel(float level);  // 0 to 1
  void SetEyeZoomLevel(float level);   // 0 to 1

  const char *Name() const override { return "FaceReshapeFilter"; }

 protected:
  bool Apply(const RgbaImage &in, RgbaImage &out) override;

 private:
  FaceReshapeFilter() = default;
  std::vector<float> landmarks_;
  float slim_level_ = 0.f;
  float eye_zoom_level_ = 0.f;
};

}  // namespace gpupixel
