#include "gpupixel/vnn_portrait_segmenter.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include <opencv2/imgproc.hpp>

#include "face_model.h"
#include "fail_switch.h"
#include "opencv_setup.h"
#include "gpupixel/resource_layout.h"
#include "model_file.h"

namespace gpupixel {
namespace {

// The likely shape of a person below a face box (x, y, w, h) in mask pixels: grabCut labels for
// sure background far away, probable background around, probable person for head, neck and
// shoulders, sure person for the inner face and the trunk below it down to the bottom edge.
void SeedPerson(cv::Mat& labels, const cv::Rect2f& face) {
  const float cx = face.x + face.width / 2.f, w = face.width, h = face.height;
  const float bottom = static_cast<float>(labels.rows);
  auto point = [](float x, float y) { return cv::Point(cvRound(x), cvRound(y)); };
  cv::rectangle(labels, point(cx - 3.f * w, face.y - 0.8f * h), point(cx + 3.f * w, bottom), cv::GC_PR_BGD, cv::FILLED);
  cv::ellipse(labels, point(cx, face.y + 0.45f * h), cv::Size(cvRound(0.62f * w), cvRound(0.78f * h)), 0, 0, 360,
              cv::GC_PR_FGD, cv::FILLED);
  const std::vector<cv::Point> body = {point(cx - 0.35f * w, face.y + 0.95f * h), point(cx + 0.35f * w, face.y + 0.95f * h),
                                       point(cx + 0.6f * w, face.y + 1.3f * h),   point(cx + 1.6f * w, face.y + 1.9f * h),
                                       point(cx + 1.8f * w, bottom),              point(cx - 1.8f * w, bottom),
                                       point(cx - 1.6f * w, face.y + 1.9f * h),   point(cx - 0.6f * w, face.y + 1.3f * h)};
  cv::fillPoly(labels, std::vector<std::vector<cv::Point>>{body}, cv::GC_PR_FGD);
  cv::ellipse(labels, point(cx, face.y + 0.5f * h), cv::Size(cvRound(0.3f * w), cvRound(0.38f * h)), 0, 0, 360,
              cv::GC_FGD, cv::FILLED);
  // The neck and the middle of the body run down from under the chin to the bottom edge, whatever
  // their colour: a close-up ends in them, and a shirt may have the wall's colour.
  const std::vector<cv::Point> trunk = {point(cx - 0.3f * w, face.y + 1.0f * h), point(cx + 0.3f * w, face.y + 1.0f * h),
                                        point(cx + 0.5f * w, face.y + 1.3f * h),  point(cx + 0.5f * w, bottom),
                                        point(cx - 0.5f * w, bottom),             point(cx - 0.5f * w, face.y + 1.3f * h)};
  cv::fillPoly(labels, std::vector<std::vector<cv::Point>>{trunk}, cv::GC_FGD);
}

}  // namespace

VNNPortraitSegmenter::VNNPortraitSegmenter() = default;
VNNPortraitSegmenter::~VNNPortraitSegmenter() = default;

bool VNNPortraitSegmenter::Init(const std::string& models_dir) {
  SetUpOpenCv();
  faces_.reset();
  mask_width_ = mask_height_ = 0;
  if (FailRequested("VNNPortraitSegmenter::Init")) return false;
  const std::string folder = models_dir.empty() || models_dir.back() == '/' ? models_dir : models_dir + '/';
  const auto sections = ReadModelSections(folder + resources::kPortraitModel);
  auto shape = sections.find("mask");
  if (shape == sections.end()) return false;
  std::istringstream values(shape->second);
  int width = 0, height = 0, iterations = 0;
  if (!(values >> width >> height >> iterations) || width < 16 || height < 16 || width > 1024 || height > 1024 ||
      iterations < 1 || iterations > 10) {
    return false;
  }
  faces_ = FaceModel::Load(folder + resources::kFaceModel);
  if (!faces_) return false;
  mask_width_ = width;
  mask_height_ = height;
  iterations_ = iterations;
  return true;
}

bool VNNPortraitSegmenter::Apply(const unsigned char* rgba, int width, int height, unsigned char* mask,
                                 int mask_width, int mask_height) {
  if (!faces_ || rgba == nullptr || mask == nullptr || width <= 0 || height <= 0 || mask_width != mask_width_ ||
      mask_height != mask_height_ || FailRequested("VNNPortraitSegmenter::Apply")) {
    return false;
  }
  const cv::Mat picture(height, width, CV_8UC4, const_cast<unsigned char*>(rgba));
  const auto boxes = faces_->DetectBoxes(picture, 3);
  if (boxes.empty()) return false;
  cv::Mat small;
  cv::resize(picture, small, cv::Size(mask_width, mask_height), 0, 0, cv::INTER_AREA);
  cv::cvtColor(small, small, cv::COLOR_RGBA2BGR);
  const float sx = static_cast<float>(mask_width) / width, sy = static_cast<float>(mask_height) / height;
  cv::Mat labels(mask_height, mask_width, CV_8UC1, cv::Scalar(cv::GC_BGD));
  for (const auto& box : boxes) {
    SeedPerson(labels, cv::Rect2f(box.x * sx, box.y * sy, box.width * sx, box.height * sy));
  }
  try {
    cv::Mat background_model, person_model;
    cv::grabCut(small, labels, cv::Rect(), background_model, person_model, iterations_, cv::GC_INIT_WITH_MASK);
  } catch (const cv::Exception&) {
    // Too little of one kind to learn colours from: the seed shape stands as it is.
  }
  cv::Mat person = (labels == cv::GC_FGD) | (labels == cv::GC_PR_FGD);
  cv::GaussianBlur(person, person, cv::Size(5, 5), 0);
  cv::Mat out(mask_height, mask_width, CV_8UC1, mask);
  person.copyTo(out);
  return true;
}

}  // namespace gpupixel
