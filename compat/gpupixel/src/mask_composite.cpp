/*
 * Blends two RGBA pictures row by row, with weights stretched from a smaller byte mask. The mask,
 * and a background of another size, are prepared once as scaled rows before the work is split.
 * Each part of the rows then fetches its weights and background as floats into buffers of its own
 * and hands them to BlendRow, so parts never write to the same row.
 */
#include "mask_composite.h"

#include <opencv2/core/hal/intrin.hpp>

#include "scaled_rows.h"
#include "work_lanes.h"

namespace gpupixel {
namespace {

// out = background + (person - background) * weight, with weight from 0 to 1 per pixel.
void BlendRow(const uint8_t *person, const float *background, const float *weight, uint8_t *out, int width) {
  int x = 0;
#if CV_SIMD128
  const cv::v_float32x4 opaque(0.f, 0.f, 0.f, 255.f), colour(1.f, 1.f, 1.f, 0.f);
  // Four pixels a round; the plain loop below does the rest, such as the last 2 of 10.
  for (; x + 4 <= width; x += 4) {
    cv::v_uint16x8 low, high;
    cv::v_expand(cv::v_load(person + x * 4), low, high);
    cv::v_uint32x4 q[4];
    cv::v_expand(low, q[0], q[1]);
    cv::v_expand(high, q[2], q[3]);
    cv::v_int32x4 r[4];
    for (int k = 0; k < 4; ++k) {
      const cv::v_float32x4 f = cv::v_cvt_f32(cv::v_reinterpret_as_s32(q[k]));
      const cv::v_float32x4 b = cv::v_load(background + (x + k) * 4);
      const cv::v_float32x4 v = b + (f - b) * cv::v_setall_f32(weight[x + k]);
      // The alpha lane is multiplied by 0 and given 255, so the inputs' alpha never reaches the
      // output.
      r[k] = cv::v_round(v * colour + opaque);
    }
    cv::v_store(out + x * 4, cv::v_pack(cv::v_pack_u(r[0], r[1]), cv::v_pack_u(r[2], r[3])));
  }
#endif
  for (; x < width; ++x) {
    for (int k = 0; k < 3; ++k) {
      const float b = background[x * 4 + k];
      // For example, background 100 and person 200 at weight 0.25 give 125.
      out[x * 4 + k] = cv::saturate_cast<uint8_t>(b + (person[x * 4 + k] - b) * weight[x]);
    }
    out[x * 4 + 3] = 255;
  }
}

}  // namespace

void CompositeByMask(const cv::Mat &person, const cv::Mat &background, const std::vector<uint8_t> &mask, int mask_width,
                     int mask_height, cv::Mat &out) {
  // A view of the mask's bytes, not a copy, so the vector must hold mask_width * mask_height of
  // them.
  const cv::Mat small(mask_height, mask_width, CV_8UC1, const_cast<uint8_t *>(mask.data()));
  ScaledRows weights;
  weights.Prepare(small, person.size(), 1.0 / 255.0);
  const bool stretched = background.size() != person.size();
  ScaledRows backdrop;
  if (stretched) backdrop.Prepare(background, person.size());
  ForEachPart(person.rows, [&](int begin, int end) {
    std::vector<float> weight(person.cols), back(static_cast<size_t>(person.cols) * 4), scratch;
    for (int y = begin; y < end; ++y) {
      weights.Row(y, weight.data(), scratch);
      if (stretched) {
        backdrop.Row(y, back.data(), scratch);
      } else {
        const uint8_t *b = background.ptr<uint8_t>(y);
        for (int i = 0; i < person.cols * 4; ++i) back[i] = b[i];
      }
      BlendRow(person.ptr<uint8_t>(y), back.data(), weight.data(), out.ptr<uint8_t>(y), person.cols);
    }
  });
}

}  // namespace gpupixel
