// The landmark points that the face detector returns for one face: x, y pairs in pixels of the
// frame, in this order. The filters that take landmarks read them by these indices.
#pragma once

namespace gpupixel {

enum FaceLandmark : int {
  kContourFirst = 0,   // 17 points along the face outline, from the left temple
  kChin = 8,           //   through the chin
  kContourLast = 16,   //   to the right temple (left and right as seen in the picture)
  kLeftEye = 17,       // eye centres
  kRightEye = 18,
  kNoseTip = 19,
  kMouthLeft = 20,     // mouth corners
  kMouthRight = 21,
  kUpperLipTop = 22,
  kLowerLipBottom = 23,
  kMouthCentre = 24,
  kLeftCheek = 25,     // cheek centres
  kRightCheek = 26,
  kLandmarkCount = 27,
};

// Floats in one face's array.
constexpr int kLandmarkFloats = kLandmarkCount * 2;

}  // namespace gpupixel
