/*
 * Decodes a PNG with dlib and copies it into tightly packed RGBA bytes, top row first.
 */
#include "picture_file.h"

#include <cstring>

#include <dlib/image_io.h>

namespace gpupixel {

bool ReadPng(const std::string &path, RgbaImage &out) {
  dlib::array2d<dlib::rgb_alpha_pixel> picture;
  try {
    dlib::load_png(picture, path);
  } catch (const std::exception &) {
    return false;
  }
  if (picture.nr() <= 0 || picture.nc() <= 0) return false;
  // The caller's picture is changed only from here on, so a failed decode leaves its earlier size
  // and pixels as they were.
  out.width = static_cast<int>(picture.nc());
  out.height = static_cast<int>(picture.nr());
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * 4);
  uint8_t *to = out.pixels.data();
  for (long y = 0; y < picture.nr(); ++y) {
    for (long x = 0; x < picture.nc(); ++x, to += 4) {
      const dlib::rgb_alpha_pixel &p = picture[y][x];
      to[0] = p.red;
      to[1] = p.green;
      to[2] = p.blue;
      to[3] = p.alpha;
    }
  }
  return true;
}

}  // namespace gpupixel
