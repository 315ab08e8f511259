#include "gpupixel/face_makeup_filter.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "cv_view.h"
#include "fail_switch.h"
#include "opencv_setup.h"
#include "gpupixel/face_landmarks.h"
#include "gpupixel/resource_layout.h"
#include "picture_file.h"
#include "resource_files.h"

namespace gpupixel {
namespace {

cv::Point2f Landmark(const std::vector<float> &landmarks, int index) {
  return cv::Point2f(landmarks[index * 2], landmarks[index * 2 + 1]);
}

std::vector<cv::Point2f> Landmarks(const std::vector<float> &landmarks, int first, int last) {
  std::vector<cv::Point2f> points;
  for (int i = first; i <= last; ++i) points.push_back(Landmark(landmarks, i));
  return points;
}

// Supersampling of the lip mask: its edge follows the landmarks to a quarter pixel.
constexpr int kSubpixels = 4;

// A polygon in frame pixels (a point is a pixel's centre) drawn into a mask of area's pixels,
// kSubpixels times finer.
void FillFine(cv::Mat &fine, const cv::Rect &area, const std::vector<cv::Point2f> &polygon, uint8_t value) {
  constexpr int kShift = 4;
  std::vector<cv::Point> scaled;
  for (const auto &p : polygon) {
    const float x = ((p.x - area.x + 0.5f) * kSubpixels - 0.5f) * (1 << kShift);
    const float y = ((p.y - area.y + 0.5f) * kSubpixels - 0.5f) * (1 << kShift);
    scaled.emplace_back(cvRound(x), cvRound(y));
  }
  cv::fillPoly(fine, std::vector<std::vector<cv::Point>>{scaled}, cv::Scalar(value), cv::LINE_8, kShift);
}

// A polygon pushed away from its centroid by grow pixels (shrunk when grow is negative).
std::vector<cv::Point2f> Grown(const std::vector<cv::Point2f> &polygon, float grow) {
  cv::Point2f centre(0.f, 0.f);
  for (const auto &p : polygon) centre += p;
  centre *= 1.f / static_cast<float>(polygon.size());
  std::vector<cv::Point2f> out;
  for (const auto &p : polygon) {
    const cv::Point2f d = p - centre;
    const float length = std::max(1e-3f, std::hypot(d.x, d.y));
    out.push_back(p + d * (grow / length));
  }
  return out;
}

}  // namespace

void FaceMakeupFilter::SetFaceLandmarks(const std::vector<float> &landmarks) { landmarks_ = landmarks; }

void FaceMakeupFilter::SetBlendLevel(float level) { blend_level_ = std::clamp(level, 0.f, 1.f); }

bool FaceMakeupFilter::LoadTexture(const char *file_name) {
  SetUpOpenCv();
  return ReadPng(ResourceFile("res", file_name), texture_) && !texture_.Empty();
}

bool FaceMakeupFilter::Apply(const RgbaImage &in, RgbaImage &out) {
  CopyPicture(in, out);
  if (blend_level_ > 0.f && static_cast<int>(landmarks_.size()) >= kLandmarkFloats) Paint(out);
  return true;
}

std::shared_ptr<LipstickFilter> LipstickFilter::Create() {
  if (FailRequested("LipstickFilter::Create")) return nullptr;
  std::shared_ptr<LipstickFilter> filter(new LipstickFilter());
  if (!filter->LoadTexture(resources::kMouth)) return nullptr;
  // The swatch's colour, weighed by its alpha, and its mean alpha as the colour's strength.
  double sum[3] = {0, 0, 0}, weight = 0;
  const size_t count = filter->texture_.pixels.size() / 4;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t *p = &filter->texture_.pixels[i * 4];
    for (int k = 0; k < 3; ++k) sum[k] += p[k] * p[3];
    weight += p[3];
  }
  if (weight <= 0) return nullptr;
  for (int k = 0; k < 3; ++k) filter->colour_[k] = static_cast<float>(sum[k] / weight);
  filter->strength_ = static_cast<float>(weight / count / 255.0);
  return filter;
}

