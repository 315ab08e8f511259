/*
 * Softens the background by shrinking the picture, blurring the small copy and compositing it with
 * the sharp original under the mask. The mask and radius are set beforehand and stay in force from
 * run to run. Clearing the mask makes each run fail until another is set, even at radius 0.
 */
#include "gpupixel/background_blur_filter.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "cv_view.h"
#include "fail_switch.h"
#include "opencv_setup.h"
#include "mask_composite.h"
#include "work_lanes.h"

namespace gpupixel {

std::shared_ptr<BackgroundBlurFilter> BackgroundBlurFilter::Create(float downsample) {
  SetUpOpenCv();
  if (FailRequested("BackgroundBlurFilter::Create")) return nullptr;
  return std::shared_ptr<BackgroundBlurFilter>(new BackgroundBlurFilter(std::max(1.f, downsample)));
}

void BackgroundBlurFilter::SetBlurRadius(float radius) { radius_ = std::clamp(radius, 0.f, 20.f); }

void BackgroundBlurFilter::SetMaskBuffer(const unsigned char *mask, int width, int height) {
  if (mask == nullptr || width <= 0 || height <= 0) {
    mask_.clear();
    mask_width_ = mask_height_ = 0;
    return;
  }
  mask_.assign(mask, mask + static_cast<size_t>(width) * height);
  mask_width_ = width;
  mask_height_ = height;
}

bool BackgroundBlurFilter::Apply(const RgbaImage &in, RgbaImage &out) {
  if (mask_.empty()) return false;
  const cv::Mat source = View(in);
  cv::Mat target = Allocate(out, in.width, in.height);
  if (radius_ <= 0.f) {
    CompositeByMask(source, source, mask_, mask_width_, mask_height_, target);
    return true;
  }
  // Blurring a reduced copy costs a fraction and looks the same once scaled back, which the
  // composite does row by row.
  const int factor = std::max(1, static_cast<int>(downsample_));
  const cv::Size reduced(std::max(1, in.width / factor), std::max(1, in.height / factor));
  cv::Mat small = Allocate(small_, reduced.width, reduced.height);
  // Bands can be reduced separately only when each small row covers exactly factor source rows. At
  // factor 4, 1920 x 1080 gives 480 x 270 and splits; 1366 x 768 gives 341 columns, 1364 / 4, so
  // one call reduces the whole picture.
  const bool exact = reduced.width * factor == in.width && reduced.height * factor == in.height;
  ForEachPart(exact ? reduced.height : 1, [&](int begin, int end) {
    if (!exact) {
      cv::resize(source, small, reduced, 0, 0, cv::INTER_AREA);
      return;
    }
    cv::Mat band = small.rowRange(begin, end);
    cv::resize(source.rowRange(begin * factor, end * factor), band, band.size(), 0, 0, cv::INTER_AREA);
  });
  // The radius counts frame pixels, so it shrinks with the picture: 10 at factor 4 gives sigma
  // 2.5. OpenCV derives the kernel from sigma, which must therefore stay above zero.
  cv::GaussianBlur(small, small, cv::Size(0, 0), std::max(0.5, radius_ / static_cast<double>(factor)));
  CompositeByMask(source, small, mask_, mask_width_, mask_height_, target);
  return true;
}

}  // namespace gpupixel
