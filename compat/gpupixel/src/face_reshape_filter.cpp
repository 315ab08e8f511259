#include "gpupixel/face_reshape_filter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "cv_view.h"
#include "fail_switch.h"
#include "opencv_setup.h"
#include "gpupixel/face_landmarks.h"
#include "work_lanes.h"

namespace gpupixel {
namespace {

cv::Point2f Landmark(const std::vector<float> &landmarks, int index) {
  return cv::Point2f(landmarks[index * 2], landmarks[index * 2 + 1]);
}

// Local magnification inside a circle: strongest at the centre, none at the radius.
cv::Point2f Zoom(cv::Point2f p, cv::Point2f centre, float radius, float strength) {
  const cv::Point2f d = p - centre;
  const float r2 = radius * radius, d2 = d.dot(d);
  if (d2 >= r2) return p;
  return centre + d * (1.f - strength * (1.f - d2 / r2));
}

float Smoothstep(float t) {
  t = std::clamp(t, 0.f, 1.f);
  return t * t * (3.f - 2.f * t);
}

// The slimming warp in the face's own axes: across (x, from the line through the eyes' middle
// and the chin) and down (y, from the eyes). At each height the jaw's side moves towards the
// middle by shift times the height's weight; the face between them is squeezed evenly, and the
// background beyond the jaw is stretched over a band of margin pixels outside it, so nothing
// outside that band moves.
class Slim {
 public:
  Slim(const std::vector<cv::Point2f> &points, float shift, float margin) : shift_(shift), margin_(margin) {
    const cv::Point2f eyes = 0.5f * (points[kLeftEye] + points[kRightEye]);
    down_ = points[kChin] - eyes;
    const float length = std::max(1.f, std::hypot(down_.x, down_.y));
    down_ *= 1.f / length;
    across_ = cv::Point2f(down_.y, -down_.x);  // from left to right in the picture
    if (across_.dot(points[kContourLast] - points[kContourFirst]) < 0) across_ = -across_;
    origin_ = eyes;
    // The jaw's sides as height -> distance from the middle, one entry per pixel of height.
    chin_ = Local(points[kChin]).y;
    rows_ = std::max(2, static_cast<int>(std::ceil(chin_)) + 1);
    left_.assign(rows_, 0.f);
    right_.assign(rows_, 0.f);
    Side(points, kContourFirst, kChin, left_, -1.f);
    Side(points, kChin, kContourLast, right_, 1.f);
    // Full strength from the mouth's corners' height to halfway to the chin, fading to nothing at
    // the nose's base above and at the chin below.
    top_ = Local(points[kNoseBaseFirst + 2]).y;
    full_ = std::max(top_ + 1.f, 0.5f * (Local(points[kMouthLeft]).y + Local(points[kMouthRight]).y));
    bottom_ = std::max(full_ + 1.f, 0.5f * (full_ + chin_));
  }

  // Where the output pixel p takes its colour from.
  cv::Point2f Source(cv::Point2f p) const {
    const cv::Point2f local = Local(p);
    const float weight = HeightWeight(local.y);
    if (weight <= 0.f) return p;
    const int row = std::clamp(static_cast<int>(local.y), 0, rows_ - 1);
    const float side = local.x < 0.f ? left_[row] : right_[row];
    if (side <= shift_) return p;
    const float s = shift_ * weight, x = std::abs(local.x);
    float moved;
    if (x >= side + margin_) {
      return p;
    } else if (x >= side - s) {
      // The band outside: [side - s, side + margin] shows [side, side + margin].
      moved = side + (x - (side - s)) * margin_ / (margin_ + s);
    } else {
      // The face inside: [0, side - s] shows [0, side], squeezed evenly towards the middle.
      moved = x * side / (side - s);
    }
    const float dx = (local.x < 0.f ? -moved : moved) - local.x;
    return p + dx * across_;
  }

  // The part of the frame the warp can change.
  cv::Rect Reach(const std::vector<cv::Point2f> &points) const {
    std::vector<cv::Point2f> corners;
    for (int i = kContourFirst; i <= kContourLast; ++i) {
      const float outwards = Local(points[i]).x < 0.f ? -margin_ : margin_;
      corners.push_back(points[i] + outwards * across_);
    }
    const cv::Rect box = cv::boundingRect(corners);
    return cv::Rect(box.x - 1, box.y - 1, box.width + 2, box.height + 2);
  }

 private:
  cv::Point2f Local(cv::Point2f p) const {
    const cv::Point2f d = p - origin_;
    return cv::Point2f(d.dot(across_), d.dot(down_));
  }

  float HeightWeight(float y) const {
    if (y <= top_ || y >= chin_) return 0.f;
    if (y < full_) return Smoothstep((y - top_) / (full_ - top_));
    if (y <= bottom_) return 1.f;
    return 1.f - Smoothstep((y - bottom_) / (chin_ - bottom_));
  }

