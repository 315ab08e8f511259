#include "gpupixel/face_makeup_filter.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "cv_view.h"
#include "fail_switch.h"
#include "opencv_setup.h"
#include "gpupixel/face_landmarks.h"
#include "gpupixel/resource_layout.h"
#include "resource_files.h"

namespace gpupixel {
namespace {

cv::Point2f Landmark(const std::vector<float>& landmarks, int index) {
  return cv::Point2f(landmarks[index * 2], landmarks[index * 2 + 1]);
}

}  // namespace

void FaceMakeupFilter::SetFaceLandmarks(const std::vector<float>& landmarks) { landmarks_ = landmarks; }

void FaceMakeupFilter::SetBlendLevel(float level) { blend_level_ = std::clamp(level, 0.f, 1.f); }

bool FaceMakeupFilter::LoadTexture(const char* file_name) {
  SetUpOpenCv();
  cv::Mat picture = cv::imread(ResourceFile("res", file_name), cv::IMREAD_UNCHANGED);
  if (picture.empty() || picture.channels() != 4) return false;
  cv::cvtColor(picture, picture, cv::COLOR_BGRA2RGBA);
  cv::Mat target = Allocate(texture_, picture.cols, picture.rows);
  picture.copyTo(target);
  return true;
}

bool FaceMakeupFilter::Apply(const RgbaImage& in, RgbaImage& out) {
  CopyPicture(in, out);
  if (blend_level_ > 0.f && static_cast<int>(landmarks_.size()) >= kLandmarkFloats) Paint(out);
  return true;
}

std::shared_ptr<LipstickFilter> LipstickFilter::Create() {
  if (FailRequested("LipstickFilter::Create")) return nullptr;
  std::shared_ptr<LipstickFilter> filter(new LipstickFilter());
  if (!filter->LoadTexture(resources::kMouth)) return nullptr;
  return filter;
}

void LipstickFilter::Paint(RgbaImage& out) const {
  const cv::Point2f from[3] = {{resources::kMouthLeftX, resources::kMouthLeftY},
                               {resources::kMouthRightX, resources::kMouthRightY},
                               {resources::kMouthBottomX, resources::kMouthBottomY}};
  const cv::Point2f to[3] = {Landmark(landmarks_, kMouthLeft), Landmark(landmarks_, kMouthRight),
                             Landmark(landmarks_, kLowerLipBottom)};
  cv::Mat transform = cv::getAffineTransform(from, to);
  // The texture's corners decide which part of the frame can change.
  std::vector<cv::Point2f> corners = {{0.f, 0.f},
                                      {static_cast<float>(texture_.width), 0.f},
                                      {0.f, static_cast<float>(texture_.height)},
                                      {static_cast<float>(texture_.width), static_cast<float>(texture_.height)}};
  cv::transform(corners, corners, transform);
  const cv::Rect area = cv::boundingRect(corners) & cv::Rect(0, 0, out.width, out.height);
  if (area.empty()) return;
  transform.at<double>(0, 2) -= area.x;
  transform.at<double>(1, 2) -= area.y;
  cv::Mat lips;
  cv::warpAffine(View(texture_), lips, transform, area.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                 cv::Scalar::all(0));
  cv::Mat frame = View(out)(area);
  for (int y = 0; y < area.height; ++y) {
    const uint8_t* l = lips.ptr<uint8_t>(y);
    uint8_t* p = frame.ptr<uint8_t>(y);
    for (int x = 0; x < area.width; ++x, l += 4, p += 4) {
      if (l[3] == 0) continue;
      // The lip colour at the lip's own brightness, so shading and highlights stay; teeth
      // (bright and nearly grey) keep their colour.
      const float lip_luma = 0.299f * l[0] + 0.587f * l[1] + 0.114f * l[2] + 1.f;
      const float luma = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
      const int brightest = std::max({p[0], p[1], p[2]}), darkest = std::min({p[0], p[1], p[2]});
      const bool tooth = luma > 150.f && brightest - darkest < 0.2f * brightest;
      const float weight = blend_level_ * 0.85f * l[3] / 255.f * (tooth ? 0.15f : 1.f);
      const float gain = std::min(2.5f, luma / lip_luma);
      for (int k = 0; k < 3; ++k) {
        const float tinted = std::min(255.f, l[k] * gain);
        p[k] = cv::saturate_cast<uint8_t>(p[k] + weight * (tinted - p[k]));
      }
    }
  }
}

std::shared_ptr<BlusherFilter> BlusherFilter::Create() {
  if (FailRequested("BlusherFilter::Create")) return nullptr;
  std::shared_ptr<BlusherFilter> filter(new BlusherFilter());
  if (!filter->LoadTexture(resources::kBlusher)) return nullptr;
  return filter;
}

void BlusherFilter::Paint(RgbaImage& out) const {
  const cv::Point2f left_eye = Landmark(landmarks_, kLeftEye), right_eye = Landmark(landmarks_, kRightEye);
  const float eye_distance = std::hypot(right_eye.x - left_eye.x, right_eye.y - left_eye.y);
  const int size = std::max(4, static_cast<int>(eye_distance * 0.9f));
  cv::Mat spot;
  cv::resize(View(texture_), spot, cv::Size(size, size), 0, 0, cv::INTER_AREA);
  for (int cheek : {kLeftCheek, kRightCheek}) {
    const cv::Point2f centre = Landmark(landmarks_, cheek);
    const cv::Rect place(cvRound(centre.x - size / 2.f), cvRound(centre.y - size / 2.f), size, size);
    const cv::Rect area = place & cv::Rect(0, 0, out.width, out.height);
    if (area.empty()) continue;
    cv::Mat frame = View(out)(area);
    const cv::Mat blush = spot(cv::Rect(area.x - place.x, area.y - place.y, area.width, area.height));
    for (int y = 0; y < area.height; ++y) {
      const uint8_t* s = blush.ptr<uint8_t>(y);
      uint8_t* p = frame.ptr<uint8_t>(y);
      for (int x = 0; x < area.width; ++x, s += 4, p += 4) {
        const float weight = blend_level_ * s[3] / 255.f;
        for (int k = 0; k < 3; ++k) p[k] = cv::saturate_cast<uint8_t>(p[k] + weight * (s[k] - p[k]));
      }
    }
  }
}

}  // namespace gpupixel