void LipstickFilter::Paint(RgbaImage &out) const {
  const float mouth_width = cv::norm(Landmark(landmarks_, kMouthRight) - Landmark(landmarks_, kMouthLeft));
  // The landmarks' lip line runs a little inside the lips' visible edge: the paint reaches a
  // little further out, and a little into the mouth opening.
  const float edge = std::clamp(0.02f * mouth_width, 0.3f, 3.f);
  const std::vector<cv::Point2f> outer = Grown(Landmarks(landmarks_, kOuterLipFirst, kOuterLipLast), edge);
  const std::vector<cv::Point2f> opening = Grown(Landmarks(landmarks_, kInnerLipFirst, kInnerLipLast), -edge);
  const cv::Rect bounds = cv::boundingRect(outer);
  const int margin = 3;
  const cv::Rect area =
      cv::Rect(bounds.x - margin, bounds.y - margin, bounds.width + 2 * margin, bounds.height + 2 * margin) &
      cv::Rect(0, 0, out.width, out.height);
  if (area.empty()) return;
  cv::Mat fine(area.height * kSubpixels, area.width * kSubpixels, CV_8UC1, cv::Scalar(0));
  FillFine(fine, area, outer, 255);
  FillFine(fine, area, opening, 0);
  cv::Mat coverage;
  cv::resize(fine, coverage, area.size(), 0, 0, cv::INTER_AREA);
  // A soft edge, no wider than a pixel: lipstick has a clear outline.
  cv::GaussianBlur(coverage, coverage, cv::Size(3, 3), 0.6);

  const float lip_luma = 0.299f * colour_[0] + 0.587f * colour_[1] + 0.114f * colour_[2] + 1.f;
  cv::Mat frame = View(out)(area);
  for (int y = 0; y < area.height; ++y) {
    const uint8_t *c = coverage.ptr<uint8_t>(y);
    uint8_t *p = frame.ptr<uint8_t>(y);
    for (int x = 0; x < area.width; ++x, p += 4) {
      if (c[x] == 0) continue;
      // The lip colour at the lip's own brightness, so shading and highlights stay; teeth
      // (bright and nearly grey) keep their colour.
      const float luma = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
      const int brightest = std::max({p[0], p[1], p[2]}), darkest = std::min({p[0], p[1], p[2]});
      const bool tooth = luma > 150.f && brightest - darkest < 0.2f * brightest;
      const float weight = blend_level_ * strength_ * c[x] / 255.f * (tooth ? 0.15f : 1.f);
      const float gain = std::min(2.5f, luma / lip_luma);
      for (int k = 0; k < 3; ++k) {
        const float tinted = std::min(255.f, colour_[k] * gain);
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

void BlusherFilter::Paint(RgbaImage &out) const {
  const cv::Point2f left_eye = Landmark(landmarks_, kLeftEye), right_eye = Landmark(landmarks_, kRightEye);
  const float face_width = std::max(
      1.f, static_cast<float>(cv::norm(Landmark(landmarks_, kContourLast) - Landmark(landmarks_, kContourFirst))));
  const float angle = std::atan2(right_eye.y - left_eye.y, right_eye.x - left_eye.x);
  // An oval on the cheekbone, wider than high, kept well inside the cheek.
  const float half_across = 0.12f * face_width, half_down = 0.085f * face_width;
  const float cos_a = std::cos(angle), sin_a = std::sin(angle);
  const float sx = 2.f * half_across / texture_.width, sy = 2.f * half_down / texture_.height;
  for (int cheek : {kLeftCheek, kRightCheek}) {
    const cv::Point2f centre = Landmark(landmarks_, cheek);
    const float reach = std::max(half_across, half_down) + 1.f;
    const cv::Rect area =
        cv::Rect(cvFloor(centre.x - reach), cvFloor(centre.y - reach), cvCeil(2 * reach) + 1, cvCeil(2 * reach) + 1) &
        cv::Rect(0, 0, out.width, out.height);
    if (area.empty()) continue;
    // Texture pixel (u, v) lands at centre + R * S * ((u, v) - texture centre), in area's pixels.
    const float tu = texture_.width / 2.f - 0.5f, tv = texture_.height / 2.f - 0.5f;
    cv::Matx23d to_area(cos_a * sx, -sin_a * sy, 0, sin_a * sx, cos_a * sy, 0);
    to_area(0, 2) = centre.x - area.x - (to_area(0, 0) * tu + to_area(0, 1) * tv);
    to_area(1, 2) = centre.y - area.y - (to_area(1, 0) * tu + to_area(1, 1) * tv);
    cv::Mat spot;
    cv::warpAffine(View(texture_), spot, cv::Mat(to_area), area.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   cv::Scalar::all(0));
    cv::Mat frame = View(out)(area);
    for (int y = 0; y < area.height; ++y) {
      const uint8_t *s = spot.ptr<uint8_t>(y);
      uint8_t *p = frame.ptr<uint8_t>(y);
      for (int x = 0; x < area.width; ++x, s += 4, p += 4) {
        if (s[3] == 0) continue;
        const float weight = blend_level_ * s[3] / 255.f;
        for (int k = 0; k < 3; ++k) p[k] = cv::saturate_cast<uint8_t>(p[k] + weight * (s[k] - p[k]));
      }
    }
  }
}

}  // namespace gpupixel
