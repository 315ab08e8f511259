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

std::vector<std::vector<float>> FaceTracker::Track(const cv::Mat &rgba) {
  std::vector<std::vector<float>> faces;
  // Searching the whole frame costs as much as many frames of following: with every face that may
  // be treated followed, it only makes sure now and then that no larger face came in.
  const int search_interval =
      static_cast<int>(followed_.size()) < max_faces_ ? kFullSearchInterval : kFullSearchIntervalWhenFull;
  bool followed = !followed_.empty() && static_cast<int>(followed_.size()) <= max_faces_ && rgba.size() == last_size_ &&
                  ++frames_since_search_ < search_interval;
  const bool check = followed && ++frames_since_check_ >= kCheckInterval;
  for (size_t i = 0; followed && i < followed_.size(); ++i) {
    std::vector<float> points;
    cv::Rect box;
    // Still a face where the landmarks were? Now and then the cascade looks.
    if (check) followed = model_->Follow(rgba, FaceModel::CascadeBox(followed_[i]), box);
    if (followed) points = model_->Refit(rgba, followed_[i]);
    followed = followed && !points.empty() && model_->FramesSkin(rgba, points);
    faces.push_back(std::move(points));
  }
  if (check) frames_since_check_ = 0;
  if (!followed) {
    faces.clear();
    for (const cv::Rect &box : model_->DetectBoxes(rgba, max_faces_)) {
      auto points = model_->Landmarks(rgba, box);
      if (points.empty()) {
        faces.clear();
        break;
      }
      faces.push_back(std::move(points));
    }
    frames_since_search_ = 0;
    frames_since_check_ = 0;
  }
  last_size_ = rgba.size();
  followed_ = faces;
  return faces;
}

}  // namespace gpupixel
