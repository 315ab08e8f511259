// Test helpers: the filter library loaded as DirectShow loads it; COM pointers and apartments are
// the product's own guards.
#pragma once

#include <dshow.h>

#include "com_guards.h"

namespace vcam_test {

using win_com::com_apartment;
using win_com::com_ptr;

// The library's reference count, read as COM reads it: AddRef then Release.
inline ULONG ref_count(IUnknown *object) {
  object->AddRef();
  return object->Release();
}

using get_class_object_fn = HRESULT(STDAPICALLTYPE *)(REFCLSID, REFIID, void **);
using no_argument_fn = HRESULT(STDAPICALLTYPE *)();

// Lensveil64.dll from the build folder, with its exports.
class filter_library {
 public:
  filter_library();
  ~filter_library();
  filter_library(const filter_library &) = delete;
  filter_library &operator=(const filter_library &) = delete;

  bool loaded() const { return module_ != nullptr; }
  get_class_object_fn get_class_object = nullptr;
  no_argument_fn can_unload_now = nullptr;
  no_argument_fn register_server = nullptr;
  no_argument_fn unregister_server = nullptr;

  // A new filter through the library's class factory.
  com_ptr<IBaseFilter> create_filter() const;

 private:
  HMODULE module_ = nullptr;
};

// The filter's one pin.
com_ptr<IPin> output_pin(IBaseFilter *filter);

}  // namespace vcam_test
