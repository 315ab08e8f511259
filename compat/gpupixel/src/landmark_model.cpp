#include "landmark_model.h"

#include <cmath>
#include <map>
#include <mutex>

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/opencv/cv_image.h>

namespace gpupixel {

struct LandmarkModel::Predictor {
  dlib::shape_predictor model;
};

LandmarkModel::LandmarkModel() : predictor_(std::make_unique<Predictor>()) {}
LandmarkModel::~LandmarkModel() = default;

std::shared_ptr<const LandmarkModel> LandmarkModel::Shared(const std::string &path) {
  static std::mutex lock;
  // A model once read stays for the life of the process: a preview that starts again, with a new
  // engine, finds it at once. A file that could not be read is remembered too, so that a missing
  // model costs one try.
  static auto *known = new std::map<std::string, std::shared_ptr<const LandmarkModel>>();
  static auto *failed = new std::map<std::string, bool>();
  std::lock_guard<std::mutex> hold(lock);
  if (auto kept = (*known)[path]) return kept;
  if ((*failed)[path]) return nullptr;
  std::shared_ptr<LandmarkModel> model(new LandmarkModel());
  try {
    dlib::deserialize(path) >> model->predictor_->model;
  } catch (const std::exception &) {
    (*failed)[path] = true;
    return nullptr;
  }
  if (model->predictor_->model.num_parts() != 68) {
    (*failed)[path] = true;
    return nullptr;
  }
  (*known)[path] = model;
  return model;
}

std::vector<cv::Point2f> LandmarkModel::Fit(const cv::Mat &gray, const cv::Rect2f &box) const {
  const dlib::cv_image<unsigned char> picture(gray);
  const dlib::drectangle frame(box.x, box.y, box.x + box.width - 1.f, box.y + box.height - 1.f);
  const dlib::full_object_detection shape = predictor_->model(picture, frame);
  std::vector<cv::Point2f> points(shape.num_parts());
  for (unsigned long i = 0; i < shape.num_parts(); ++i) {
    points[i] = cv::Point2f(static_cast<float>(shape.part(i).x()), static_cast<float>(shape.part(i).y()));
  }
  return points;
}

cv::Rect2f LandmarkModel::BoxOf(const std::vector<cv::Point2f> &points) {
  // Measured on the model's own detector: its square box is about 2.86 times the points' spread,
  // centred a little right of and below their mean.
  cv::Point2f mean(0.f, 0.f);
  for (const auto &p : points) mean += p;
  mean *= 1.f / static_cast<float>(points.size());
  double spread = 0.0;
  for (const auto &p : points) spread += (p - mean).dot(p - mean);
  const float size = static_cast<float>(2.86 * std::sqrt(spread / points.size()));
  const cv::Point2f centre = mean + cv::Point2f(0.02f * size, 0.035f * size);
  return cv::Rect2f(centre.x - size / 2.f, centre.y - size / 2.f, size, size);
}

}  // namespace gpupixel
