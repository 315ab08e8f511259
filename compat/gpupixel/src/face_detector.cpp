/*
 * Finds faces in RGBA frames by handing them to a tracker, built once at creation around a model
 * loaded from the resources. If that model fails to load, the detector still exists but without a
 * tracker: it reports not ready, ignores the face limit and returns no faces.
 */
#include "gpupixel/face_detector.h"

#include <opencv2/core.hpp>

#include "face_model.h"
#include "face_tracker.h"
#include "fail_switch.h"
#include "opencv_setup.h"
#include "gpupixel/resource_layout.h"
#include "resource_files.h"

namespace gpupixel {

FaceDetector::FaceDetector() = default;
FaceDetector::~FaceDetector() = default;

std::shared_ptr<FaceDetector> FaceDetector::Create() {
  SetUpOpenCv();
  if (FailRequested("FaceDetector::Create")) return nullptr;
  std::shared_ptr<FaceDetector> detector(new FaceDetector());
  if (auto model = FaceModel::Load(ResourceFile("models", resources::kFaceModel))) {
    detector->tracker_ = std::make_unique<FaceTracker>(std::move(model));
  }
  return detector;
}

bool FaceDetector::IsReady() const {
  // The landmark check only looks for the file on disk, at every call; it does not load it.
  return tracker_ != nullptr && tracker_->Model().HasLandmarkModel() && !FailRequested("FaceDetector::IsReady");
}

void FaceDetector::SetMaxDetectFaces(int count) {
  if (tracker_) tracker_->SetMaxFaces(count);
}

std::vector<std::vector<float>> FaceDetector::DetectAll(const unsigned char *data, int width, int height, int stride,
                                                        GPUPixelMode mode, GPUPixelFrameType type) {
  if (!tracker_ || data == nullptr || width <= 0 || height <= 0 || stride < width * 4 || mode != GPUPIXEL_MODE_FMT ||
      type != GPUPIXEL_FRAME_TYPE || FailRequested("FaceDetector::DetectAll")) {
    return {};
  }
  // Wraps the caller's bytes without copying, padding included: a 640-pixel row needs a stride of
  // at least 2560.
  const cv::Mat rgba(height, width, CV_8UC4, const_cast<unsigned char *>(data), static_cast<size_t>(stride));
  return tracker_->Track(rgba);
}

}  // namespace gpupixel
