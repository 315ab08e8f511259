// The landmark points that the face detector returns for one face: x, y pairs in pixels of the
// frame, in this order. The first 68 follow the common 68-point face markup (left and right as
// seen in the picture); the last few are derived from them for the filters. The filters that take
// landmarks read them by these indices.
#pragma once

namespace gpupixel {

enum FaceLandmark : int {
  kContourFirst = 0,  // 17 points along the jaw, from the left temple
  kChin = 8,          //   through the chin
  kContourLast = 16,  //   to the right temple
  kLeftBrowFirst = 17,
  kLeftBrowLast = 21,
  kRightBrowFirst = 22,
  kRightBrowLast = 26,
  kNoseBridgeFirst = 27,
  kNoseTip = 30,
  kNoseBaseFirst = 31,  // the nostrils' lower edge, left to right
  kNoseBaseLast = 35,
  kLeftEyeFirst = 36,  // six points round each eye, from its outer corner, upper lid first
  kLeftEyeLast = 41,
  kRightEyeFirst = 42,  //   (the right eye starts at its inner corner)
  kRightEyeLast = 47,
  kOuterLipFirst = 48,  // 12 points round the lips' outer edge, from the left corner over the
  kMouthLeft = 48,      //   upper lip
  kUpperLipTop = 51,
  kMouthRight = 54,
  kLowerLipBottom = 57,
  kOuterLipLast = 59,
  kInnerLipFirst = 60,  // 8 points round the mouth opening, from its left corner over the upper lip
  kInnerLipLast = 67,
  kLeftEye = 68,  // derived: eye centres
  kRightEye = 69,
  kMouthCentre = 70,  // the middle of the mouth opening
  kLeftCheek = 71,    // cheek centres, where blush goes
  kRightCheek = 72,
  kLandmarkCount = 73,
};

// Floats in one face's array.
constexpr int kLandmarkFloats = kLandmarkCount * 2;

}  // namespace gpupixel
