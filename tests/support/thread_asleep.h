// Orders a test's threads without a fixed sleep: one thread waits until another has gone to sleep
// in the kernel, that is, has reached the blocking call it was about to make.
#pragma once

namespace test_support {

// The kernel's id of the calling thread.
long current_thread_id();

// True once thread tid of this process sleeps (state S); false after timeout_ms.
bool wait_until_asleep(long tid, int timeout_ms = 5000);

}  // namespace test_support
