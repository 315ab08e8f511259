#include "core/rec/run_on_mta.h"

#include "platform/thread_scope_i.h"

#include <thread>

namespace core::rec {

void run_on_mta(const std::function<void()> &task) {
  std::thread worker([&task] {
    const auto apartment = platform::enter_media_thread();
    if (task) task();
  });
  worker.join();
}

}  // namespace core::rec
