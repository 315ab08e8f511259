/*
 * Gives a thread its COM apartment for the lifetime of the returned object: single-threaded for
 * device work, multithreaded for the recorder. Both entry points share one class and differ in the
 * model and the log texts. Failures are logged, not thrown, so the caller has to ask usable().
 */
#include "platform/thread_scope_i.h"

#include "com_guards.h"
#include "logger/logger.h"

#include <winerror.h>

#include <cstdint>

namespace platform {
namespace {

class win_thread_scope final : public thread_scope_i {
 public:
  // `changed` is the warning for a thread already in the other apartment model.
  win_thread_scope(DWORD model, const char *who, const char *changed) : apartment_(model) {
    const HRESULT hr = apartment_.result();
    if (hr == RPC_E_CHANGED_MODE) {
      // Passed as an argument, so braces in the text are not read as format fields.
      LOGGER_WARN("{}", changed);
    } else if (FAILED(hr)) {
      LOGGER_ERROR("{}: CoInitializeEx failed: hr=0x{:08X}", who, static_cast<uint32_t>(hr));
    }
  }
  bool usable() const override { return apartment_.usable(); }

 private:
  win_com::com_apartment apartment_;
};

}  // namespace

std::unique_ptr<thread_scope_i> enter_device_thread() {
  return std::make_unique<win_thread_scope>(
      COINIT_APARTMENTTHREADED, "device_worker",
      "device_worker: COM apartment mode changed, DirectShow XU control may fail");
}

std::unique_ptr<thread_scope_i> enter_media_thread() {
  return std::make_unique<win_thread_scope>(COINIT_MULTITHREADED, "recorder",
                                            "recorder: the thread is in a single-threaded COM apartment");
}

}  // namespace platform
