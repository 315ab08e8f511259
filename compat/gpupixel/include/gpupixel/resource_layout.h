// What the resource folder holds and where the makeup textures put the features they are
// fitted to. The resource generator writes the folder from these values; the filters read it.
#pragma once

namespace gpupixel::resources {

constexpr const char *kFaceModel = "face_pc[1.0.0].vnnmodel";
constexpr const char *kPortraitModel = "portrait_seg[1.0.0].vnnmodel";
// The 68-point landmark model (a shape predictor in dlib's format), read on the first face found.
constexpr const char *kLandmarkModel = "shape_predictor_68_face_landmarks.dat";

// Look-up tables: 512 x 512, 8 x 8 tiles of 64 x 64; blue picks the tile, red and green the pixel.
constexpr int kLookupSize = 512;
constexpr const char *kLookupGray = "lookup_gray.png";      // red channel: skin weight of a colour
constexpr const char *kLookupOrigin = "lookup_origin.png";  // identity
constexpr const char *kLookupSkin = "lookup_skin.png";      // skin tone whitening
constexpr const char *kLookupLight = "lookup_light.png";    // brightening

// Lip colour: a swatch of the colour in RGB and, in alpha, how much of it a full blend lays on;
// the lips' shape comes from the landmarks.
constexpr const char *kMouth = "mouth.png";
constexpr int kMouthSwatch = 16;

// Cheek texture: colour in RGB, a soft round spot in alpha, centred; stretched to each cheek.
constexpr const char *kBlusher = "blusher.png";
constexpr int kBlusherSize = 128;

// Model files: a first line "VNNMODEL 1", then sections "section <name> <byte count>\n<bytes>".
constexpr const char *kModelMagic = "VNNMODEL 1";

}  // namespace gpupixel::resources
