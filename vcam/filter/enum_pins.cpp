#include "enum_pins.h"

#include "module_state.h"

namespace platform::vcam {

enum_pins::enum_pins(IPin *pin, ULONG position) : pin_(win_com::com_ptr<IPin>::copy(pin)), position_(position) {
  module_state::object_created();
}

enum_pins::~enum_pins() { module_state::object_destroyed(); }

HRESULT STDMETHODCALLTYPE enum_pins::Next(ULONG count, IPin **pins, ULONG *fetched) {
  if (!pins) return E_POINTER;
  ULONG given = 0;
  while (given < count && position_ == 0) {
    pins[given++] = win_com::com_ptr<IPin>(pin_).detach();
    ++position_;
  }
  if (fetched) *fetched = given;
  return given == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE enum_pins::Skip(ULONG count) {
  position_ = count > 1 || position_ + count > 1 ? 2 : position_ + count;
  return position_ > 1 ? S_FALSE : S_OK;
}

HRESULT STDMETHODCALLTYPE enum_pins::Reset() {
  position_ = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE enum_pins::Clone(IEnumPins **copy) {
  if (!copy) return E_POINTER;
  *copy = new enum_pins(pin_.get(), position_);
  return S_OK;
}

}  // namespace platform::vcam
