// The DirectShow classes the platform serves itself (quartz and devenum on the platform): the
// system memory allocator, the filter mapper and the system device enumerator. They are known to
// CoCreateInstance from the moment compat is loaded, without registry entries.
#include <compat/com_object.h>
#include "dshow/dshow_internal.h"

#include <compat/com_classes.h>

#include <atomic>

namespace compat::dshow {

namespace {

using create_fn = HRESULT (*)(REFIID iid, void **object);

// One class factory per built-in class; it lives as long as its references.
class builtin_factory final : public com::object<builtin_factory, IClassFactory, IID_IClassFactory> {
 public:
  explicit builtin_factory(create_fn create) : create_(create) {}

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID iid, void **object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return create_(iid, object);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  create_fn create_;
};

HRESULT class_object(create_fn create, REFIID iid, LPVOID *object) {
  if (!object) return E_POINTER;
  auto *factory = new builtin_factory(create);
  HRESULT hr = factory->QueryInterface(iid, object);
  factory->Release();
  return hr;
}

HRESULT memory_allocator_class(REFCLSID, REFIID iid, LPVOID *object) {
  return class_object(create_memory_allocator, iid, object);
}
HRESULT filter_mapper_class(REFCLSID, REFIID iid, LPVOID *object) {
  return class_object(create_filter_mapper, iid, object);
}
HRESULT system_device_enum_class(REFCLSID, REFIID iid, LPVOID *object) {
  return class_object(create_system_device_enum, iid, object);
}

// The class table of com_create.cpp is constant-initialised, so registering from a static
// initialiser of this library is safe.
const bool registered = [] {
  compat_com_register_class(&CLSID_MemoryAllocator, memory_allocator_class);
  compat_com_register_class(&CLSID_FilterMapper2, filter_mapper_class);
  compat_com_register_class(&CLSID_SystemDeviceEnum, system_device_enum_class);
  return true;
}();

}  // namespace

}  // namespace compat::dshow
