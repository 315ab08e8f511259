#include "gpupixel/vnn_portrait_segmenter.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <opencv2/imgproc.hpp>

#include "face_model.h"
#include "face_tracker.h"
#include "fail_switch.h"
#include "opencv_setup.h"
#include "gpupixel/face_landmarks.h"
#include "gpupixel/resource_layout.h"
#include "model_file.h"
#include "work_lanes.h"

namespace gpupixel {
namespace {

// One face's landmarks, and the face's own axes and size, in pixels of the frame.
struct Face {
  std::vector<cv::Point2f> points;
  cv::Point2f across, down;  // unit vectors: along the eyes' line, and from the eyes to the chin
  float width = 0.f;         // jaw side to jaw side
  float height = 0.f;        // brows to chin
  cv::Point2f brows, chin;

  explicit Face(const std::vector<float> &flat) {
    for (size_t i = 0; i + 1 < flat.size(); i += 2) points.emplace_back(flat[i], flat[i + 1]);
    across = points[kRightEye] - points[kLeftEye];
    across *= 1.f / std::max(1e-3f, std::hypot(across.x, across.y));
    down = cv::Point2f(-across.y, across.x);
    width = std::max(1.f, static_cast<float>(cv::norm(points[kContourLast] - points[kContourFirst])));
    brows = cv::Point2f(0.f, 0.f);
    for (int i = kLeftBrowFirst; i <= kRightBrowLast; ++i) brows += points[i];
    brows *= 1.f / (kRightBrowLast - kLeftBrowFirst + 1);
    chin = points[kChin];
    height = std::max(1.f, (chin - brows).dot(down));
  }

