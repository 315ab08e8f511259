// The receiving end of a chain. A sink gets every picture its source renders; an empty picture
// means the stage before it failed, and the sink then holds nothing.
#pragma once

#include <memory>

#include "gpupixel/rgba_image.h"

namespace gpupixel {

class Sink {
 public:
  virtual ~Sink();
  virtual void Consume(const std::shared_ptr<const RgbaImage> &picture) = 0;
};

}  // namespace gpupixel
