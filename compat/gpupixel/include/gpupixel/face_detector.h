// Finds faces and places their landmarks (face_landmarks.h) with the face and landmark models
// in the resource folder's "models".
#pragma once

#include <memory>
#include <vector>

namespace gpupixel {

// The pixel layout of the bytes handed to DetectAll: 0 is 8-bit RGBA.
enum GPUPixelMode : int { GPUPIXEL_MODE_FMT = 0 };
// The kind of frame handed to DetectAll: 0 is a single still or video frame.
enum GPUPixelFrameType : int { GPUPIXEL_FRAME_TYPE = 0 };

class FaceTracker;

class FaceDetector {
 public:
  // Null only when the failure switch asks for it; a detector whose face model could not be read,
  // or whose landmark model is missing, exists but is not ready.
  static std::shared_ptr<FaceDetector> Create();
  ~FaceDetector();

  bool IsReady() const;
  // 1 to 3; other values are limited to that range.
  void SetMaxDetectFaces(int count);
  // One array of kLandmarkFloats floats per face, largest face first, at most the limit of faces;
  // empty when no face is seen or the input is unusable. Frames are taken as a video: faces of
  // the frame before are followed where they were, and the whole frame is searched every few
  // frames, when a face is lost and when the frame size changes. The landmark model is read on
  // the first face found.
  std::vector<std::vector<float>> DetectAll(const unsigned char *data, int width, int height, int stride,
                                            GPUPixelMode mode, GPUPixelFrameType type);

 private:
  FaceDetector();
  std::unique_ptr<FaceTracker> tracker_;
};

}  // namespace gpupixel
