// Registers the core's records under the names queued invocations look them up by.
#pragma once

namespace core::av {

// Safe to call more than once and from any thread.
void register_meta_types();

}  // namespace core::av
