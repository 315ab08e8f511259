// Runs a task on a short-lived thread in the multithreaded COM apartment and waits for it, so
// codecs that need that apartment never touch the caller's COM state.
#pragma once

#include <functional>

namespace core::rec {

void run_on_mta(const std::function<void()> &task);

}  // namespace core::rec
