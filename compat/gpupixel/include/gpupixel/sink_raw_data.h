// The end of a chain that keeps the last picture for the caller to read.
#pragma once

#include <memory>

#include "gpupixel/sink.h"

namespace gpupixel {

class SinkRawData : public Sink {
 public:
  static std::shared_ptr<SinkRawData> Create();

  void Consume(const std::shared_ptr<const RgbaImage> &picture) override;

  // RGBA bytes of the last picture (GetWidth() * 4 bytes per row), or null when the last run
  // produced nothing.
  const unsigned char *GetRgbaBuffer() const;
  int GetWidth() const;
  int GetHeight() const;

 private:
  std::shared_ptr<const RgbaImage> picture_;
};

}  // namespace gpupixel
