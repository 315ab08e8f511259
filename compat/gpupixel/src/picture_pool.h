// Pictures for chains: their byte buffers come back here when the last owner lets go and serve
// the next picture, so a running video reuses a few frame-sized buffers instead of fresh pages
// (and their page faults) on every filter run.
#pragma once

#include <memory>

#include "gpupixel/rgba_image.h"

namespace gpupixel {

// An empty picture (no size, no bytes) whose buffer may keep the capacity of an earlier one.
std::shared_ptr<RgbaImage> NewPicture();

}  // namespace gpupixel
