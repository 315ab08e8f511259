#include "core/rec/run_on_mta.h"

#include <objbase.h>

#include <thread>

namespace core::rec {

void run_on_mta(const std::function<void()> &task) {
  std::thread worker([&task] {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (task) task();
    // Only what this thread initialised is undone; a refused apartment leaves nothing to undo.
    if (SUCCEEDED(hr)) CoUninitialize();
  });
  worker.join();
}

}  // namespace core::rec
