// Faces of a video, frame after frame: a face of the frame before is followed where it was, and
// the whole frame is searched every kFullSearchInterval frames, when a face is lost and when the
// frame size changes. Each face found gets its landmark points (face_landmarks.h).
#pragma once

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

namespace gpupixel {

class FaceModel;

class FaceTracker {
 public:
  explicit FaceTracker(std::unique_ptr<FaceModel> model);
  ~FaceTracker();

  const FaceModel& Model() const { return *model_; }
  // 1 to 3; other values are limited to that range.
  void SetMaxFaces(int count);
  // One array of kLandmarkFloats floats per face, largest face first; empty when no face is seen
  // or the landmark model cannot be read.
  std::vector<std::vector<float>> Track(const cv::Mat& rgba);

 private:
  static constexpr int kFullSearchInterval = 15;

  std::unique_ptr<FaceModel> model_;
  int max_faces_ = 1;
  std::vector<cv::Rect> followed_;
  int frames_since_search_ = 0;
  cv::Size last_size_;
};

}  // namespace gpupixel
