// Finding a device's capture filter by its device path or by its friendly name.
#include "platform/windows/devices/dshow_device_enumerator.h"
#include "platform/windows/devices/dshow_directshow_extras.h"

#include <functional>

namespace platform {

namespace {

// Walks the devices of a category until matches() accepts one; binds that one's filter.
// matches() reads what it needs from the bag and fills the identity when it accepts.
IBaseFilter *find_filter(REFGUID category, const std::function<bool(IPropertyBag *bag)> &matches) {
  com_init_scope_enter();
  IBaseFilter *result = nullptr;
  ICreateDevEnum *devices = nullptr;
  IEnumMoniker *monikers = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                 reinterpret_cast<void **>(&devices))) &&
      devices->CreateClassEnumerator(category, &monikers, 0) == S_OK && monikers) {
    IMoniker *moniker = nullptr;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
      bool found = false;
      IPropertyBag *bag = nullptr;
      if (moniker && SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                                      reinterpret_cast<void **>(&bag))) && bag) {
        found = matches(bag);
        bag->Release();
      }
      if (found &&
          FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void **>(&result))))
        result = nullptr;
      if (moniker) moniker->Release();
      moniker = nullptr;
      if (found) break;
    }
  }
  if (monikers) monikers->Release();
  if (devices) devices->Release();
  com_init_scope_leave();
  return result;
}

}  // namespace

IBaseFilter *find_capture_filter_by_path(REFGUID category, const QString &device_path, device_identity_s *identity) {
  if (device_path.isEmpty()) return nullptr;
  const QString wanted = device_path.trimmed();
  return find_filter(category, [&](IPropertyBag *bag) {
    QString path = read_property_bag_string(bag, u"DevicePath");
    if (path.isEmpty() || wanted.isEmpty()) return false;
    if (path.trimmed().compare(wanted, Qt::CaseInsensitive) != 0) return false;
    if (identity) {
      identity->device_path = path;
      identity->friendly_name = read_property_bag_string(bag, u"FriendlyName");
    }
    return true;
  });
}

IBaseFilter *find_capture_filter_by_name(REFGUID category, const QString &friendly_name, device_identity_s *identity) {
  if (friendly_name.isEmpty()) return nullptr;
  return find_filter(category, [&](IPropertyBag *bag) {
    QString name = read_property_bag_string(bag, u"FriendlyName");
    if (name != friendly_name) return false;
    if (identity && IsEqualGUID(category, CLSID_VideoInputDeviceCategory)) {
      identity->device_path = read_property_bag_string(bag, u"DevicePath");
      identity->friendly_name = name;
    }
    return true;
  });
}

}  // namespace platform
