// Separates the person from the background: seeded by the landmarks of the faces it finds (the
// face's outline, and the likely shape of a head and shoulders below it), refined by colour at a
// reduced resolution. The mask is one byte per pixel, 255 person and 0 background, of the size
// that GetMaskWidth and GetMaskHeight give, stretched over the whole frame. Frames are taken as a
// video: faces are followed from one frame to the next, and the colours learnt on one frame are
// where the next frame's refinement starts.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace gpupixel {

class FaceTracker;

class VNNPortraitSegmenter {
 public:
  VNNPortraitSegmenter();
  ~VNNPortraitSegmenter();

  // Reads the face model and the portrait model from the models folder (UTF-8).
  bool Init(const std::string &models_dir);
  int GetMaskWidth() const { return mask_width_; }
  int GetMaskHeight() const { return mask_height_; }
  // Fills mask (mask_width * mask_height bytes) for the RGBA picture; false when not initialised,
  // when the sizes are unusable or when no person is found.
  bool Apply(const unsigned char *rgba, int width, int height, unsigned char *mask, int mask_width, int mask_height);

 private:
  struct Colours;  // the person's and the background's colour models of the frame before
  std::unique_ptr<FaceTracker> faces_;
  std::unique_ptr<Colours> colours_;
  int mask_width_ = 0;
  int mask_height_ = 0;
  int iterations_ = 2;
};

}  // namespace gpupixel
