#include "face_tracker.h"

#include <algorithm>

#include "face_model.h"

namespace gpupixel {

FaceTracker::FaceTracker(std::unique_ptr<FaceModel> model) : model_(std::move(model)) {}
FaceTracker::~FaceTracker() = default;

void FaceTracker::SetMaxFaces(int count) {
  const int limit = std::clamp(count, 1, 3);
  if (limit != max_faces_) followed_.clear();  // a larger limit may find more faces at once
  max_faces_ = limit;
}

std::vector<std::vector<float>> FaceTracker::Track(const cv::Mat& rgba) {
  std::vector<cv::Rect> boxes;
  bool followed = !followed_.empty() && static_cast<int>(followed_.size()) <= max_faces_ &&
                  rgba.size() == last_size_ && ++frames_since_search_ < kFullSearchInterval;
  for (size_t i = 0; followed && i < followed_.size(); ++i) {
    cv::Rect box;
    followed = model_->Follow(rgba, followed_[i], box);
    if (followed) boxes.push_back(box);
  }
  if (!followed) {
    boxes = model_->DetectBoxes(rgba, max_faces_);
    frames_since_search_ = 0;
  }
  last_size_ = rgba.size();
  followed_.clear();
  std::vector<std::vector<float>> faces;
  for (const cv::Rect& box : boxes) {
    auto points = model_->Landmarks(rgba, box);
    if (points.empty()) return {};
    faces.push_back(std::move(points));
    followed_.push_back(box);
  }
  return faces;
}

}  // namespace gpupixel
