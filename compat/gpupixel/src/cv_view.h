// OpenCV views of the library's pictures, sharing their bytes.
#pragma once

#include <opencv2/core.hpp>

#include "gpupixel/rgba_image.h"

namespace gpupixel {

inline cv::Mat View(const RgbaImage& picture) {
  return cv::Mat(picture.height, picture.width, CV_8UC4, const_cast<uint8_t*>(picture.pixels.data()));
}

// Sizes out like in and returns a view of it.
inline cv::Mat Allocate(RgbaImage& out, int width, int height) {
  out.width = width;
  out.height = height;
  out.pixels.assign(static_cast<size_t>(width) * height * 4, 0);
  return View(out);
}

}  // namespace gpupixel
