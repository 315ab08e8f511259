// Picture helpers of the effects engine, and its CPU background road for when the portrait
// segmenter is missing or finds nobody.
#pragma once

#include <QImage>

#include "core/effects/engine_params.h"

namespace core::beauty {

// 8-bit RGBA whose rows are exactly width * 4 bytes.
QImage to_tight_rgba(const QImage &picture);

// 8-bit grey, 0 background, up to 255 person: an ellipse around each face's landmarks, or one
// centred ellipse of grey 180 when there is no face.
QImage landmark_portrait_mask(int width, int height, const face_list &faces);

// A blur by scaling down and back up; the factor falls from 12 towards 4 as strength rises to 1.
QImage downscale_blur(const QImage &picture, float strength);

// foreground where the mask is 255, background where it is 0, integer blend between; alpha 255.
QImage composite_background(const QImage &foreground, const QImage &background, const QImage &mask);

}  // namespace core::beauty
