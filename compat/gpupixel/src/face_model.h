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
  static std::unique_ptr<FaceModel> Load(const std::string &path);
  ~FaceModel();

  // Whether the landmark model's file is there (it is read on first use).
  bool HasLandmarkModel() const;

  // Face boxes in pixels of the RGBA picture, largest first, at most max_faces: a search of the
  // whole picture on a reduced copy.
  std::vector<cv::Rect> DetectBoxes(const cv::Mat &rgba, int max_faces);
  // The face near a box of an earlier frame of a video, searched around it only; false when it
  // is not there any more.
  bool Follow(const cv::Mat &rgba, const cv::Rect &previous, cv::Rect &found);
  // kLandmarkFloats floats for the face in the cascade's box; empty when the landmark model cannot
  // be read.
  std::vector<float> Landmarks(const cv::Mat &rgba, const cv::Rect &box);
  // The landmarks of a face that was at these landmarks in the frame before: one fit from where
  // they were, a few times cheaper than a fit from a cascade's box.
  std::vector<float> Refit(const cv::Mat &rgba, const std::vector<float> &previous);
  // A box as the cascade would frame the face of these landmarks, to follow it from.
  static cv::Rect CascadeBox(const std::vector<float> &landmarks);
  // Whether the landmarks still frame skin, as a face box of the cascade must: the landmark model
  // places its points wherever it is asked to, face or not.
  bool FramesSkin(const cv::Mat &rgba, const std::vector<float> &landmarks) const;

 private:
  FaceModel() = default;
  bool LooksLikeSkin(const cv::Mat &rgba, const cv::Rect &box) const;
  // Fits the landmark model passes times, the first time in the model's box start.
  std::vector<float> Fit(const cv::Mat &rgba, const cv::Rect2f &start, int passes);

  cv::CascadeClassifier faces_;
  std::string landmark_path_;
  std::shared_ptr<const LandmarkModel> landmarks_;
  bool landmarks_tried_ = false;
};

}  // namespace gpupixel
