// Finds faces and estimates their landmarks (face_landmarks.h) from the face model in the
// resource folder's "models".
#pragma once

#include <memory>
#include <vector>

namespace gpupixel {

// The pixel layout of the bytes handed to DetectAll: 0 is 8-bit RGBA.
enum GPUPixelMode : int { GPUPIXEL_MODE_FMT = 0 };
// The kind of frame handed to DetectAll: 0 is a single still or video frame.
enum GPUPixelFrameType : int { GPUPIXEL_FRAME_TYPE = 0 };

class FaceModel;

// Where the eye search last found a followed face's eyes, in units of its face box, so that the
// frames in between place the landmarks without searching again.
struct EyeMemory {
  bool known = false;
  float left_x = 0, left_y = 0, right_x = 0, right_y = 0;
  int age = 0;  // frames since the search
};

class FaceDetector {
  struct followed_s {
    int x, y, width, height;
    EyeMemory eyes;
  };

 public:
  // Null only when the failure switch asks for it; a detector whose model could not be read
  // exists but is not ready.
  static std::shared_ptr<FaceDetector> Create();
  ~FaceDetector();

  bool IsReady() const;
  // 1 to 3; other values are limited to that range.
  void SetMaxDetectFaces(int count);
  // One array of kLandmarkFloats floats per face, largest face first, at most the limit of faces;
  // empty when no face is seen or the input is unusable. Frames are taken as a video: faces of
  // the frame before are followed where they were, and the whole frame is searched every
  // kFullSearchInterval frames, when a face is lost and when the frame size changes; a followed
  // face's eyes are searched again every few frames and moved with its box in between.
  std::vector<std::vector<float>> DetectAll(const unsigned char* data, int width, int height, int stride,
                                            GPUPixelMode mode, GPUPixelFrameType type);

 private:
  FaceDetector();
  static constexpr int kFullSearchInterval = 15;

  std::unique_ptr<FaceModel> model_;
  int max_faces_ = 1;
  std::vector<followed_s> followed_;
  int frames_since_search_ = 0;
  int last_width_ = 0;
  int last_height_ = 0;
};

}  // namespace gpupixel
