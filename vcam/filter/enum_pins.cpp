#include "enum_pins.h"

#include "module_state.h"

namespace platform::vcam {

enum_pins::enum_pins(IPin *pin, ULONG position) : pin_(pin), position_(position) {
  pin_->AddRef();
  module_state::object_created();
}

enum_pins::~enum_pins() {
  pin_->Release();
  module_state::object_destroyed();
}

HRESULT STDMETHODCALLTYPE enum_pins::QueryInterface(REFIID iid, void **object) {
  if (!object) return E_POINTER;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IEnumPins)) {
    *object = static_cast<IEnumPins *>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE enum_pins::AddRef() { return ++refs_; }

ULONG STDMETHODCALLTYPE enum_pins::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE enum_pins::Next(ULONG count, IPin **pins, ULONG *fetched) {
  if (!pins) return E_POINTER;
  ULONG given = 0;
  while (given < count && position_ == 0) {
    pin_->AddRef();
    pins[given++] = pin_;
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
  *copy = new enum_pins(pin_, position_);
  return S_OK;
}

}  // namespace platform::vcam
