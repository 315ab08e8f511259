// One-time set-up of OpenCV for the library: every operation runs on the calling thread. The
// effects run on one thread beside capture, decoding and drawing; OpenCV's own worker pool would
// compete with them for the cores and costs more than it gains on webcam-sized pictures.
#pragma once

namespace gpupixel {

void SetUpOpenCv();

}  // namespace gpupixel
