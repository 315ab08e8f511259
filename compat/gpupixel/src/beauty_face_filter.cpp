#include "gpupixel/beauty_face_filter.h"

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "cv_view.h"
#include "fail_switch.h"
#include "opencv_setup.h"
#include "lookup_tables.h"
#include "scaled_rows.h"
#include "work_lanes.h"

namespace gpupixel {
namespace {

// One row of RGBA bytes: out = p + gain * p + offset + sharpen * (p - blurred), per channel, with
// gain and offset 0 for alpha and no sharpening of alpha. gain and offset are reduced rows of 4
// floats per pixel, interpolated to the frame's columns by taps, or null for none; blurred may be
// null (no sharpening).
void BlendRow(const uint8_t *p, const uint8_t *blurred, const float *gain, const float *offset, const ScaleTaps &taps,
              float sharpen, uint8_t *out, int width) {
  int x = 0;
#if CV_SIMD128
  const cv::v_float32x4 sharpen4(sharpen, sharpen, sharpen, 0.f);
  auto widen = [](const uint8_t *at, cv::v_float32x4(&f)[4]) {
    cv::v_uint16x8 low, high;
    cv::v_expand(cv::v_load(at), low, high);
    cv::v_uint32x4 q[4];
    cv::v_expand(low, q[0], q[1]);
    cv::v_expand(high, q[2], q[3]);
    for (int k = 0; k < 4; ++k) f[k] = cv::v_cvt_f32(cv::v_reinterpret_as_s32(q[k]));
  };
  for (; x + 4 <= width; x += 4) {
    cv::v_float32x4 f[4], b[4] = {cv::v_setzero_f32(), cv::v_setzero_f32(), cv::v_setzero_f32(), cv::v_setzero_f32()};
    widen(p + x * 4, f);
    if (blurred) widen(blurred + x * 4, b);
    cv::v_int32x4 r[4];
    for (int k = 0; k < 4; ++k) {
      cv::v_float32x4 v = f[k];
      if (gain) {
        const int a = taps.first[x + k] * 4, c = taps.second[x + k] * 4;
        const cv::v_float32x4 w = cv::v_setall_f32(taps.weight[x + k]);
        const cv::v_float32x4 g0 = cv::v_load(gain + a), o0 = cv::v_load(offset + a);
        const cv::v_float32x4 g = g0 + w * (cv::v_load(gain + c) - g0);
        const cv::v_float32x4 o = o0 + w * (cv::v_load(offset + c) - o0);
        v = v + f[k] * g + o;
      }
      if (blurred) v = v + sharpen4 * (f[k] - b[k]);
      r[k] = cv::v_round(v);
    }
    cv::v_store(out + x * 4, cv::v_pack(cv::v_pack_u(r[0], r[1]), cv::v_pack_u(r[2], r[3])));
  }
#endif
  for (; x < width; ++x) {
    for (int k = 0; k < 4; ++k) {
      const int i = x * 4 + k;
      float v = p[i];
      if (gain) {
        const int a = taps.first[x] * 4 + k, c = taps.second[x] * 4 + k;
        const float w = taps.weight[x];
        v += p[i] * (gain[a] + w * (gain[c] - gain[a])) + offset[a] + w * (offset[c] - offset[a]);
      }
      if (blurred && k != 3) v += sharpen * (p[i] - blurred[i]);
      out[i] = cv::saturate_cast<uint8_t>(v);
    }
  }
}

}  // namespace

struct BeautyFaceFilter::Scratch {
  cv::Mat small, image, image_square, mean, mean_square, a, b, a_mean, b_mean, gain, offset, blurred;
  ScaleTaps rows, columns;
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
// a variance well below eps, take the local mean; edges stay) computed on a reduced copy. There
// it becomes, with the whitening, one gain and one offset per pixel and channel (a pixel p turns
// into p + gain * p + offset), brought back to the frame's size row by row as the pixels are
// written. The skin weight and the whitening shift come from each neighbourhood's mean colour,
// so that they vary smoothly over the face.
bool BeautyFaceFilter::Apply(const RgbaImage &in, RgbaImage &out) {
  Scratch &work = *scratch_;
  const cv::Mat source = View(in);
  cv::Mat target = Allocate(out, in.width, in.height);
  const float smooth = blur_alpha_, sharpen = sharpen_ * 0.35f, white = white_;
  const bool reduced = smooth > 0.f || white > 0.f;
  if (reduced) {
    const int factor = in.width >= 960 ? 4 : (in.width >= 480 ? 2 : 1);
    const cv::Size size(std::max(2, in.width / factor), std::max(2, in.height / factor));
    if (size == source.size()) {
      work.small = source;
    } else {
      work.small.create(size, CV_8UC4);
      // Each reduced row comes from its own rows of the frame when the factor divides the size.
      const bool exact = size.width * factor == in.width && size.height * factor == in.height;
      ForEachPart(exact ? size.height : 1, [&](int begin, int end) {
        if (!exact) {
          cv::resize(source, work.small, size, 0, 0, cv::INTER_AREA);
          return;
        }
        cv::Mat band = work.small.rowRange(begin, end);
        cv::resize(source.rowRange(begin * factor, end * factor), band, band.size(), 0, 0, cv::INTER_AREA);
      });
    }
    const int radius = std::max(3, size.width / 50);
    const cv::Size window(2 * radius + 1, 2 * radius + 1);
    work.image.create(size, CV_32FC3);
    work.image_square.create(size, CV_32FC3);
    work.mean.create(size, CV_32FC3);
    work.a.create(size, CV_32FC3);
    work.b.create(size, CV_32FC3);
    work.mean_square.create(size, CV_32FC3);
    work.a_mean.create(size, CV_32FC3);
    work.b_mean.create(size, CV_32FC3);
    work.gain.create(size, CV_32FC4);
    work.offset.create(size, CV_32FC4);
    // Three rounds over bands of rows: each box filter reads past its band's edges, so the picture
    // it filters must be whole, which the end of the round before makes sure of.
    ForEachPart(size.height, [&](int begin, int end) {
      cv::Mat rgb, image = work.image.rowRange(begin, end), square = work.image_square.rowRange(begin, end);
      cv::cvtColor(work.small.rowRange(begin, end), rgb, cv::COLOR_RGBA2RGB);
      rgb.convertTo(image, CV_32FC3, 1.0 / 255.0);
      if (smooth > 0.f) cv::multiply(image, image, square);
    });
    ForEachPart(size.height, [&](int begin, int end) {
      cv::Mat mean = work.mean.rowRange(begin, end);
      cv::boxFilter(work.image.rowRange(begin, end), mean, CV_32F, window);
      if (smooth <= 0.f) return;
      cv::Mat mean_square = work.mean_square.rowRange(begin, end);
      cv::boxFilter(work.image_square.rowRange(begin, end), mean_square, CV_32F, window);
      const float eps = 0.01f;
      for (int y = begin; y < end; ++y) {
        const float *m = work.mean.ptr<float>(y);
        const float *q = work.mean_square.ptr<float>(y);
        float *a = work.a.ptr<float>(y);
        float *b = work.b.ptr<float>(y);
        for (int i = 0; i < size.width * 3; ++i) {
          const float variance = std::max(0.f, q[i] - m[i] * m[i]);
          a[i] = variance / (variance + eps);
          b[i] = m[i] - a[i] * m[i];
        }
      }
    });
    ForEachPart(size.height, [&](int begin, int end) {
      if (smooth > 0.f) {
        cv::Mat a_mean = work.a_mean.rowRange(begin, end), b_mean = work.b_mean.rowRange(begin, end);
        cv::boxFilter(work.a.rowRange(begin, end), a_mean, CV_32F, window);
        cv::boxFilter(work.b.rowRange(begin, end), b_mean, CV_32F, window);
      }
      for (int y = begin; y < end; ++y) {
        const float *m = work.mean.ptr<float>(y);
        const float *a = smooth > 0.f ? work.a_mean.ptr<float>(y) : nullptr;
        const float *b = smooth > 0.f ? work.b_mean.ptr<float>(y) : nullptr;
        float *g = work.gain.ptr<float>(y);
        float *o = work.offset.ptr<float>(y);
        for (int x = 0; x < size.width; ++x, g += 4, o += 4) {
          const int r = std::clamp(static_cast<int>(m[x * 3] * 255.f), 0, 255);
          const int gr = std::clamp(static_cast<int>(m[x * 3 + 1] * 255.f), 0, 255);
          const int bl = std::clamp(static_cast<int>(m[x * 3 + 2] * 255.f), 0, 255);
          const int index = LookupTables::Index(r, gr, bl);
          const float skin = tables_->SkinWeight(index) * (1.f / 255.f);
          const int16_t *shift = tables_->WhiteShift(index);
          for (int k = 0; k < 3; ++k) {
            g[k] = a ? smooth * skin * (a[x * 3 + k] - 1.f) : 0.f;
            o[k] = (b ? smooth * skin * b[x * 3 + k] * 255.f : 0.f) + white * skin * shift[k];
          }
          g[3] = o[3] = 0.f;
        }
      }
    });
    work.rows.Make(in.height, size.height);
    work.columns.Make(in.width, size.width);
  }
  const bool sharpening = sharpen > 0.f;
  if (sharpening) work.blurred.create(source.size(), CV_8UC4);

  ForEachPart(in.height, [&](int begin, int end) {
    if (sharpening) {
      // A band of the frame blurs the same as the whole: the filter reads past the band's edges.
      cv::Mat band = work.blurred.rowRange(begin, end);
      cv::GaussianBlur(source.rowRange(begin, end), band, cv::Size(0, 0), 1.5);
    }
    const int reduced_floats = reduced ? work.gain.cols * 4 : 0;
    std::vector<float> gain(reduced_floats), offset(reduced_floats);
    for (int y = begin; y < end; ++y) {
      if (reduced) {
        // This row's gains and offsets on the reduced columns, between its two reduced rows.
        const float *g0 = work.gain.ptr<float>(work.rows.first[y]);
        const float *g1 = work.gain.ptr<float>(work.rows.second[y]);
        const float *o0 = work.offset.ptr<float>(work.rows.first[y]);
        const float *o1 = work.offset.ptr<float>(work.rows.second[y]);
        const float fy = work.rows.weight[y];
        for (int i = 0; i < reduced_floats; ++i) {
          gain[i] = g0[i] + fy * (g1[i] - g0[i]);
          offset[i] = o0[i] + fy * (o1[i] - o0[i]);
        }
      }
      BlendRow(source.ptr<uint8_t>(y), sharpening ? work.blurred.ptr<uint8_t>(y) : nullptr,
               reduced ? gain.data() : nullptr, reduced ? offset.data() : nullptr, work.columns, sharpen,
               target.ptr<uint8_t>(y), in.width);
    }
  });
  return true;
}

}  // namespace gpupixel
