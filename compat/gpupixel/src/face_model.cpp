#include "face_model.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include <opencv2/imgproc.hpp>

#include "gpupixel/face_landmarks.h"
#include "model_file.h"

namespace gpupixel {
namespace {

// Faces are searched on a copy at most this wide; a webcam face stays above the cascade's
// 24-pixel window there.
constexpr int kDetectWidth = 400;
// A face box needs this share of skin colour in its middle.
constexpr double kSkinShare = 0.55;
// Following a face, the search area is its earlier box grown by half its size on every side,
// scaled so that the face is about this wide.
constexpr int kFollowWidth = 64;
// A followed face's eyes are searched on every this many frames; in between they move with the
// face box (the eye search costs as much as following the face).
constexpr int kEyeSearchInterval = 4;

bool ReadCascade(const std::string& xml, cv::CascadeClassifier& cascade) {
  try {
    cv::FileStorage storage(xml, cv::FileStorage::READ | cv::FileStorage::MEMORY);
    return storage.isOpened() && cascade.read(storage.getFirstTopLevelNode()) && !cascade.empty();
  } catch (const cv::Exception&) {
    return false;
  }
}

// Where the landmarks sit in a face box, in box units (0,0 top left, 1,1 bottom right).
std::vector<cv::Point2f> LandmarkTemplate() {
  std::vector<cv::Point2f> points(kLandmarkCount);
  for (int i = 0; i <= kContourLast; ++i) {
    const double angle = CV_PI - i * CV_PI / static_cast<int>(kContourLast);  // left temple, chin, right temple
    points[i] = cv::Point2f(static_cast<float>(0.5 + 0.42 * std::cos(angle)),
                            static_cast<float>(0.42 + 0.62 * std::sin(angle)));
  }
  points[kLeftEye] = {0.31f, 0.40f};
  points[kRightEye] = {0.69f, 0.40f};
  points[kNoseTip] = {0.50f, 0.62f};
  points[kMouthLeft] = {0.34f, 0.795f};
  points[kMouthRight] = {0.66f, 0.795f};
  points[kUpperLipTop] = {0.50f, 0.755f};
  points[kLowerLipBottom] = {0.50f, 0.865f};
  points[kMouthCentre] = {0.50f, 0.805f};
  points[kLeftCheek] = {0.27f, 0.66f};
  points[kRightCheek] = {0.73f, 0.66f};
  return points;
}

// Share of skin-coloured pixels in the middle of a box: the cascade also answers to some
// textures, a face has skin in its middle.
double SkinShare(const cv::Mat& rgba, const cv::Rect& box) {
  const cv::Rect middle = cv::Rect(box.x + box.width / 4, box.y + box.height * 3 / 10, box.width / 2, box.height / 2) &
                          cv::Rect(0, 0, rgba.cols, rgba.rows);
  if (middle.empty()) return 0.0;
  cv::Mat rgb, ycrcb, skin;
  cv::cvtColor(rgba(middle), rgb, cv::COLOR_RGBA2RGB);
  cv::cvtColor(rgb, ycrcb, cv::COLOR_RGB2YCrCb);
  cv::inRange(ycrcb, cv::Scalar(30, 133, 77), cv::Scalar(255, 173, 127), skin);
  return static_cast<double>(cv::countNonZero(skin)) / middle.area();
}

}  // namespace

std::unique_ptr<FaceModel> FaceModel::Load(const std::string& path) {
  const auto sections = ReadModelSections(path);
  auto face = sections.find("face");
  if (face == sections.end()) return nullptr;
  std::unique_ptr<FaceModel> model(new FaceModel());
  if (!ReadCascade(face->second, model->faces_)) return nullptr;
  auto eye = sections.find("eye");
  if (eye != sections.end()) ReadCascade(eye->second, model->eyes_);
  return model;
}

std::vector<cv::Rect> FaceModel::DetectBoxes(const cv::Mat& rgba, int max_faces) {
  if (rgba.empty()) return {};
  const double scale = rgba.cols > kDetectWidth ? static_cast<double>(kDetectWidth) / rgba.cols : 1.0;
  cv::Mat small;
  if (scale < 1.0) {
    cv::resize(rgba, small, cv::Size(), scale, scale, cv::INTER_AREA);
  } else {
    small = rgba;
  }
  cv::Mat gray;
  cv::cvtColor(small, gray, cv::COLOR_RGBA2GRAY);
  cv::equalizeHist(gray, gray);
  std::vector<cv::Rect> found;
  faces_.detectMultiScale(gray, found, 1.1, 6, 0, cv::Size(24, 24));
  found.erase(std::remove_if(found.begin(), found.end(),
                             [&](const cv::Rect& box) { return SkinShare(small, box) < kSkinShare; }),
              found.end());
  std::sort(found.begin(), found.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.area() > b.area(); });
  if (static_cast<int>(found.size()) > max_faces) found.resize(static_cast<size_t>(std::max(0, max_faces)));
  for (auto& box : found) {
    box = cv::Rect(cvRound(box.x / scale), cvRound(box.y / scale), cvRound(box.width / scale),
                   cvRound(box.height / scale)) &
          cv::Rect(0, 0, rgba.cols, rgba.rows);
  }
  return found;
}

