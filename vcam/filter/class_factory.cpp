#include "class_factory.h"

#include "module_state.h"
#include "virtual_camera_direct_show_filter.h"

#include <winerror.h>

#include "com_guards.h"

namespace platform::vcam {

virtual_camera_class_factory::virtual_camera_class_factory() { module_state::object_created(); }

virtual_camera_class_factory::~virtual_camera_class_factory() { module_state::object_destroyed(); }

HRESULT STDMETHODCALLTYPE virtual_camera_class_factory::CreateInstance(IUnknown *outer, REFIID iid, void **object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  // A failed query leaves the creation reference the only one, so the filter goes with it.
  auto filter = win_com::com_ptr<virtual_camera_direct_show_filter>::attach(new virtual_camera_direct_show_filter());
  return filter->QueryInterface(iid, object);
}

HRESULT STDMETHODCALLTYPE virtual_camera_class_factory::LockServer(BOOL lock) {
  module_state::lock_server(lock != FALSE);
  return S_OK;
}

}  // namespace platform::vcam
