// The face model: finds face boxes on a reduced copy of the picture and estimates the landmark
// points (face_landmarks.h) of each box, placed by the eyes when it can find them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

namespace gpupixel {

class FaceModel {
 public:
  // Null when the file is missing or holds no usable face section.
  static std::unique_ptr<FaceModel> Load(const std::string& path);

  // Face boxes in pixels of the RGBA picture, largest first, at most max_faces.
  std::vector<cv::Rect> DetectBoxes(const cv::Mat& rgba, int max_faces);
  // kLandmarkFloats floats for the box.
  std::vector<float> Landmarks(const cv::Mat& rgba, const cv::Rect& box);

 private:
  bool FindEyes(const cv::Mat& rgba, const cv::Rect& box, cv::Point2f& left, cv::Point2f& right);

  cv::CascadeClassifier faces_;
  cv::CascadeClassifier eyes_;  // may be empty: landmarks then follow the box alone
};

}  // namespace gpupixel
