// OpenCV views of the library's pictures, sharing their bytes.
#pragma once

#include <cstring>

#include <opencv2/core.hpp>

#include "gpupixel/rgba_image.h"
#include "work_lanes.h"

namespace gpupixel {

inline cv::Mat View(const RgbaImage &picture) {
  return cv::Mat(picture.height, picture.width, CV_8UC4, const_cast<uint8_t *>(picture.pixels.data()));
}

// Sizes out (its bytes left as they were: the caller writes every pixel) and returns a view of it.
inline cv::Mat Allocate(RgbaImage &out, int width, int height) {
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<size_t>(width) * height * 4);
  return View(out);
}

// out becomes a copy of in, in block copies shared between the lanes (an element-wise vector copy
// would go byte by byte).
inline void CopyPicture(const RgbaImage &in, RgbaImage &out) {
  out.width = in.width;
  out.height = in.height;
  out.pixels.resize(in.pixels.size());
  if (!in.pixels.empty()) CopyBytes(out.pixels.data(), in.pixels.data(), in.pixels.size());
}

}  // namespace gpupixel
