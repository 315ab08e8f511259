// What the engine gets for one frame and what it gives back.
#pragma once

#include <vector>

#include <QImage>

namespace core::beauty {

enum background_mode_e : int {
  background_none = 0,
  background_blur = 1,
  background_replace = 2,
};

// The values a fresh block holds are the engine's defaults before the adapter's first frame.
struct engine_params_s {
  float smooth = 0.6f;
  float sharpen = 0.f;
  float whiten = 0.3f;
  float thin_face = 0.f;
  float big_eye = 0.f;
  float lipstick = 0.f;
  float blusher = 0.f;
  bool beauty = true;
  bool body_shape = false;
  bool makeup = false;
  background_mode_e background_mode = background_none;
  float blur_strength = 0.6f;  // 0 to 1
  QImage background;
  int max_faces = 1;
};

struct engine_result_s {
  QImage image;
  bool ok = false;
};

// One face: x, y pairs in pixels of the frame, as the face detector returns them.
using face_landmarks = std::vector<float>;
using face_list = std::vector<face_landmarks>;

}  // namespace core::beauty
