// A small picture scaled to a frame's size one row at a time, by the same bilinear scaling as
// cv::resize (pixel centres on both sides, edges clamped): a frame's worth of scaled pixels never
// has to be held at once, and each lane of work_lanes.h makes its own rows.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace gpupixel {

// Where each of size positions falls between two of reduced positions: the first of them, the
// second (clamped to the last) and the second's weight.
struct ScaleTaps {
  std::vector<int> first, second;
  std::vector<float> weight;
  int size = 0, reduced = 0;

  void Make(int size_to, int reduced_from);
};

class ScaledRows {
 public:
  // source: 8-bit or float, 1 or 4 channels; it is kept as floats, multiplied by scale.
  void Prepare(const cv::Mat &source, cv::Size frame, double scale = 1.0);
  int Channels() const { return channels_; }
  // Row y of the scaled picture, frame width times channels floats, into out; scratch is the
  // caller's (one per thread).
  void Row(int y, float *out, std::vector<float> &scratch) const;

 private:
  cv::Mat floats_;
  int channels_ = 0;
  ScaleTaps columns_, rows_;
};

}  // namespace gpupixel
