// Class factory of the filter, handed out by DllGetClassObject.
#pragma once

#include <unknwn.h>

#include <compat/com_object.h>

namespace platform::vcam {

class virtual_camera_class_factory final
    : public compat::com::object<virtual_camera_class_factory, IClassFactory, IID_IClassFactory> {
 public:
  // Reference count 1.
  virtual_camera_class_factory();
  virtual_camera_class_factory(const virtual_camera_class_factory &) = delete;
  virtual_camera_class_factory &operator=(const virtual_camera_class_factory &) = delete;

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID iid, void **object) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  friend object_of;  // its last Release deletes the factory
  ~virtual_camera_class_factory();
};

}  // namespace platform::vcam