bool FaceModel::Follow(const cv::Mat& rgba, const cv::Rect& previous, cv::Rect& found) {
  const cv::Rect area = cv::Rect(previous.x - previous.width / 2, previous.y - previous.height / 2, previous.width * 2,
                                 previous.height * 2) &
                        cv::Rect(0, 0, rgba.cols, rgba.rows);
  if (area.width < 24 || area.height < 24) return false;
  const double scale = std::min(1.0, static_cast<double>(kFollowWidth) / previous.width);
  cv::Mat small;
  cv::resize(rgba(area), small, cv::Size(), scale, scale, cv::INTER_AREA);
  cv::Mat gray;
  cv::cvtColor(small, gray, cv::COLOR_RGBA2GRAY);
  cv::equalizeHist(gray, gray);
  const int expected = static_cast<int>(previous.width * scale);
  std::vector<cv::Rect> boxes;
  faces_.detectMultiScale(gray, boxes, 1.15, 4, 0, cv::Size(std::max(24, expected * 2 / 3), std::max(24, expected * 2 / 3)),
                          cv::Size(expected * 3 / 2, expected * 3 / 2));
  if (boxes.empty()) return false;
  const cv::Rect best = *std::max_element(boxes.begin(), boxes.end(),
                                          [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });
  found = cv::Rect(area.x + cvRound(best.x / scale), area.y + cvRound(best.y / scale), cvRound(best.width / scale),
                   cvRound(best.height / scale)) &
          cv::Rect(0, 0, rgba.cols, rgba.rows);
  return LooksLikeSkin(rgba, found);
}

bool FaceModel::LooksLikeSkin(const cv::Mat& rgba, const cv::Rect& box) const { return SkinShare(rgba, box) >= kSkinShare; }

bool FaceModel::FindEyes(const cv::Mat& rgba, const cv::Rect& box, cv::Point2f& left, cv::Point2f& right) {
  if (eyes_.empty()) return false;
  const cv::Rect band = cv::Rect(box.x, box.y + box.height / 5, box.width, box.height * 2 / 5) &
                        cv::Rect(0, 0, rgba.cols, rgba.rows);
  if (band.width < 20 || band.height < 10) return false;
  // The eye cascade needs a face of about 120 pixels; more only costs time.
  const double scale = std::min(1.0, 120.0 / band.width);
  cv::Mat roi;
  cv::resize(rgba(band), roi, cv::Size(), scale, scale, scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
  cv::Mat gray;
  cv::cvtColor(roi, gray, cv::COLOR_RGBA2GRAY);
  cv::equalizeHist(gray, gray);
  std::vector<cv::Rect> eyes;
  const int face_width = roi.cols;
  eyes_.detectMultiScale(gray, eyes, 1.15, 3, 0, cv::Size(face_width / 7, face_width / 7),
                         cv::Size(face_width / 3, face_width / 3));
  const cv::Rect* best_left = nullptr;
  const cv::Rect* best_right = nullptr;
  for (const auto& eye : eyes) {
    const int centre = eye.x + eye.width / 2;
    if (centre < face_width / 2) {
      if (!best_left || eye.area() > best_left->area()) best_left = &eye;
    } else if (!best_right || eye.area() > best_right->area()) {
      best_right = &eye;
    }
  }
  if (!best_left || !best_right) return false;
  auto centre_of = [&](const cv::Rect& eye) {
    return cv::Point2f(static_cast<float>(band.x + (eye.x + eye.width / 2.0) / scale),
                       static_cast<float>(band.y + (eye.y + eye.height / 2.0) / scale));
  };
  left = centre_of(*best_left);
  right = centre_of(*best_right);
  const float distance = right.x - left.x;
  // A pair too close, too far apart or too tilted is a misdetection.
  return distance > 0.25f * box.width && distance < 0.6f * box.width &&
         std::abs(right.y - left.y) < 0.2f * box.width;
}

std::vector<float> FaceModel::Landmarks(const cv::Mat& rgba, const cv::Rect& box, EyeMemory& eyes) {
  static const std::vector<cv::Point2f> shape = LandmarkTemplate();
  std::vector<cv::Point2f> points(shape.size());
  for (size_t i = 0; i < shape.size(); ++i) {
    points[i] = cv::Point2f(box.x + shape[i].x * box.width, box.y + shape[i].y * box.height);
  }
  cv::Point2f left, right;
  bool placed = false;
  if (eyes.known && ++eyes.age < kEyeSearchInterval) {
    left = cv::Point2f(box.x + eyes.left_x * box.width, box.y + eyes.left_y * box.height);
    right = cv::Point2f(box.x + eyes.right_x * box.width, box.y + eyes.right_y * box.height);
    placed = true;
  } else if (FindEyes(rgba, box, left, right)) {
    const float width = static_cast<float>(std::max(1, box.width)), height = static_cast<float>(std::max(1, box.height));
    eyes = {true, (left.x - box.x) / width, (left.y - box.y) / height, (right.x - box.x) / width,
            (right.y - box.y) / height, 0};
    placed = true;
  } else {
    eyes = EyeMemory{};
  }
  if (placed) {
    // Move the template so that its eyes land on the found ones: one similarity transform.
    using complex = std::complex<float>;
    const complex t1(points[kLeftEye].x, points[kLeftEye].y), t2(points[kRightEye].x, points[kRightEye].y);
    const complex e1(left.x, left.y), e2(right.x, right.y);
    const complex a = (e2 - e1) / (t2 - t1);
    for (auto& p : points) {
      const complex moved = e1 + a * (complex(p.x, p.y) - t1);
      p = cv::Point2f(moved.real(), moved.imag());
    }
  }
  std::vector<float> flat;
  flat.reserve(points.size() * 2);
  for (const auto& p : points) {
    flat.push_back(p.x);
    flat.push_back(p.y);
  }
  return flat;
}

}  // namespace gpupixel
