// Sources, sinks and the filter stage of a chain.
#include <algorithm>
#include <string>

#include "fail_switch.h"
#include "picture_pool.h"
#include "gpupixel/filter.h"
#include "gpupixel/sink.h"
#include "gpupixel/source.h"

namespace gpupixel {

Sink::~Sink() = default;
Source::~Source() = default;

// A null sink or one already attached is not added again, so a sink gets each picture once; the
// argument comes back either way.
std::shared_ptr<Sink> Source::AddSink(std::shared_ptr<Sink> sink) {
  if (sink && !HasSink(sink)) sinks_.push_back(sink);
  return sink;
}

void Source::RemoveSink(const std::shared_ptr<Sink> &sink) {
  sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

void Source::RemoveAllSinks() { sinks_.clear(); }

bool Source::HasSink(const std::shared_ptr<Sink> &sink) const {
  return std::find(sinks_.begin(), sinks_.end(), sink) != sinks_.end();
}

// Sinks run one after another in the order they were added, all on the same shared picture. The
// loop walks sinks_ itself, so a Consume must not add or remove sinks on this source.
void Source::Emit(const std::shared_ptr<const RgbaImage> &picture) {
  for (const auto &sink : sinks_) sink->Consume(picture);
}

void Filter::Consume(const std::shared_ptr<const RgbaImage> &picture) {
  auto out = NewPicture();
  const std::string entry = std::string(Name()) + "::Render";
  const bool usable = picture && !picture->Empty() && !FailRequested(entry.c_str());
  // A failed Apply may have written part of out, so another picture replaces it; sinks still get
  // one call per input.
  if (!usable || !Apply(*picture, *out)) out = NewPicture();
  Emit(out);
}

}  // namespace gpupixel
