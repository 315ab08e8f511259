// The command blocks' tag counter, shared by the USB, serial-line and network transports.
#include "burn_blocks.h"

#include <atomic>

uint16_t next_cbw_tag(void) {
    // Shared by every burn thread of the process; unsigned wrap-around takes 65535 to 0.
    static std::atomic<uint16_t> tag{0};
    return tag.fetch_add(1, std::memory_order_relaxed);
}
