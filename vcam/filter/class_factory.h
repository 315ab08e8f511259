// Class factory of the filter, handed out by DllGetClassObject.
#pragma once

#include <unknwn.h>

#include <atomic>

namespace platform::vcam {

class virtual_camera_class_factory final : public IClassFactory {
 public:
  virtual_camera_class_factory();
  virtual_camera_class_factory(const virtual_camera_class_factory &) = delete;
  virtual_camera_class_factory &operator=(const virtual_camera_class_factory &) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID iid, void **object) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  virtual ~virtual_camera_class_factory();

  std::atomic<ULONG> refs_{1};
};

}  // namespace platform::vcam
