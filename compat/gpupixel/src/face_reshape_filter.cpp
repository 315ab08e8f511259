#include "gpupixel/face_reshape_filter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <opencv2/imgproc.hpp>

#include "cv_view.h"
#include "fail_switch.h"
#include "opencv_setup.h"
#include "gpupixel/face_landmarks.h"

namespace gpupixel {
namespace {

cv::Point2f Landmark(const std::vector<float>& landmarks, int index) {
  return cv::Point2f(landmarks[index * 2], landmarks[index * 2 + 1]);
}

// Local translation inside a circle: the output at p shows what lay at the returned point, so
// content near the centre moves by shift and the move fades smoothly to nothing at the radius.
cv::Point2f Translate(cv::Point2f p, cv::Point2f centre, float radius, cv::Point2f shift) {
  const cv::Point2f d = p - centre;
  const float r2 = radius * radius, d2 = d.dot(d);
  if (d2 >= r2) return p;
  const float falloff = 1.f - d2 / r2;
  return p - falloff * falloff * shift;
}

// Local magnification inside a circle: strongest at the centre, none at the radius.
cv::Point2f Zoom(cv::Point2f p, cv::Point2f centre, float radius, float strength) {
  const cv::Point2f d = p - centre;
  const float r2 = radius * radius, d2 = d.dot(d);
  if (d2 >= r2) return p;
  return centre + d * (1.f - strength * (1.f - d2 / r2));
}

}  // namespace

std::shared_ptr<FaceReshapeFilter> FaceReshapeFilter::Create() {
  SetUpOpenCv();
  if (FailRequested("FaceReshapeFilter::Create")) return nullptr;
  return std::shared_ptr<FaceReshapeFilter>(new FaceReshapeFilter());
}

void FaceReshapeFilter::SetFaceLandmarks(const std::vector<float>& landmarks) { landmarks_ = landmarks; }
void FaceReshapeFilter::SetFaceSlimLevel(float level) { slim_level_ = std::clamp(level, 0.f, 1.f); }
void FaceReshapeFilter::SetEyeZoomLevel(float level) { eye_zoom_level_ = std::clamp(level, 0.f, 1.f); }

bool FaceReshapeFilter::Apply(const RgbaImage& in, RgbaImage& out) {
  CopyPicture(in, out);
  if (static_cast<int>(landmarks_.size()) < kLandmarkFloats || (slim_level_ <= 0.f && eye_zoom_level_ <= 0.f)) {
    return true;
  }
  std::vector<cv::Point2f> points(kLandmarkCount);
  for (int i = 0; i < kLandmarkCount; ++i) points[i] = Landmark(landmarks_, i);
  const cv::Rect face = cv::boundingRect(points);
  const float face_width = std::max(1.f, std::hypot(points[kContourLast].x - points[kContourFirst].x,
                                                    points[kContourLast].y - points[kContourFirst].y));
  const float eye_distance = std::max(1.f, std::hypot(points[kRightEye].x - points[kLeftEye].x,
                                                      points[kRightEye].y - points[kLeftEye].y));
  // The warps reach a quarter face width beyond the points they move: the margin holds them.
  const int margin = static_cast<int>(face_width * 0.5f);
  const cv::Rect area = cv::Rect(face.x - margin, face.y - margin, face.width + 2 * margin,
                                 face.height + 2 * margin) &
                        cv::Rect(0, 0, in.width, in.height);
  if (area.empty()) return true;

  // The sides of the lower face move towards the nose, the cheeks most; the chin and the mouth
  // stay where they are.
  struct pull_s {
    int point;
    float weight;
  };
  const pull_s pulls[] = {{3, 0.5f}, {4, 1.f}, {5, 0.6f}, {11, 0.6f}, {12, 1.f}, {13, 0.5f}};
  const cv::Point2f nose = points[kNoseTip];
  // A shift well below the radius keeps the warp free of folds.
  const float slim_radius = face_width * 0.3f;
  const float slim_shift = std::min(slim_level_ * face_width * 0.4f, slim_radius * 0.3f);
  const float eye_radius = eye_distance * 0.42f;
  const float eye_strength = eye_zoom_level_ * 0.35f;

  // Each pull's move is the same for every pixel.
  cv::Point2f shifts[std::size(pulls)];
  for (size_t i = 0; i < std::size(pulls); ++i) {
    const cv::Point2f towards = nose - points[pulls[i].point];
    const float length = std::max(1.f, std::hypot(towards.x, towards.y));
    shifts[i] = towards * (pulls[i].weight * slim_shift / length);
  }

  cv::Mat map_x(area.size(), CV_32F), map_y(area.size(), CV_32F);
  for (int y = 0; y < area.height; ++y) {
    float* mx = map_x.ptr<float>(y);
    float* my = map_y.ptr<float>(y);
    for (int x = 0; x < area.width; ++x) {
      cv::Point2f p(static_cast<float>(area.x + x), static_cast<float>(area.y + y));
      if (eye_strength > 0.f) {
        p = Zoom(p, points[kLeftEye], eye_radius, eye_strength);
        p = Zoom(p, points[kRightEye], eye_radius, eye_strength);
      }
      if (slim_shift > 0.f) {
        for (size_t i = 0; i < std::size(pulls); ++i) p = Translate(p, points[pulls[i].point], slim_radius, shifts[i]);
      }
      mx[x] = p.x;
      my[x] = p.y;
    }
  }
  const cv::Mat source = View(in);
  cv::Mat target = View(out)(area);
  cv::remap(source, target, map_x, map_y, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  return true;
}

}  // namespace gpupixel
