/*
 * Limits OpenCV to one thread, once however often it is called.
 */
#include "opencv_setup.h"

#include <mutex>

#include <opencv2/core.hpp>

namespace gpupixel {

void SetUpOpenCv() {
  static std::once_flag once;
  std::call_once(once, [] { cv::setNumThreads(1); });
}

}  // namespace gpupixel
