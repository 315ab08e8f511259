/*
 * Puts a still picture behind the person by scaling it to the frame and compositing both under the
 * stored mask. The mask is copied, while the background source is shared and looked up again on
 * every run. Both must be set before a run can succeed, in either order.
 */
#include "gpupixel/background_replace_filter.h"

#include <opencv2/imgproc.hpp>

#include "cv_view.h"
#include "fail_switch.h"
#include "opencv_setup.h"
#include "gpupixel/source_image.h"
#include "mask_composite.h"

namespace gpupixel {

std::shared_ptr<BackgroundReplaceFilter> BackgroundReplaceFilter::Create() {
  SetUpOpenCv();
  if (FailRequested("BackgroundReplaceFilter::Create")) return nullptr;
  return std::shared_ptr<BackgroundReplaceFilter>(new BackgroundReplaceFilter());
}

void BackgroundReplaceFilter::SetBackgroundSource(std::shared_ptr<Source> background) {
  background_ = std::move(background);
}

void BackgroundReplaceFilter::SetMaskBuffer(const unsigned char *mask, int width, int height) {
  if (mask == nullptr || width <= 0 || height <= 0) {
    mask_.clear();
    mask_width_ = mask_height_ = 0;
    return;
  }
  mask_.assign(mask, mask + static_cast<size_t>(width) * height);
  mask_width_ = width;
  mask_height_ = height;
}

bool BackgroundReplaceFilter::Apply(const RgbaImage &in, RgbaImage &out) {
  // The cast yields null for an unset background as well as for another kind of source, so one
  // test covers both.
  const auto *image = dynamic_cast<const SourceImage *>(background_.get());
  if (mask_.empty() || image == nullptr || image->GetImage().Empty()) return false;
  const cv::Mat source = View(in);
  cv::Mat background;
  // Scaled on each run to the current frame's size, without keeping proportions: a 640 x 480
  // background on a 1280 x 720 frame grows 2 times across but 1.5 times down.
  cv::resize(View(image->GetImage()), background, source.size(), 0, 0, cv::INTER_LINEAR);
  cv::Mat target = Allocate(out, in.width, in.height);
  CompositeByMask(source, background, mask_, mask_width_, mask_height_, target);
  return true;
}

}  // namespace gpupixel
