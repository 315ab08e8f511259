#include "gpupixel/face_detector.h"

#include <algorithm>

#include "face_model.h"
#include "fail_switch.h"
#include "gpupixel/resource_layout.h"
#include "resource_files.h"

namespace gpupixel {

FaceDetector::FaceDetector() = default;
FaceDetector::~FaceDetector() = default;

std::shared_ptr<FaceDetector> FaceDetector::Create() {
  if (FailRequested("FaceDetector::Create")) return nullptr;
  std::shared_ptr<FaceDetector> detector(new FaceDetector());
  detector->model_ = FaceModel::Load(ResourceFile("models", resources::kFaceModel));
  return detector;
}

bool FaceDetector::IsReady() const { return model_ != nullptr && !FailRequested("FaceDetector::IsReady"); }

void FaceDetector::SetMaxDetectFaces(int count) { max_faces_ = std::clamp(count, 1, 3); }

std::vector<std::vector<float>> FaceDetector::DetectAll(const unsigned char* data, int width, int height,
                                                        int stride, GPUPixelMode mode, GPUPixelFrameType type) {
  if (!model_ || data == nullptr || width <= 0 || height <= 0 || stride < width * 4 ||
      mode != GPUPIXEL_MODE_FMT || type != GPUPIXEL_FRAME_TYPE || FailRequested("FaceDetector::DetectAll")) {
    return {};
  }
  const cv::Mat rgba(height, width, CV_8UC4, const_cast<unsigned char*>(data), static_cast<size_t>(stride));
  std::vector<std::vector<float>> faces;
  for (const auto& box : model_->DetectBoxes(rgba, max_faces_)) faces.push_back(model_->Landmarks(rgba, box));
  return faces;
}

}  // namespace gpupixel
