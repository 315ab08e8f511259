// Faces of a video, frame after frame. A face of the frame before is fitted again from its earlier
// landmarks and kept while they frame skin; every kCheckInterval frames the face cascade checks,
// around the earlier place, that the face is still there. The whole frame is searched when a face is lost, when the frame size
// changes, every kFullSearchInterval frames while fewer faces are followed than may be, and every
// kFullSearchIntervalWhenFull frames otherwise. Each face found gets its landmark points
// (face_landmarks.h).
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

  const FaceModel &Model() const { return *model_; }
  // 1 to 3; other values are limited to that range.
  void SetMaxFaces(int count);
  // One array of kLandmarkFloats floats per face, largest face first; empty when no face is seen
  // or the landmark model cannot be read.
  std::vector<std::vector<float>> Track(const cv::Mat &rgba);

 private:
  static constexpr int kFullSearchInterval = 15;
  static constexpr int kFullSearchIntervalWhenFull = 60;
  static constexpr int kCheckInterval = 4;

  std::unique_ptr<FaceModel> model_;
  int max_faces_ = 1;
  std::vector<std::vector<float>> followed_;  // the faces of the frame before
  int frames_since_search_ = 0;
  int frames_since_check_ = 0;
  cv::Size last_size_;
};

}  // namespace gpupixel
