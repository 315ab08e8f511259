// The face model: finds face boxes with the face cascade of "models/face_pc[1.0.0].vnnmodel" and
// places the landmark points (face_landmarks.h) of each box with the 68-point landmark model of
// "models" (landmark_model.h), which is read the first time a face needs its points.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

namespace gpupixel {

class LandmarkModel;

class FaceModel {
 public:
  // Null when the face model file is missing or holds no usable face section. The landmark model
  // is looked for beside it, in the same folder.
  static std::unique_ptr<FaceModel> Load(const std::string& path);
  ~FaceModel();

  // Whether the landmark model's file is there (it is read on first use).
  bool HasLandmarkModel() const;

  // Face boxes in pixels of the RGBA picture, largest first, at most max_faces: a search of the
  // whole picture on a reduced copy.
  std::vector<cv::Rect> DetectBoxes(const cv::Mat& rgba, int max_faces);
  // The face near a box of an earlier frame of a video, searched around it only; false when it
  // is not there any more.
  bool Follow(const cv::Mat& rgba, const cv::Rect& previous, cv::Rect& found);
  // kLandmarkFloats floats for the face in the box; empty when the landmark model cannot be read.
  std::vector<float> Landmarks(const cv::Mat& rgba, const cv::Rect& box);

 private:
  FaceModel() = default;
  bool LooksLikeSkin(const cv::Mat& rgba, const cv::Rect& box) const;

  cv::CascadeClassifier faces_;
  std::string landmark_path_;
  std::shared_ptr<const LandmarkModel> landmarks_;
  bool landmarks_tried_ = false;
};

}  // namespace gpupixel
