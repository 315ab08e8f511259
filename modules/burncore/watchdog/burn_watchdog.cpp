// The watchdog's loop and the atomic access to its two blocks.
#include "burn_watchdog.h"

#include "burn_msg.h"

#include <module_common.h>

#include <atomic>

namespace {

// The blocks are data items: zero-filled heap blocks, aligned for 64-bit atomics.
std::atomic_ref<uint64_t> tick_ref(const void *tick) {
    // The const is cast away so that loads and stores share this helper. While the thread runs,
    // both sides must reach the block through it, since mixing in plain accesses would be a data
    // race.
    return std::atomic_ref<uint64_t>(*(uint64_t *)tick);
}
std::atomic_ref<uint32_t> exit_ref(const void *exit_flag) {
    return std::atomic_ref<uint32_t>(*(uint32_t *)exit_flag);
}

}  // namespace

void watchdog_tick_store(void *tick, uint64_t value) {
    tick_ref(tick).store(value);
}

uint64_t watchdog_tick_load(const void *tick) {
    return tick_ref(tick).load();
}

void watchdog_exit_store(void *exit_flag, uint32_t value) {
    exit_ref(exit_flag).store(value);
}

uint32_t watchdog_exit_load(const void *exit_flag) {
    return exit_ref(exit_flag).load();
}

void watchdog_loop(dorvat_thread_para *copy, void *tick, void *exit_flag) {
    if (copy == NULL || tick == NULL || exit_flag == NULL) {
        LogPrint("Err: %s %d\n", __func__, __LINE__);
        if (exit_flag != NULL) watchdog_exit_store(exit_flag, 1);
        return;
    }
    for (;;) {
        // The tick is loaded once per round, so all the tests below judge the same value even if
        // the flow stamps meanwhile.
        uint64_t last = watchdog_tick_load(tick);
        // Stop is tested before the time-out, because 1 taken as a stamp would look like a very
        // old one.
        if (last == WATCHDOG_TICK_STOP) {
            watchdog_exit_store(exit_flag, 1);
            LogPrint("INFO: %s %d Exited!\n", __func__, __LINE__);
            return;
        }
        if (last != WATCHDOG_TICK_NONE) {
            uint64_t now = GetTickCount64();
            // The first test keeps the unsigned difference from wrapping. With a stamp of 1000000,
            // 1090000 is still in time and 1090001 is not.
            if (now > last && now - last > WATCHDOG_TIMEOUT_MS) {
                // The message goes out before the exit flag is set, because the flow may free the
                // list once it sees 1.
                send_err_msg(copy, BURN_ERR_XFER);
                watchdog_exit_store(exit_flag, 1);
                LogPrint("INFO: %s %d Time out!\n", __func__, __LINE__);
                return;
            }
        }
        Sleep(WATCHDOG_PERIOD_MS);
    }
}
