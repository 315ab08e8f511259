// Reads the resource folder's PNG pictures (look-up tables, makeup textures).
#pragma once

#include <string>

#include "gpupixel/rgba_image.h"

namespace gpupixel {

// The picture as RGBA (an opaque alpha for pictures without one); false when the file is missing
// or no readable PNG.
bool ReadPng(const std::string &path, RgbaImage &out);

}  // namespace gpupixel
