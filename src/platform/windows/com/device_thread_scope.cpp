/*
 * Puts the device thread into a single-threaded COM apartment for as long as the returned object
 * lives, and logs when that did not work out.
 */
#include "platform/device_thread_scope_i.h"

#include "com_guards.h"
#include "logger/logger.h"

#include <winerror.h>

#include <cstdint>

namespace platform {
namespace {

class win_device_thread_scope final : public device_thread_scope_i {
 public:
  win_device_thread_scope() {
    const HRESULT hr = apartment_.result();
    if (hr == RPC_E_CHANGED_MODE) {
      LOGGER_WARN("device_worker: COM apartment mode changed, DirectShow XU control may fail");
    } else if (FAILED(hr)) {
      LOGGER_ERROR("device_worker: CoInitializeEx failed: hr=0x{:08X}", static_cast<uint32_t>(hr));
    }
  }
  bool usable() const override { return apartment_.usable(); }

 private:
  // Entered before the constructor body reads its result, and left when the scope is destroyed,
  // which must happen on the same thread.
  win_com::com_apartment apartment_{COINIT_APARTMENTTHREADED};
};

}  // namespace

std::unique_ptr<device_thread_scope_i> enter_device_thread() { return std::make_unique<win_device_thread_scope>(); }

}  // namespace platform
