// Registers the control layer's records and enumerations with Qt's meta-type system, so that
// they can travel in queued signals between the device worker and the GUI thread.
#pragma once

namespace hal {

// Safe to call more than once and from any thread.
void register_meta_types();

}  // namespace hal
