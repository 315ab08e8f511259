// The sending end of a chain: hands each rendered picture to its sinks, in the order they were added.
#pragma once

#include <memory>
#include <vector>

#include "gpupixel/sink.h"

namespace gpupixel {

class Source {
 public:
  virtual ~Source();

  // Returns the sink, so that chains read source->AddSink(filter)->...
  std::shared_ptr<Sink> AddSink(std::shared_ptr<Sink> sink);
  void RemoveSink(const std::shared_ptr<Sink> &sink);
  void RemoveAllSinks();
  bool HasSink(const std::shared_ptr<Sink> &sink) const;

 protected:
  void Emit(const std::shared_ptr<const RgbaImage> &picture);

 private:
  std::vector<std::shared_ptr<Sink>> sinks_;
};

}  // namespace gpupixel
