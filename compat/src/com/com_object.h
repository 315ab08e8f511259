// IUnknown of compat's own COM objects: a heap object that offers one interface (with the
// interfaces it derives from) keeps a count that starts at 1 and deletes itself on the last
// Release.
#pragma once
#include <objbase.h>

#include <atomic>

namespace compat::com {

// class thing final : public object<thing, IEnumMoniker, IID_IEnumMoniker> { ... };
// QueryInterface answers IUnknown and every identifier listed, with the same interface pointer.
template <class Derived, class Interface, const IID &...iids>
class object : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || ((iid == iids) || ...)) {
      *out = static_cast<Interface *>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete static_cast<Derived *>(this);
    return left;
  }

 protected:
  object() = default;
  ~object() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace compat::com
