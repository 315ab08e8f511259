// Enumerator over the filter's one pin.
#pragma once

#include <dshow.h>

#include <compat/com_object.h>

#include "com_guards.h"

namespace platform::vcam {

class enum_pins final : public compat::com::object<enum_pins, IEnumPins, IID_IEnumPins> {
 public:
  // Adds a reference to pin for its own lifetime. Reference count 1.
  enum_pins(IPin *pin, ULONG position);
  enum_pins(const enum_pins &) = delete;
  enum_pins &operator=(const enum_pins &) = delete;

  HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin **pins, ULONG *fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins **copy) override;

 private:
  friend object_of;  // its last Release deletes the enumerator
  ~enum_pins();

  win_com::com_ptr<IPin> pin_;
  ULONG position_;
};

}  // namespace platform::vcam
