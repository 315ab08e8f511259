#include "gpupixel/face_detector.h"

#include <algorithm>

#include "face_model.h"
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
  detector->model_ = FaceModel::Load(ResourceFile("models", resources::kFaceModel));
  return detector;
}

bool FaceDetector::IsReady() const { return model_ != nullptr && !FailRequested("FaceDetector::IsReady"); }

void FaceDetector::SetMaxDetectFaces(int count) {
  const int limit = std::clamp(count, 1, 3);
  if (limit != max_faces_) followed_.clear();  // a larger limit may find more faces at once
  max_faces_ = limit;
}

std::vector<std::vector<float>> FaceDetector::DetectAll(const unsigned char* data, int width, int height,
                                                        int stride, GPUPixelMode mode, GPUPixelFrameType type) {
  if (!model_ || data == nullptr || width <= 0 || height <= 0 || stride < width * 4 ||
      mode != GPUPIXEL_MODE_FMT || type != GPUPIXEL_FRAME_TYPE || FailRequested("FaceDetector::DetectAll")) {
    return {};
  }
  const cv::Mat rgba(height, width, CV_8UC4, const_cast<unsigned char*>(data), static_cast<size_t>(stride));
  std::vector<cv::Rect> boxes;
  std::vector<EyeMemory> eyes;
  bool followed = !followed_.empty() && static_cast<int>(followed_.size()) <= max_faces_ && width == last_width_ &&
                  height == last_height_ && ++frames_since_search_ < kFullSearchInterval;
  for (size_t i = 0; followed && i < followed_.size(); ++i) {
    const auto& last = followed_[i];
    cv::Rect box;
    followed = model_->Follow(rgba, cv::Rect(last.x, last.y, last.width, last.height), box);
    if (followed) {
      boxes.push_back(box);
      eyes.push_back(last.eyes);
    }
  }
  if (!followed) {
    boxes = model_->DetectBoxes(rgba, max_faces_);
    eyes.assign(boxes.size(), EyeMemory{});
    frames_since_search_ = 0;
  }
  last_width_ = width;
  last_height_ = height;
  followed_.clear();
  std::vector<std::vector<float>> faces;
  for (size_t i = 0; i < boxes.size(); ++i) {
    const cv::Rect& box = boxes[i];
    faces.push_back(model_->Landmarks(rgba, box, eyes[i]));
    followed_.push_back({box.x, box.y, box.width, box.height, eyes[i]});
  }
  return faces;
}

}  // namespace gpupixel
