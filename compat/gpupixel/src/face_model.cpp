#include "face_model.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <opencv2/imgproc.hpp>

#include "gpupixel/face_landmarks.h"
#include "gpupixel/resource_layout.h"
#include "landmark_model.h"
#include "model_file.h"

namespace gpupixel {
namespace {

// Faces are searched on a copy at most this wide; a webcam face stays above the cascade's
// 24-pixel window there.
constexpr int kDetectWidth = 400;
// A face box needs this share of skin colour in its middle.
constexpr double kSkinShare = 0.55;
// Following a face, the search area is its earlier box grown by half its size on every side,
// scaled so that the face is about this wide (twice the cascade's window).
constexpr int kFollowWidth = 48;

bool ReadCascade(const std::string &xml, cv::CascadeClassifier &cascade) {
  try {
    cv::FileStorage storage(xml, cv::FileStorage::READ | cv::FileStorage::MEMORY);
    return storage.isOpened() && cascade.read(storage.getFirstTopLevelNode()) && !cascade.empty();
  } catch (const cv::Exception &) {
    return false;
  }
}

// The landmark model's box for a face box of the cascade, and back: the cascade frames a face from
// above the brows and a little wider, the model from the eyebrows to the chin.
constexpr float kModelSize = 0.94f, kModelRight = 0.02f, kModelDown = 0.155f;

cv::Rect2f ModelBox(const cv::Rect &cascade) {
  const float size = kModelSize * cascade.width;
  const float cx = cascade.x + (0.5f + kModelRight) * cascade.width;
  const float cy = cascade.y + (0.5f + kModelDown) * cascade.width;
  return cv::Rect2f(cx - size / 2.f, cy - size / 2.f, size, size);
}

cv::Rect CascadeOf(const cv::Rect2f &model) {
  const float width = model.width / kModelSize;
  const float cx = model.x + model.width / 2.f, cy = model.y + model.height / 2.f;
  return cv::Rect(cvRound(cx - (0.5f + kModelRight) * width), cvRound(cy - (0.5f + kModelDown) * width), cvRound(width),
                  cvRound(width));
}

std::vector<cv::Point2f> Points(const std::vector<float> &flat, int count) {
  std::vector<cv::Point2f> points;
  for (int i = 0; i < count && 2 * i + 1 < static_cast<int>(flat.size()); ++i) {
    points.emplace_back(flat[2 * i], flat[2 * i + 1]);
  }
  return points;
}

cv::Point2f Mean(const std::vector<cv::Point2f> &points, int first, int last) {
  cv::Point2f sum(0.f, 0.f);
  for (int i = first; i <= last; ++i) sum += points[i];
  return sum * (1.f / static_cast<float>(last - first + 1));
}

// The 68 points and the ones derived from them (face_landmarks.h), flattened.
std::vector<float> WithDerivedPoints(std::vector<cv::Point2f> points) {
  const cv::Point2f left_eye = Mean(points, kLeftEyeFirst, kLeftEyeLast);
  const cv::Point2f right_eye = Mean(points, kRightEyeFirst, kRightEyeLast);
  // Cheeks in the face's own axes (across along the eyes, down perpendicular to them), so that a
  // tilted head keeps them in place: across, a little less than halfway from the jaw's side to the
  // nostril; down, six tenths of the way from the lower lid to the mouth corner.
  cv::Point2f across = right_eye - left_eye;
  across *= 1.f / std::max(1e-3f, std::hypot(across.x, across.y));
  const cv::Point2f down(-across.y, across.x);
  auto cheek = [&](int jaw, int nostril, int lid_a, int lid_b, int corner) {
    const cv::Point2f side = points[jaw] + 0.45f * (points[nostril] - points[jaw]);
    const cv::Point2f lid = 0.5f * (points[lid_a] + points[lid_b]);
    const float depth = lid.dot(down) + 0.6f * (points[corner] - lid).dot(down);
    return side + (depth - side.dot(down)) * down;
  };
  points.resize(kLandmarkCount);
  points[kLeftEye] = left_eye;
  points[kRightEye] = right_eye;
  points[kMouthCentre] = Mean(points, kInnerLipFirst, kInnerLipLast);
  points[kLeftCheek] = cheek(2, kNoseBaseFirst, 40, 41, kMouthLeft);
  points[kRightCheek] = cheek(14, kNoseBaseLast, 46, 47, kMouthRight);
  std::vector<float> flat;
  flat.reserve(points.size() * 2);
  for (const auto &p : points) {
    flat.push_back(p.x);
    flat.push_back(p.y);
  }
  return flat;
}

// Share of skin-coloured pixels in the middle of a box: the cascade also answers to some
// textures, a face has skin in its middle.
double SkinShare(const cv::Mat &rgba, const cv::Rect &box) {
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

FaceModel::~FaceModel() = default;

std::unique_ptr<FaceModel> FaceModel::Load(const std::string &path) {
  const auto sections = ReadModelSections(path);
  auto face = sections.find("face");
  if (face == sections.end()) return nullptr;
  std::unique_ptr<FaceModel> model(new FaceModel());
  if (!ReadCascade(face->second, model->faces_)) return nullptr;
  const size_t slash = path.find_last_of("/\\");
  model->landmark_path_ =
      (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + resources::kLandmarkModel;
  return model;
}

bool FaceModel::HasLandmarkModel() const {
  std::error_code error;
  return std::filesystem::is_regular_file(landmark_path_, error);
}

std::vector<cv::Rect> FaceModel::DetectBoxes(const cv::Mat &rgba, int max_faces) {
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
                             [&](const cv::Rect &box) { return SkinShare(small, box) < kSkinShare; }),
              found.end());
  std::sort(found.begin(), found.end(), [](const cv::Rect &a, const cv::Rect &b) { return a.area() > b.area(); });
  if (static_cast<int>(found.size()) > max_faces) found.resize(static_cast<size_t>(std::max(0, max_faces)));
  for (auto &box : found) {
    box = cv::Rect(cvRound(box.x / scale), cvRound(box.y / scale), cvRound(box.width / scale),
                   cvRound(box.height / scale)) &
          cv::Rect(0, 0, rgba.cols, rgba.rows);
  }
  return found;
}

bool FaceModel::Follow(const cv::Mat &rgba, const cv::Rect &previous, cv::Rect &found) {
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
  faces_.detectMultiScale(gray, boxes, 1.15, 4, 0,
                          cv::Size(std::max(24, expected * 2 / 3), std::max(24, expected * 2 / 3)),
                          cv::Size(expected * 3 / 2, expected * 3 / 2));
  if (boxes.empty()) return false;
  const cv::Rect best = *std::max_element(boxes.begin(), boxes.end(),
                                          [](const cv::Rect &a, const cv::Rect &b) { return a.area() < b.area(); });
  found = cv::Rect(area.x + cvRound(best.x / scale), area.y + cvRound(best.y / scale), cvRound(best.width / scale),
                   cvRound(best.height / scale)) &
          cv::Rect(0, 0, rgba.cols, rgba.rows);
  return LooksLikeSkin(rgba, found);
}

bool FaceModel::LooksLikeSkin(const cv::Mat &rgba, const cv::Rect &box) const {
  return SkinShare(rgba, box) >= kSkinShare;
}

std::vector<float> FaceModel::Landmarks(const cv::Mat &rgba, const cv::Rect &box) {
  if (box.width <= 0 || box.height <= 0) return {};
  // A second fit from the box the model itself would frame the first fit's points with settles
  // them, whatever the cascade's framing was.
  return Fit(rgba, ModelBox(box), 2);
}

std::vector<float> FaceModel::Refit(const cv::Mat &rgba, const std::vector<float> &previous) {
  if (static_cast<int>(previous.size()) < kLandmarkFloats) return {};
  return Fit(rgba, LandmarkModel::BoxOf(Points(previous, 68)), 1);
}

cv::Rect FaceModel::CascadeBox(const std::vector<float> &landmarks) {
  return CascadeOf(LandmarkModel::BoxOf(Points(landmarks, 68)));
}

bool FaceModel::FramesSkin(const cv::Mat &rgba, const std::vector<float> &landmarks) const {
  return static_cast<int>(landmarks.size()) >= kLandmarkFloats && LooksLikeSkin(rgba, CascadeBox(landmarks));
}

std::vector<float> FaceModel::Fit(const cv::Mat &rgba, const cv::Rect2f &start, int passes) {
  if (!landmarks_tried_) {
    landmarks_tried_ = true;
    landmarks_ = LandmarkModel::Shared(landmark_path_);
  }
  if (!landmarks_ || start.width < 1.f) return {};
  // The model reads pixels near the face only: a grey copy of the box and a margin, in which a
  // second fit's box stays too.
  const float margin = 0.4f * start.width;
  const cv::Rect area = cv::Rect(cvFloor(start.x - margin), cvFloor(start.y - margin), cvCeil(start.width + 2 * margin),
                                 cvCeil(start.height + 2 * margin)) &
                        cv::Rect(0, 0, rgba.cols, rgba.rows);
  if (area.empty()) return {};
  cv::Mat gray;
  // The model was made on the plain mean of the three channels.
  cv::transform(rgba(area), gray, cv::Matx<float, 1, 4>(1.f / 3, 1.f / 3, 1.f / 3, 0.f));
  const cv::Point2f offset(static_cast<float>(area.x), static_cast<float>(area.y));
  std::vector<cv::Point2f> points = landmarks_->Fit(gray, cv::Rect2f(start.tl() - offset, start.size()));
  for (int pass = 1; pass < passes; ++pass) points = landmarks_->Fit(gray, LandmarkModel::BoxOf(points));
  for (auto &p : points) p += offset;
  return WithDerivedPoints(std::move(points));
}

}  // namespace gpupixel