  // A point at (x, y) face widths across and face heights down from the chin.
  cv::Point2f FromChin(float x, float y) const { return chin + across * (x * width) + down * (y * height); }
};

// The outline of the head: the jaw, and above the brows an arc over the forehead and the hair,
// grown by grow face widths (shrunk when negative) from the face's middle.
std::vector<cv::Point2f> HeadOutline(const Face &face, float grow) {
  std::vector<cv::Point2f> outline;
  const cv::Point2f temples = 0.5f * (face.points[kContourFirst] + face.points[kContourLast]);
  for (int i = kContourFirst; i <= kContourLast; ++i) outline.push_back(face.points[i]);
  // From the right temple over the top of the head back to the left one; the hair reaches about
  // four fifths of the face's height above the brows.
  const float half_across = 0.6f * face.width;
  const float up = (temples - face.brows).dot(face.down) + 0.9f * face.height;
  for (int step = 1; step < 12; ++step) {
    const float angle = static_cast<float>(CV_PI) * step / 12.f;
    outline.push_back(temples + face.across * (half_across * std::cos(angle)) - face.down * (up * std::sin(angle)));
  }
  const cv::Point2f middle = 0.5f * (temples + face.chin) - face.down * (0.2f * face.height);
  for (auto &p : outline) {
    const cv::Point2f d = p - middle;
    p = middle + d * (1.f + grow * face.width / std::max(1.f, static_cast<float>(cv::norm(d))));
  }
  return outline;
}

// The neck and the body below the chin, to the bottom of the frame, as a polygon whose half
// width at each height (in face widths, at face heights below the chin) follows the table,
// scaled by spread.
std::vector<cv::Point2f> Body(const Face &face, const std::vector<cv::Point2f> &half_widths, float spread,
                              float frame_bottom) {
  std::vector<cv::Point2f> left, right;
  for (const auto &hw : half_widths) {
    left.push_back(face.FromChin(-hw.x * spread, hw.y));
    right.push_back(face.FromChin(hw.x * spread, hw.y));
  }
  // On down past the frame's bottom edge.
  const float beyond = (frame_bottom - face.chin.y) / std::max(0.2f, face.down.y) / face.height + 1.f;
  const float last = half_widths.back().x * spread;
  left.push_back(face.FromChin(-last, std::max(beyond, half_widths.back().y)));
  right.push_back(face.FromChin(last, std::max(beyond, half_widths.back().y)));
  std::vector<cv::Point2f> polygon(left.begin(), left.end());
  polygon.insert(polygon.end(), right.rbegin(), right.rend());
  return polygon;
}

void Fill(cv::Mat &labels, const std::vector<cv::Point2f> &polygon, cv::Point2f scale, int label) {
  std::vector<cv::Point> points;
  // A frame pixel's centre x lies at (x + 0.5) * scale - 0.5 in the mask.
  for (const auto &p : polygon) {
    points.emplace_back(cvRound((p.x + 0.5f) * scale.x - 0.5f), cvRound((p.y + 0.5f) * scale.y - 0.5f));
  }
  cv::fillPoly(labels, std::vector<std::vector<cv::Point>>{points}, cv::Scalar(label));
}

// The shoulders' likely shape in face widths across at face heights below the chin: a neck as
// wide as half the face, shoulders from about two thirds of a face below the chin, three face
// widths across at most.
const std::vector<cv::Point2f> kShoulders = {{0.32f, -0.05f}, {0.45f, 0.1f}, {1.0f, 0.3f},
                                             {1.35f, 0.55f},  {1.55f, 1.0f}, {1.7f, 1.5f}};
// What is the person whatever its colour: the neck and the middle of the body down to the frame's
// bottom edge (a close-up ends in them, and a shirt may have the wall's colour).
const std::vector<cv::Point2f> kTrunk = {{0.25f, -0.05f}, {0.28f, 0.45f}, {0.45f, 0.9f}, {0.5f, 1.5f}};

// grabCut labels for the faces: sure background far away, probable background round the likely
// shape, probable person for the head and the shoulders, sure person for the inner face and the
// trunk below it. Every face's wider rings are drawn before any face's inner ones.
void SeedPeople(cv::Mat &labels, const std::vector<Face> &faces, cv::Point2f scale, float frame_bottom) {
  for (const Face &face : faces) {
    Fill(labels, HeadOutline(face, 0.45f), scale, cv::GC_PR_BGD);
    Fill(labels, Body(face, kShoulders, 1.3f, frame_bottom), scale, cv::GC_PR_BGD);
  }
  for (const Face &face : faces) {
    Fill(labels, HeadOutline(face, 0.12f), scale, cv::GC_PR_FGD);
    Fill(labels, Body(face, kShoulders, 1.f, frame_bottom), scale, cv::GC_PR_FGD);
  }
  for (const Face &face : faces) {
    Fill(labels, HeadOutline(face, -0.2f), scale, cv::GC_FGD);
    Fill(labels, Body(face, kTrunk, 1.f, frame_bottom), scale, cv::GC_FGD);
  }
}

// The picture reduced to size by area averaging: first by the largest whole factor that keeps it at
// least that big (fast, shared between the work lanes; the few rows and columns past a multiple
// of the factor are left out), then by what remains.
cv::Mat Reduce(const cv::Mat &rgba, cv::Size size) {
  const int factor = std::max(1, std::min(rgba.cols / size.width, rgba.rows / size.height));
  cv::Mat step = rgba;
  if (factor > 1) {
    const cv::Size whole(rgba.cols / factor, rgba.rows / factor);
    step.create(whole, CV_8UC4);
    ForEachPart(whole.height, [&](int begin, int end) {
      cv::Mat band = step.rowRange(begin, end);
      cv::resize(rgba(cv::Rect(0, begin * factor, whole.width * factor, (end - begin) * factor)), band, band.size(), 0,
                 0, cv::INTER_AREA);
    });
  }
  cv::Mat small;
  cv::resize(step, small, size, 0, 0, cv::INTER_AREA);
  return small;
}

}  // namespace

struct VNNPortraitSegmenter::Colours {
  cv::Mat background, person;
  cv::Size frame;  // of the frame they were learnt on
};

VNNPortraitSegmenter::VNNPortraitSegmenter() = default;
VNNPortraitSegmenter::~VNNPortraitSegmenter() = default;

bool VNNPortraitSegmenter::Init(const std::string &models_dir) {
  SetUpOpenCv();
  faces_.reset();
  colours_.reset();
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
  auto model = FaceModel::Load(folder + resources::kFaceModel);
  if (!model || !model->HasLandmarkModel()) return false;
  faces_ = std::make_unique<FaceTracker>(std::move(model));
  faces_->SetMaxFaces(3);
  mask_width_ = width;
  mask_height_ = height;
  iterations_ = iterations;
  return true;
}

bool VNNPortraitSegmenter::Apply(const unsigned char *rgba, int width, int height, unsigned char *mask, int mask_width,
                                 int mask_height) {
  if (!faces_ || rgba == nullptr || mask == nullptr || width <= 0 || height <= 0 || mask_width != mask_width_ ||
      mask_height != mask_height_ || FailRequested("VNNPortraitSegmenter::Apply")) {
    return false;
  }
  const cv::Mat picture(height, width, CV_8UC4, const_cast<unsigned char *>(rgba));
  const auto found = faces_->Track(picture);
  if (found.empty()) return false;
  std::vector<Face> faces;
  for (const auto &landmarks : found) faces.emplace_back(landmarks);
  cv::Mat small = Reduce(picture, cv::Size(mask_width, mask_height));
  cv::cvtColor(small, small, cv::COLOR_RGBA2BGR);
  const cv::Point2f scale(static_cast<float>(mask_width) / width, static_cast<float>(mask_height) / height);
  cv::Mat labels(mask_height, mask_width, CV_8UC1, cv::Scalar(cv::GC_BGD));
  SeedPeople(labels, faces, scale, static_cast<float>(height));
  // grabCut starts its colour models from the thread's random numbers: the same frame must give
  // the same mask (a video would flicker otherwise), and the thread's sequence is not ours to move.
  const cv::RNG saved = cv::theRNG();
  cv::theRNG() = cv::RNG(0x5EED);
  // The frame before's colours start this frame's refinement, which then needs one round instead
  // of learning them from nothing.
  const bool go_on = colours_ && colours_->frame == picture.size();
  if (!go_on) colours_ = std::make_unique<Colours>();
  try {
    cv::grabCut(small, labels, cv::Rect(), colours_->background, colours_->person, go_on ? 1 : iterations_,
                go_on ? cv::GC_EVAL : cv::GC_INIT_WITH_MASK);
    colours_->frame = picture.size();
  } catch (const cv::Exception &) {
    // Too little of one kind to learn colours from: the seed shape stands as it is.
    colours_.reset();
  }
  cv::theRNG() = saved;
  cv::Mat person = (labels == cv::GC_FGD) | (labels == cv::GC_PR_FGD);
  cv::GaussianBlur(person, person, cv::Size(5, 5), 0);
  cv::Mat out(mask_height, mask_width, CV_8UC1, mask);
  person.copyTo(out);
  return true;
}

}  // namespace gpupixel
