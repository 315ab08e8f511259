// The 68-point landmark model: a dlib shape predictor read from the models folder the first time
// a face needs its landmarks, and shared by every detector and segmenter of the process from then
// on (it takes some 65 MB, and reading it a good part of a second).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace gpupixel {

class LandmarkModel {
 public:
  // The model of that file, read on the first call for the file and kept; null when it cannot be
  // read (then every later call for the file answers null at once).
  static std::shared_ptr<const LandmarkModel> Shared(const std::string &path);
  ~LandmarkModel();

  // The 68 points of the face inside box (a face box as the model's own detector frames it), on
  // an 8-bit grey picture. Reads only the pixels around the box.
  std::vector<cv::Point2f> Fit(const cv::Mat &gray, const cv::Rect2f &box) const;

  // The box the model frames for a face whose 68 points are these: a second fit from it settles
  // points that started from another detector's box.
  static cv::Rect2f BoxOf(const std::vector<cv::Point2f> &points);

 private:
  struct Predictor;
  LandmarkModel();
  std::unique_ptr<Predictor> predictor_;
};

}  // namespace gpupixel