  // Fills one side's distances from the jaw points first..last (in height order either way).
  void Side(const std::vector<cv::Point2f> &points, int first, int last, std::vector<float> &side, float sign) {
    std::vector<cv::Point2f> line;
    for (int i = first; i <= last; ++i) line.push_back(Local(points[i]));
    std::sort(line.begin(), line.end(), [](const cv::Point2f &a, const cv::Point2f &b) { return a.y < b.y; });
    for (int row = 0; row < rows_; ++row) {
      const float y = static_cast<float>(row) + 0.5f;
      float x = line.front().x;
      if (y >= line.back().y) {
        x = line.back().x;
      } else {
        for (size_t i = 1; i < line.size(); ++i) {
          if (y <= line[i].y) {
            const float span = std::max(1e-3f, line[i].y - line[i - 1].y);
            x = line[i - 1].x + (y - line[i - 1].y) / span * (line[i].x - line[i - 1].x);
            break;
          }
        }
      }
      side[row] = std::max(0.f, sign * x);
    }
  }

  float shift_, margin_;
  cv::Point2f origin_, down_, across_;
  float chin_ = 0.f, top_ = 0.f, full_ = 0.f, bottom_ = 0.f;
  int rows_ = 0;
  std::vector<float> left_, right_;
};

}  // namespace

std::shared_ptr<FaceReshapeFilter> FaceReshapeFilter::Create() {
  SetUpOpenCv();
  if (FailRequested("FaceReshapeFilter::Create")) return nullptr;
  return std::shared_ptr<FaceReshapeFilter>(new FaceReshapeFilter());
}

void FaceReshapeFilter::SetFaceLandmarks(const std::vector<float> &landmarks) { landmarks_ = landmarks; }
void FaceReshapeFilter::SetFaceSlimLevel(float level) { slim_level_ = std::clamp(level, 0.f, 1.f); }
void FaceReshapeFilter::SetEyeZoomLevel(float level) { eye_zoom_level_ = std::clamp(level, 0.f, 1.f); }

bool FaceReshapeFilter::Apply(const RgbaImage &in, RgbaImage &out) {
  CopyPicture(in, out);
  if (static_cast<int>(landmarks_.size()) < kLandmarkFloats || (slim_level_ <= 0.f && eye_zoom_level_ <= 0.f)) {
    return true;
  }
  std::vector<cv::Point2f> points(kLandmarkCount);
  for (int i = 0; i < kLandmarkCount; ++i) points[i] = Landmark(landmarks_, i);
  const float face_width = std::max(1.f, static_cast<float>(cv::norm(points[kContourLast] - points[kContourFirst])));
  const float eye_distance = std::max(1.f, static_cast<float>(cv::norm(points[kRightEye] - points[kLeftEye])));
  // The jaw moves in by up to 9 % of the face's width; the background beside it is pulled along
  // over a band of 7 %, so a face box grown by a tenth on each side holds every change.
  const float slim_shift = std::min(slim_level_ * 0.4f * face_width, 0.09f * face_width);
  const Slim slim(points, slim_shift, 0.07f * face_width);
  const float eye_radius = eye_distance * 0.42f;
  const float eye_strength = eye_zoom_level_ * 0.35f;

  cv::Rect reach;
  if (slim_shift > 0.f) reach = slim.Reach(points);
  if (eye_strength > 0.f) {
    for (int eye : {kLeftEye, kRightEye}) {
      const cv::Point2f c = points[eye];
      reach |= cv::Rect(cvFloor(c.x - eye_radius), cvFloor(c.y - eye_radius), cvCeil(2 * eye_radius) + 2,
                        cvCeil(2 * eye_radius) + 2);
    }
  }
  const cv::Rect area = reach & cv::Rect(0, 0, in.width, in.height);
  if (area.empty()) return true;

  cv::Mat map_x(area.size(), CV_32F), map_y(area.size(), CV_32F);
  const cv::Mat source = View(in);
  cv::Mat target = View(out)(area);
  ForEachPart(area.height, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      float *mx = map_x.ptr<float>(y);
      float *my = map_y.ptr<float>(y);
      for (int x = 0; x < area.width; ++x) {
        cv::Point2f p(static_cast<float>(area.x + x), static_cast<float>(area.y + y));
        if (eye_strength > 0.f) {
          p = Zoom(p, points[kLeftEye], eye_radius, eye_strength);
          p = Zoom(p, points[kRightEye], eye_radius, eye_strength);
        }
        if (slim_shift > 0.f) p = slim.Source(p);
        mx[x] = p.x;
        my[x] = p.y;
      }
    }
    const cv::Range rows(begin, end);
    cv::Mat band = target.rowRange(rows);
    cv::remap(source, band, map_x.rowRange(rows), map_y.rowRange(rows), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  });
  return true;
}

}  // namespace gpupixel
