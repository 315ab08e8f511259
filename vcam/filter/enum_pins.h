// Enumerator over the filter's one pin.
#pragma once

#include <dshow.h>

#include <atomic>

namespace platform::vcam {

class enum_pins final : public IEnumPins {
 public:
  // Adds a reference to pin for its own lifetime. Reference count 1.
  enum_pins(IPin *pin, ULONG position);
  enum_pins(const enum_pins &) = delete;
  enum_pins &operator=(const enum_pins &) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin **pins, ULONG *fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins **copy) override;

 private:
  virtual ~enum_pins();

  IPin *pin_;
  ULONG position_;
  std::atomic<ULONG> refs_{1};
};

}  // namespace platform::vcam
