#include "gpupixel/source_image.h"

#include <cstring>

#include "fail_switch.h"
#include "picture_pool.h"
#include "work_lanes.h"

namespace gpupixel {

std::shared_ptr<SourceImage> SourceImage::CreateFromBuffer(int width, int height, int channel_count,
                                                           const unsigned char *pixels) {
  if (FailRequested("SourceImage::CreateFromBuffer")) return nullptr;
  if (width <= 0 || height <= 0 || pixels == nullptr || (channel_count != 3 && channel_count != 4)) {
    return nullptr;
  }
  auto picture = NewPicture();
  picture->width = width;
  picture->height = height;
  const size_t count = static_cast<size_t>(width) * height;
  picture->pixels.resize(count * 4);
  if (channel_count == 4) {
    CopyBytes(picture->pixels.data(), pixels, count * 4);
  } else {
    for (size_t i = 0; i < count; ++i) {
      std::memcpy(&picture->pixels[i * 4], pixels + i * 3, 3);
      picture->pixels[i * 4 + 3] = 255;
    }
  }
  auto source = std::shared_ptr<SourceImage>(new SourceImage());
  source->picture_ = std::move(picture);
  return source;
}

void SourceImage::Render() { Emit(picture_); }

}  // namespace gpupixel
