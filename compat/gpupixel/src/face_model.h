// The face model: finds face boxes on a reduced copy of the picture and estimates the landmark
// points (face_landmarks.h) of each box, placed by the eyes when it can find them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "gpupixel/face_detector.h"

namespace gpupixel {

class FaceModel {
 public:
  // Null when the file is missing or holds no usable face section.
  static std::unique_ptr<FaceModel> Load(const std::string& path);

  // Face boxes in pixels of the RGBA picture, largest first, at most max_faces: a search of the
  // whole picture on a reduced copy.
  std::vector<cv::Rect> DetectBoxes(const cv::Mat& rgba, int max_faces);
  // The face near a box of an earlier frame of a video, searched around it only; false when it
  // is not there any more.
  bool Follow(const cv::Mat& rgba, const cv::Rect& previous, cv::Rect& found);
  // kLandmarkFloats floats for the box. The eyes are searched when the memory holds none or an
  // old one (and the memory is updated), else placed where the memory puts them in the box.
  std::vector<float> Landmarks(const cv::Mat& rgba, const cv::Rect& box, EyeMemory& eyes);

 private:
  bool LooksLikeSkin(const cv::Mat& rgba, const cv::Rect& box) const;
  bool FindEyes(const cv::Mat& rgba, const cv::Rect& box, cv::Point2f& left, cv::Point2f& right);

  cv::CascadeClassifier faces_;
  cv::CascadeClassifier eyes_;  // may be empty: landmarks then follow the box alone
};

}  // namespace gpupixel
