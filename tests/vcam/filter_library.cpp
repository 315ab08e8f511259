/*
 * Loads the filter DLL, looks up its four COM exports and makes filters through its class factory;
 * a failure shows as a null export pointer or an empty smart pointer, which the caller must test.
 */
#include "filter_library.h"

namespace vcam_test {

filter_library::filter_library() {
  module_ = LoadLibraryA("Lensveil64.dll");
  if (!module_) return;
  get_class_object = reinterpret_cast<get_class_object_fn>(GetProcAddress(module_, "DllGetClassObject"));
  can_unload_now = reinterpret_cast<no_argument_fn>(GetProcAddress(module_, "DllCanUnloadNow"));
  register_server = reinterpret_cast<no_argument_fn>(GetProcAddress(module_, "DllRegisterServer"));
  unregister_server = reinterpret_cast<no_argument_fn>(GetProcAddress(module_, "DllUnregisterServer"));
}

filter_library::~filter_library() {
  // Filters from create_filter run code inside the DLL, so they must be released before this
  // unloads it.
  if (module_) FreeLibrary(module_);
}

com_ptr<IBaseFilter> filter_library::create_filter() const {
  static const GUID filter_clsid = {0x8e14549b, 0xdb61, 0x4309, {0xaf, 0xa1, 0x35, 0x78, 0xe9, 0x27, 0xe9, 0x35}};
  com_ptr<IClassFactory> factory;
  com_ptr<IBaseFilter> filter;
  // Without the export or a factory, the caller gets the still empty pointer.
  if (!get_class_object || FAILED(get_class_object(filter_clsid, IID_IClassFactory, factory.put_void()))) return filter;
  factory->CreateInstance(nullptr, IID_IBaseFilter, filter.put_void());
  return filter;
}

com_ptr<IPin> output_pin(IBaseFilter *filter) {
  com_ptr<IPin> pin;
  filter->FindPin(u"Capture", pin.put());
  return pin;
}

}  // namespace vcam_test
