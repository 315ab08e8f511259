#include "gpupixel/beauty_face_filter.h"

#include <algorithm>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "cv_view.h"
#include "fail_switch.h"
#include "lookup_tables.h"

namespace gpupixel {
namespace {

// Works on a reduced copy and brings the results back to the frame's size:
// - the skin weight of each pixel, taken from its neighbourhood's mean colour so that it varies
//   smoothly (a per-pixel weight would add the speckle that smoothing removes);
// - with guide set, self-guided filter coefficients: smoothed = A * I + B. Flat areas (skin
//   texture, variance well below eps) take the local mean, edges stay.
void SkinAndGuide(const cv::Mat& rgba, const LookupTables& tables, bool guide, cv::Mat& weight_full, cv::Mat& a_full,
                  cv::Mat& b_full) {
  const int factor = rgba.cols >= 960 ? 4 : (rgba.cols >= 480 ? 2 : 1);
  cv::Mat small;
  if (factor > 1) {
    cv::resize(rgba, small, cv::Size(rgba.cols / factor, rgba.rows / factor), 0, 0, cv::INTER_AREA);
  } else {
    small = rgba;
  }
  cv::Mat rgb;
  cv::cvtColor(small, rgb, cv::COLOR_RGBA2RGB);
  cv::Mat image;
  rgb.convertTo(image, CV_32FC3, 1.0 / 255.0);
  const int radius = std::max(3, small.cols / 50);
  const cv::Size window(2 * radius + 1, 2 * radius + 1);
  cv::Mat mean;
  cv::boxFilter(image, mean, CV_32F, window);

  cv::Mat weight(small.size(), CV_32F);
  for (int y = 0; y < small.rows; ++y) {
    const float* m = mean.ptr<float>(y);
    float* w = weight.ptr<float>(y);
    for (int x = 0; x < small.cols; ++x) {
      const int r = cv::saturate_cast<int>(m[x * 3] * 255.f), g = cv::saturate_cast<int>(m[x * 3 + 1] * 255.f),
                b = cv::saturate_cast<int>(m[x * 3 + 2] * 255.f);
      w[x] = tables.SkinWeight(LookupTables::Index(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255))) *
             (1.f / 255.f);
    }
  }
  cv::resize(weight, weight_full, rgba.size(), 0, 0, cv::INTER_LINEAR);
  if (!guide) return;

  const double eps = 0.01;
  cv::Mat mean_square;
  cv::boxFilter(image.mul(image), mean_square, CV_32F, window);
  cv::Mat variance = mean_square - mean.mul(mean);
  cv::Mat a = variance / (variance + eps);
  cv::Mat b = mean - a.mul(mean);
  cv::boxFilter(a, a, CV_32F, window);
  cv::boxFilter(b, b, CV_32F, window);
  cv::resize(a, a_full, rgba.size(), 0, 0, cv::INTER_LINEAR);
  cv::resize(b, b_full, rgba.size(), 0, 0, cv::INTER_LINEAR);
  b_full *= 255.0;
}

}  // namespace

BeautyFaceFilter::BeautyFaceFilter() = default;
BeautyFaceFilter::~BeautyFaceFilter() = default;

std::shared_ptr<BeautyFaceFilter> BeautyFaceFilter::Create() {
  if (FailRequested("BeautyFaceFilter::Create")) return nullptr;
  auto tables = LookupTables::Load();
  if (!tables) return nullptr;
  std::shared_ptr<BeautyFaceFilter> filter(new BeautyFaceFilter());
  filter->tables_ = std::move(tables);
  return filter;
}

void BeautyFaceFilter::SetBlurAlpha(float alpha) { blur_alpha_ = std::clamp(alpha, 0.f, 1.f); }
void BeautyFaceFilter::SetSharpen(float amount) { sharpen_ = std::clamp(amount, 0.f, 4.f); }
void BeautyFaceFilter::SetWhite(float amount) { white_ = std::clamp(amount, 0.f, 1.f); }

bool BeautyFaceFilter::Apply(const RgbaImage& in, RgbaImage& out) {
  const cv::Mat source = View(in);
  cv::Mat target = Allocate(out, in.width, in.height);
  cv::Mat skin_weight, a, b, blurred;
  if (blur_alpha_ > 0.f || white_ > 0.f) SkinAndGuide(source, *tables_, blur_alpha_ > 0.f, skin_weight, a, b);
  if (sharpen_ > 0.f) cv::GaussianBlur(source, blurred, cv::Size(0, 0), 1.5);
  const float smooth = blur_alpha_, sharpen = sharpen_ * 0.35f, white = white_;
  const LookupTables& tables = *tables_;
  cv::parallel_for_(cv::Range(0, in.height), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const uint8_t* s = source.ptr<uint8_t>(y);
      uint8_t* t = target.ptr<uint8_t>(y);
      const float* sw = skin_weight.empty() ? nullptr : skin_weight.ptr<float>(y);
      const float* ra = smooth > 0.f ? a.ptr<float>(y) : nullptr;
      const float* rb = smooth > 0.f ? b.ptr<float>(y) : nullptr;
      const uint8_t* bl = sharpen > 0.f ? blurred.ptr<uint8_t>(y) : nullptr;
      for (int x = 0; x < in.width; ++x) {
        const uint8_t* p = s + x * 4;
        const float skin = sw ? sw[x] : 0.f;
        float c[3];
        for (int k = 0; k < 3; ++k) {
          c[k] = p[k];
          if (ra) c[k] += smooth * skin * (ra[x * 3 + k] * p[k] + rb[x * 3 + k] - p[k]);
          if (bl) c[k] += sharpen * (p[k] - bl[x * 4 + k]);
        }
        if (white > 0.f && skin > 0.f) {
          const int index = LookupTables::Index(std::clamp(static_cast<int>(c[0]), 0, 255),
                                                std::clamp(static_cast<int>(c[1]), 0, 255),
                                                std::clamp(static_cast<int>(c[2]), 0, 255));
          const int16_t* shift = tables.WhiteShift(index);
          for (int k = 0; k < 3; ++k) c[k] += white * skin * shift[k];
        }
        uint8_t* q = t + x * 4;
        for (int k = 0; k < 3; ++k) q[k] = cv::saturate_cast<uint8_t>(c[k]);
        q[3] = p[3];
      }
    }
  });
  return true;
}

}  // namespace gpupixel
