#include "scaled_rows.h"

#include <algorithm>

#include <opencv2/core/hal/intrin.hpp>

namespace gpupixel {

void ScaleTaps::Make(int size_to, int reduced_from) {
  if (size_to == size && reduced_from == reduced && !first.empty()) return;
  first.resize(size_to);
  second.resize(size_to);
  weight.resize(size_to);
  const float ratio = static_cast<float>(reduced_from) / size_to;
  for (int i = 0; i < size_to; ++i) {
    const float at = std::clamp((i + 0.5f) * ratio - 0.5f, 0.f, static_cast<float>(reduced_from - 1));
    first[i] = std::min(static_cast<int>(at), std::max(0, reduced_from - 2));
    second[i] = std::min(first[i] + 1, reduced_from - 1);
    weight[i] = reduced_from > 1 ? at - first[i] : 0.f;
  }
  size = size_to;
  reduced = reduced_from;
}

void ScaledRows::Prepare(const cv::Mat &source, cv::Size frame, double scale) {
  channels_ = source.channels();
  source.convertTo(floats_, CV_MAKETYPE(CV_32F, channels_), scale);
  columns_.Make(frame.width, source.cols);
  rows_.Make(frame.height, source.rows);
}

void ScaledRows::Row(int y, float *out, std::vector<float> &scratch) const {
  const int n = floats_.cols * channels_;
  scratch.resize(n);
  const float *r0 = floats_.ptr<float>(rows_.first[y]);
  const float *r1 = floats_.ptr<float>(rows_.second[y]);
  const float fy = rows_.weight[y];
  for (int i = 0; i < n; ++i) scratch[i] = r0[i] + fy * (r1[i] - r0[i]);
  const float *line = scratch.data();
  const int width = columns_.size;
  if (channels_ == 4) {
    for (int x = 0; x < width; ++x) {
      const float w = columns_.weight[x];
      const float *a = line + columns_.first[x] * 4;
      const float *b = line + columns_.second[x] * 4;
#if CV_SIMD128
      const cv::v_float32x4 va = cv::v_load(a);
      cv::v_store(out + x * 4, va + cv::v_setall_f32(w) * (cv::v_load(b) - va));
#else
      for (int k = 0; k < 4; ++k) out[x * 4 + k] = a[k] + w * (b[k] - a[k]);
#endif
    }
  } else {
    for (int x = 0; x < width; ++x) {
      const float a = line[columns_.first[x]], b = line[columns_.second[x]];
      out[x] = a + columns_.weight[x] * (b - a);
    }
  }
}

}  // namespace gpupixel
