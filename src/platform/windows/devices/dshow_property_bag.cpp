// Property-bag text, shared by every DirectShow user of the application (enumeration, camera
// controls, capture formats).
#include "platform/windows/devices/dshow_device_enumerator.h"

namespace platform {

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
