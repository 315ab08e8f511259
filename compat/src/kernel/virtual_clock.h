// The virtual clock as the time functions see it (compat/virtual_clock.h).
#pragma once

#include <cstdint>

namespace compat {

// The virtual time into now; false when the machine's clock is in use.
bool virtual_clock_now(uint64_t &now);
// Waits on the virtual clock; false (nothing done) when the machine's clock is in use.
bool virtual_clock_sleep(uint32_t milliseconds);

}  // namespace compat
