// The per-thread COM counter and property-bag text, shared by every DirectShow user of the
// application (enumeration, camera controls, capture formats).
#include "platform/windows/devices/dshow_device_enumerator.h"

namespace platform {

namespace {

thread_local int com_depth = 0;
thread_local bool com_initialised_here = false;

}  // namespace

int com_init_scope_enter() {
  if (com_depth == 0) {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    com_initialised_here = hr == S_OK || hr == S_FALSE;
  }
  return ++com_depth;
}

void com_init_scope_leave() {
  if (com_depth <= 0) return;
  if (--com_depth == 0 && com_initialised_here) {
    CoUninitialize();
    com_initialised_here = false;
  }
}

QString read_property_bag_string(IPropertyBag *bag, const WCHAR *name) {
  if (!bag) return {};
  VARIANT value;
  VariantInit(&value);
  QString text;
  if (SUCCEEDED(bag->Read(name, &value, nullptr)) && value.vt == VT_BSTR && value.bstrVal)
    text = QString::fromUtf16(reinterpret_cast<const char16_t *>(value.bstrVal));
  VariantClear(&value);
  return text;
}

}  // namespace platform
