#include "gpupixel/beauty_face_filter.h"

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "cv_view.h"
#include "fail_switch.h"
#include "opencv_setup.h"
#include "lookup_tables.h"

namespace gpupixel {
namespace {

// Per reduced pixel: K (3), L (3) and the skin weight W. A frame pixel p becomes
// p + K * p + L after smoothing, and W weighs its whitening.
constexpr int kChannels = 7;

// Bilinear taps from the frame's axis to the reduced one.
void Taps(int size, int reduced, std::vector<int>& first, std::vector<float>& weight) {
  first.resize(size);
  weight.resize(size);
  const float ratio = static_cast<float>(reduced) / size;
  for (int i = 0; i < size; ++i) {
    const float at = std::clamp((i + 0.5f) * ratio - 0.5f, 0.f, static_cast<float>(reduced - 1));
    first[i] = std::min(static_cast<int>(at), std::max(0, reduced - 2));
    weight[i] = reduced > 1 ? at - first[i] : 0.f;
  }
}

}  // namespace

struct BeautyFaceFilter::Scratch {
  cv::Mat small, rgb, image, mean, mean_square, a, b, coefficients, blurred;
  std::vector<int> x_first, y_first;
  std::vector<float> x_weight, y_weight;
  int width = 0, height = 0;
};

BeautyFaceFilter::BeautyFaceFilter() : scratch_(std::make_unique<Scratch>()) {}
BeautyFaceFilter::~BeautyFaceFilter() = default;

std::shared_ptr<BeautyFaceFilter> BeautyFaceFilter::Create() {
  SetUpOpenCv();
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

// Smoothing is a self-guided filter (smoothed = A * I + B: flat areas such as skin texture, with
// a variance well below eps, take the local mean; edges stay) computed on a reduced copy, whose
// coefficients are brought back to the frame's size as the pixels are written. The skin weight
// comes from each neighbourhood's mean colour, so that it varies smoothly over the face.
bool BeautyFaceFilter::Apply(const RgbaImage& in, RgbaImage& out) {
  Scratch& work = *scratch_;
  const cv::Mat source = View(in);
  cv::Mat target = Allocate(out, in.width, in.height);
  const float smooth = blur_alpha_, sharpen = sharpen_ * 0.35f, white = white_;
  const bool reduced = smooth > 0.f || white > 0.f;
  if (reduced) {
    const int factor = in.width >= 960 ? 4 : (in.width >= 480 ? 2 : 1);
    const cv::Size size(std::max(2, in.width / factor), std::max(2, in.height / factor));
    cv::resize(source, work.small, size, 0, 0, cv::INTER_AREA);
    cv::cvtColor(work.small, work.rgb, cv::COLOR_RGBA2RGB);
    work.rgb.convertTo(work.image, CV_32FC3, 1.0 / 255.0);
    const int radius = std::max(3, size.width / 50);
    const cv::Size window(2 * radius + 1, 2 * radius + 1);
    cv::boxFilter(work.image, work.mean, CV_32F, window);
    if (smooth > 0.f) {
      const float eps = 0.01f;
      cv::multiply(work.image, work.image, work.mean_square);
      cv::boxFilter(work.mean_square, work.mean_square, CV_32F, window);
      work.a.create(size, CV_32FC3);
      work.b.create(size, CV_32FC3);
      for (int y = 0; y < size.height; ++y) {
        const float* m = work.mean.ptr<float>(y);
        const float* q = work.mean_square.ptr<float>(y);
        float* a = work.a.ptr<float>(y);
        float* b = work.b.ptr<float>(y);
        for (int i = 0; i < size.width * 3; ++i) {
          const float variance = std::max(0.f, q[i] - m[i] * m[i]);
          a[i] = variance / (variance + eps);
          b[i] = m[i] - a[i] * m[i];
        }
      }
      cv::boxFilter(work.a, work.a, CV_32F, window);
      cv::boxFilter(work.b, work.b, CV_32F, window);
    }
    work.coefficients.create(size, CV_32FC(kChannels));
    for (int y = 0; y < size.height; ++y) {
      const float* m = work.mean.ptr<float>(y);
      const float* a = smooth > 0.f ? work.a.ptr<float>(y) : nullptr;
      const float* b = smooth > 0.f ? work.b.ptr<float>(y) : nullptr;
      float* c = work.coefficients.ptr<float>(y);
      for (int x = 0; x < size.width; ++x, c += kChannels) {
        const int r = std::clamp(static_cast<int>(m[x * 3] * 255.f), 0, 255);
        const int g = std::clamp(static_cast<int>(m[x * 3 + 1] * 255.f), 0, 255);
        const int bl = std::clamp(static_cast<int>(m[x * 3 + 2] * 255.f), 0, 255);
        const float skin = tables_->SkinWeight(LookupTables::Index(r, g, bl)) * (1.f / 255.f);
        for (int k = 0; k < 3; ++k) {
          c[k] = a ? smooth * skin * (a[x * 3 + k] - 1.f) : 0.f;
          c[3 + k] = b ? smooth * skin * b[x * 3 + k] * 255.f : 0.f;
        }
        c[6] = skin;
      }
    }
    if (work.width != in.width || work.height != in.height || work.x_first.empty()) {
      Taps(in.width, size.width, work.x_first, work.x_weight);
      Taps(in.height, size.height, work.y_first, work.y_weight);
      work.width = in.width;
      work.height = in.height;
    }
  }
  if (sharpen > 0.f) cv::GaussianBlur(source, work.blurred, cv::Size(0, 0), 1.5);

  const LookupTables& tables = *tables_;
  cv::parallel_for_(cv::Range(0, in.height), [&](const cv::Range& rows) {
    std::vector<float> line(reduced ? static_cast<size_t>(work.coefficients.cols) * kChannels : 0);
    for (int y = rows.start; y < rows.end; ++y) {
      if (reduced) {
        const int y0 = work.y_first[y];
        const int y1 = std::min(y0 + 1, work.coefficients.rows - 1);
        const float fy = work.y_weight[y];
        const float* r0 = work.coefficients.ptr<float>(y0);
        const float* r1 = work.coefficients.ptr<float>(y1);
        for (size_t i = 0; i < line.size(); ++i) line[i] = r0[i] + fy * (r1[i] - r0[i]);
      }
      const uint8_t* s = source.ptr<uint8_t>(y);
      const uint8_t* bl = sharpen > 0.f ? work.blurred.ptr<uint8_t>(y) : nullptr;
      uint8_t* t = target.ptr<uint8_t>(y);
      for (int x = 0; x < in.width; ++x) {
        const uint8_t* p = s + x * 4;
        float c[3] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
        float skin = 0.f;
        if (reduced) {
          const int x0 = work.x_first[x];
          const float fx = work.x_weight[x];
          const float* c0 = &line[static_cast<size_t>(x0) * kChannels];
          const float* c1 = x0 + 1 < work.coefficients.cols ? c0 + kChannels : c0;
          float k[kChannels];
          for (int i = 0; i < kChannels; ++i) k[i] = c0[i] + fx * (c1[i] - c0[i]);
          for (int i = 0; i < 3; ++i) c[i] += k[i] * p[i] + k[3 + i];
          skin = k[6];
        }
        if (bl) {
          for (int i = 0; i < 3; ++i) c[i] += sharpen * (p[i] - bl[x * 4 + i]);
        }
        if (white > 0.f && skin > 0.f) {
          const int index = LookupTables::Index(std::clamp(static_cast<int>(c[0]), 0, 255),
                                                std::clamp(static_cast<int>(c[1]), 0, 255),
                                                std::clamp(static_cast<int>(c[2]), 0, 255));
          const int16_t* shift = tables.WhiteShift(index);
          for (int i = 0; i < 3; ++i) c[i] += white * skin * shift[i];
        }
        uint8_t* q = t + x * 4;
        for (int i = 0; i < 3; ++i) q[i] = cv::saturate_cast<uint8_t>(c[i]);
        q[3] = p[3];
      }
    }
  });
  return true;
}

}  // namespace gpupixel
