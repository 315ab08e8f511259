#include "mask_composite.h"

#include <opencv2/imgproc.hpp>

namespace gpupixel {

void CompositeByMask(const cv::Mat& person, const cv::Mat& background, const std::vector<uint8_t>& mask,
                     int mask_width, int mask_height, cv::Mat& out) {
  const cv::Mat small(mask_height, mask_width, CV_8UC1, const_cast<uint8_t*>(mask.data()));
  cv::Mat weight;
  cv::resize(small, weight, person.size(), 0, 0, cv::INTER_LINEAR);
  cv::parallel_for_(cv::Range(0, person.rows), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const uint8_t* f = person.ptr<uint8_t>(y);
      const uint8_t* b = background.ptr<uint8_t>(y);
      const uint8_t* m = weight.ptr<uint8_t>(y);
      uint8_t* o = out.ptr<uint8_t>(y);
      for (int x = 0; x < person.cols; ++x) {
        const int keep = m[x];
        for (int k = 0; k < 3; ++k) o[x * 4 + k] = static_cast<uint8_t>((f[x * 4 + k] * keep + b[x * 4 + k] * (255 - keep)) / 255);
        o[x * 4 + 3] = 255;
      }
    }
  });
}

}  // namespace gpupixel
