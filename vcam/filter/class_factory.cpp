#include "class_factory.h"

#include "module_state.h"
#include "virtual_camera_direct_show_filter.h"

#include <winerror.h>

namespace platform::vcam {

virtual_camera_class_factory::virtual_camera_class_factory() { module_state::object_created(); }

virtual_camera_class_factory::~virtual_camera_class_factory() { module_state::object_destroyed(); }

HRESULT STDMETHODCALLTYPE virtual_camera_class_factory::QueryInterface(REFIID iid, void **object) {
  if (!object) return E_POINTER;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IClassFactory)) {
    *object = static_cast<IClassFactory *>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE virtual_camera_class_factory::AddRef() { return ++refs_; }

ULONG STDMETHODCALLTYPE virtual_camera_class_factory::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE virtual_camera_class_factory::CreateInstance(IUnknown *outer, REFIID iid, void **object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto *filter = new virtual_camera_direct_show_filter();
  // A failed query leaves the creation reference the only one, so the release destroys it.
  HRESULT hr = filter->QueryInterface(iid, object);
  filter->Release();
  return hr;
}

HRESULT STDMETHODCALLTYPE virtual_camera_class_factory::LockServer(BOOL lock) {
  module_state::lock_server(lock != FALSE);
  return S_OK;
}

}  // namespace platform::vcam
