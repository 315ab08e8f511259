#include "hal/factories.h"

#include "hal/xu_delegating_extension.h"

namespace hal {

namespace {

uvc_factory &uvc_slot() {
  static uvc_factory slot;
  return slot;
}

xu_client_factory &xu_client_slot() {
  static xu_client_factory slot;
  return slot;
}

}  // namespace

void register_factories(uvc_factory uvc, xu_client_factory xu_client) {
  uvc_slot() = std::move(uvc);
  xu_client_slot() = std::move(xu_client);
}

std::unique_ptr<uvc_control_i> create_uvc_control() {
  const uvc_factory &factory = uvc_slot();
  if (!factory) return nullptr;
  return factory();
}

std::unique_ptr<xu_client_i> create_xu_client(uvc_control_i *control, device_model_e model) {
  const xu_client_factory &factory = xu_client_slot();
  if (!factory) return nullptr;
  return factory(control, model);
}

std::unique_ptr<uvc_extension_i> create_uvc_extension(int kind) {
  if (kind < 0 || kind > 2) return nullptr;
  return std::make_unique<xu_delegating_extension>();
}

}  // namespace hal
