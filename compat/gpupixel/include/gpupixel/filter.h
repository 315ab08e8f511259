// A stage of a chain: takes a picture, applies its effect and sends the result on. A failed run
// sends an empty picture, so the end of the chain sees that nothing came out.
#pragma once

#include "gpupixel/sink.h"
#include "gpupixel/source.h"

namespace gpupixel {

class Filter : public Source, public Sink {
 public:
  void Consume(const std::shared_ptr<const RgbaImage> &picture) override;

  // The class name, as the failure switches name its runs ("<name>::Render").
  virtual const char *Name() const = 0;

 protected:
  // out arrives without size and its bytes are to be written whole; false when the effect cannot
  // be made.
  virtual bool Apply(const RgbaImage &in, RgbaImage &out) = 0;
};

}  // namespace gpupixel
